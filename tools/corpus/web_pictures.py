"""Chart pictures of the import corpus drawn as web pattern makers export
them: one PNG or JPEG, 1200 px wide at 1x (2400 and 3600 px at 2x and 3x),
with a title, the chart with numbered rulers on all four sides, a thin grid
with heavier lines every 10 (or 5) cells, every stitched cell filled with its
thread's colour and carrying its symbol (white on dark threads, or black on
all), cells of a white thread that look like bare cloth but for their
symbol, the legend below or beside the chart (swatch with symbol, "DMC 3326 -
Light Rose", stitch count, a "No stitch" row) and a footer line.

Everything is drawn at two or four times the size asked and scaled down by
area averaging, so edges, lines and text come out anti-aliased the way a
browser canvas draws them, and lines that fall between pixels are blurred
over two. Nothing is random: the same truth and axes give the same bytes.

Axes (the `axes` of a manifest item of producer "web"):
  bold     10 or 5: cells between the heavier grid lines
  legend   "below" or "beside" (right of the chart), inside the picture
  symbols  "contrast" (white symbols on dark cells) or "black"
  scale    1, 2 or 3
  format   "png" or "jpeg" (with `quality`)
White-thread cells and bare rows and columns at the chart's edges come from
the item's truth chart (corpus_truth --white, --margins).
"""

import math

from PIL import Image, ImageDraw, ImageFont

import layout

WIDTH = 1200.0  # picture width at 1x, px
MARGIN = 16.0
RULER = 26.0  # band on each side of the chart holding the ruler numbers
TITLE = 58.0
LEGEND_BESIDE = 330.0
GAP = 22.0
ROW = 24.0  # legend row height
MAX_PITCH = 24.0

THIN_GREY = (178, 178, 178)
HEAVY_GREY = (64, 64, 64)
TEXT = (34, 34, 34)
SOFT_TEXT = (110, 110, 110)


class Canvas:
    """Drawing in 1x pixel units on a canvas `k` times larger."""

    def __init__(self, w, h, k):
        self.k = k
        self.image = Image.new("RGB", (int(round(w * k)), int(round(h * k))), (255, 255, 255))
        self.draw = ImageDraw.Draw(self.image)
        self.fonts = {}

    def font(self, size, bold=False):
        key = (size, bold)
        if key not in self.fonts:
            name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
            self.fonts[key] = ImageFont.truetype(layout.DEJAVU + name, max(1, int(round(size * self.k))))
        return self.fonts[key]

    def rect(self, x, y, w, h, fill):
        k = self.k
        x0, y0 = int(round(x * k)), int(round(y * k))
        x1, y1 = int(round((x + w) * k)), int(round((y + h) * k))
        if x1 > x0 and y1 > y0:
            self.draw.rectangle([x0, y0, x1 - 1, y1 - 1], fill=fill)

    def outline(self, x, y, w, h, width, colour):
        self.rect(x, y, w, width, colour)
        self.rect(x, y + h - width, w, width, colour)
        self.rect(x, y, width, h, colour)
        self.rect(x + w - width, y, width, h, colour)

    def text(self, x, y, s, size, colour=TEXT, bold=False, anchor="lm"):
        self.draw.text((x * self.k, y * self.k), s, font=self.font(size, bold), fill=colour, anchor=anchor)


def rgb(hexcode):
    return tuple(int(hexcode[i:i + 2], 16) for i in (0, 2, 4))


def symbol_colour(hexcode, axes):
    if axes.get("symbols", "contrast") == "contrast" and layout.luminance(hexcode) < 110:
        return (255, 255, 255)
    return (0, 0, 0)


class Geometry:
    """Where everything goes, in 1x pixels."""

    def __init__(self, chart, axes):
        cols, rows = chart["cols"], chart["rows"]
        beside = axes.get("legend", "below") == "beside"
        avail_w = WIDTH - 2 * MARGIN - 2 * RULER - (LEGEND_BESIDE + GAP if beside else 0)
        self.pitch = min(avail_w / cols, MAX_PITCH)
        self.chart_w, self.chart_h = self.pitch * cols, self.pitch * rows
        self.left = MARGIN + RULER + (avail_w - self.chart_w) / 2
        self.top = MARGIN + TITLE + RULER
        entries = len(chart["palette"]) + 1  # and the "No stitch" row
        if beside:
            self.legend_x = WIDTH - MARGIN - LEGEND_BESIDE
            self.legend_y = self.top - RULER
            self.legend_cols = 1
        else:
            self.legend_x = MARGIN
            self.legend_y = self.top + self.chart_h + RULER + GAP
            self.legend_cols = 3
        self.legend_col_w = (WIDTH - MARGIN - self.legend_x) / self.legend_cols
        self.legend_rows = math.ceil(entries / self.legend_cols)
        legend_bottom = self.legend_y + 30 + self.legend_rows * ROW
        self.footer_y = max(self.top + self.chart_h + RULER, legend_bottom) + 18
        self.height = self.footer_y + 22 + MARGIN


def draw_cells(canvas, chart, axes, g):
    palette = chart["palette"]
    size = g.pitch * 0.72
    for (x, y), p in sorted(chart["cells"].items()):
        thread = palette[p]
        cx, cy = g.left + x * g.pitch, g.top + y * g.pitch
        canvas.rect(cx, cy, g.pitch, g.pitch, rgb(thread["hex"]))
        canvas.text(cx + g.pitch / 2, cy + g.pitch / 2, thread["symbol"], size, symbol_colour(thread["hex"], axes),
                    anchor="mm")


def draw_grid(canvas, chart, axes, g):
    cols, rows = chart["cols"], chart["rows"]
    bold = int(axes.get("bold", 10))
    thin, heavy = 1.0, 2.0
    for heavy_pass in (False, True):
        for i in range(cols + 1):
            is_heavy = i in (0, cols) or i % bold == 0
            if is_heavy == heavy_pass:
                w = heavy if is_heavy else thin
                canvas.rect(g.left + i * g.pitch - w / 2, g.top - w / 2, w, g.chart_h + w,
                            HEAVY_GREY if is_heavy else THIN_GREY)
        for j in range(rows + 1):
            is_heavy = j in (0, rows) or j % bold == 0
            if is_heavy == heavy_pass:
                w = heavy if is_heavy else thin
                canvas.rect(g.left - w / 2, g.top + j * g.pitch - w / 2, g.chart_w + w, w,
                            HEAVY_GREY if is_heavy else THIN_GREY)


def draw_rulers(canvas, chart, g):
    size = min(11.0, max(8.0, g.pitch * 0.9))
    right, bottom = g.left + g.chart_w, g.top + g.chart_h
    for i in range(10, chart["cols"] + 1, 10):
        x = g.left + i * g.pitch
        canvas.text(x, g.top - RULER / 2, str(i), size, SOFT_TEXT, anchor="mm")
        canvas.text(x, bottom + RULER / 2, str(i), size, SOFT_TEXT, anchor="mm")
    for j in range(10, chart["rows"] + 1, 10):
        y = g.top + j * g.pitch
        canvas.text(g.left - RULER / 2, y, str(j), size, SOFT_TEXT, anchor="mm")
        canvas.text(right + RULER / 2, y, str(j), size, SOFT_TEXT, anchor="mm")


def draw_legend(canvas, chart, axes, g):
    brand = axes.get("brand", "DMC")
    counts = layout.stitch_counts(chart)
    canvas.text(g.legend_x, g.legend_y + 12, "Thread list", 15, TEXT, bold=True)
    rows = [(chart["palette"][i], counts[i]) for i in sorted(chart["palette"])] + [(None, 0)]
    swatch = 18.0
    for n, (thread, count) in enumerate(rows):
        col, row = n // g.legend_rows, n % g.legend_rows
        x = g.legend_x + col * g.legend_col_w
        y = g.legend_y + 30 + row * ROW
        if thread is None:
            canvas.outline(x, y, swatch, swatch, 1.0, THIN_GREY)
            canvas.text(x + swatch + 8, y + swatch / 2, "No stitch", 13)
            continue
        canvas.rect(x, y, swatch, swatch, rgb(thread["hex"]))
        canvas.outline(x, y, swatch, swatch, 1.0, THIN_GREY)
        canvas.text(x + swatch / 2, y + swatch / 2, thread["symbol"], 13, symbol_colour(thread["hex"], axes),
                    anchor="mm")
        canvas.text(x + swatch + 8, y + swatch / 2, "%s %s - %s" % (brand, thread["code"], thread["name"]), 13)
        canvas.text(x + g.legend_col_w - 14, y + swatch / 2, str(count), 12, SOFT_TEXT, anchor="rm")


def draw_web_chart(chart, axes):
    """The picture of one item as a PIL image at its final size."""
    scale = int(axes.get("scale", 1))
    k = scale * (4 if scale == 1 else 2)
    g = Geometry(chart, axes)
    canvas = Canvas(WIDTH, g.height, k)
    canvas.text(MARGIN, MARGIN + 14, chart["title"], 20, TEXT, bold=True)
    canvas.text(MARGIN, MARGIN + 40, "%d x %d stitches, %d colours" % (chart["cols"], chart["rows"],
                                                                     len(chart["palette"])), 12, SOFT_TEXT)
    draw_cells(canvas, chart, axes, g)
    draw_grid(canvas, chart, axes, g)
    draw_rulers(canvas, chart, g)
    draw_legend(canvas, chart, axes, g)
    canvas.rect(MARGIN, g.footer_y, WIDTH - 2 * MARGIN, 1.0, THIN_GREY)
    canvas.text(WIDTH / 2, g.footer_y + 12, "Made with an online pattern maker - %s - page 1 of 1" % chart["title"],
                11, SOFT_TEXT, anchor="mm")
    size = (int(round(WIDTH * scale)), int(round(g.height * scale)))
    return canvas.image.resize(size, Image.BOX)


def make_web_picture(truth_path, out_path, axes):
    """Writes the picture of one item from its truth chart."""
    image = draw_web_chart(layout.read_truth(truth_path), axes)
    if axes.get("format", "png") == "png":
        image.save(out_path, optimize=False, compress_level=6)
    else:
        image.save(out_path, quality=int(axes.get("quality", 85)))
