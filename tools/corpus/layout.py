"""Page layout of the import corpus: turns a truth chart (OXS) and the
variation axes of one item into a page plan, the list of drawing operations
that every PDF producer of the corpus draws in its own way.

A plan is JSON:
  {"fonts": {...}, "shapes": {symbol: [polygon, ...]}, "pages": [page, ...]}
  page: {"w": pt, "h": pt, "rotate": 0 | 90, "ops": [op, ...]}
Coordinates are points on the page as displayed, origin at the top left, y
downwards. Operations:
  ["rect", x, y, w, h, fill]                      filled rectangle
  ["line", x1, y1, x2, y2, width, colour]         stroked line, butt caps
  ["text", x, y, size, font, align, colour, text] font "sym" | "body" | "bold",
                                                  align "l" | "c" | "r", y the baseline
  ["disc", x, y, r, fill, outline]                filled circle, outline "" for none
  ["image", x, y, w, h, file, "jpeg" | "flate"]   picture file drawn in the box
Colours are six hexadecimal digits.
"""

import math
import random
import xml.etree.ElementTree as ET

PAPER = {"a4": (595.28, 841.89), "letter": (612.0, 792.0)}
MARGIN = 36.0
DEJAVU = "/usr/share/fonts/truetype/dejavu/"


def read_truth(path):
    """The truth chart of an OXS file as plain Python data."""
    root = ET.parse(path).getroot()
    props = root.find("properties")
    chart = {
        "cols": int(props.get("chartwidth")),
        "rows": int(props.get("chartheight")),
        "title": props.get("charttitle", ""),
        "palette": {},
        "cells": {},
        "back": [],
        "knots": [],
        "parts": [],
    }
    for item in root.find("palette").findall("palette_item"):
        index = int(item.get("index"))
        if index == 0:
            continue
        chart["palette"][index] = {
            "code": item.get("number"),
            "name": item.get("name"),
            "hex": item.get("color"),
            "symbol": item.get("symbol"),
        }
    for s in root.find("fullstitches").findall("stitch"):
        chart["cells"][(int(s.get("x")), int(s.get("y")))] = int(s.get("palindex"))
    back = root.find("backstitches")
    if back is not None:
        for b in back.findall("backstitch"):
            chart["back"].append(tuple(float(b.get(k)) for k in ("x1", "y1", "x2", "y2")) + (int(b.get("palindex")),))
    orn = root.find("ornaments_inc_knots_and_beads")
    if orn is not None:
        for o in orn.findall("object"):
            chart["knots"].append((float(o.get("x1")), float(o.get("y1")), int(o.get("palindex"))))
    parts = root.find("partstitches")
    if parts is not None:
        for p in parts.findall("partstitch"):
            chart["parts"].append((int(p.get("x")), int(p.get("y")), int(p.get("palindex1")), int(p.get("direction"))))
    return chart


# ---- The corpus's own symbol font (drawn as Type 3 glyphs) ------------------

def _polygon(kind):
    """The outline of one base shape in a unit box centred on (0.5, 0.5), counter-clockwise (y up)."""
    if kind == "square":
        return [(0.1, 0.1), (0.9, 0.1), (0.9, 0.9), (0.1, 0.9)]
    if kind == "circle":
        return [(0.5 + 0.42 * math.cos(a * math.pi / 12), 0.5 + 0.42 * math.sin(a * math.pi / 12)) for a in range(24)]
    if kind == "up":
        return [(0.08, 0.12), (0.92, 0.12), (0.5, 0.9)]
    if kind == "down":
        return [(0.5, 0.1), (0.92, 0.88), (0.08, 0.88)]
    if kind == "left":
        return [(0.1, 0.5), (0.88, 0.08), (0.88, 0.92)]
    if kind == "right":
        return [(0.12, 0.08), (0.9, 0.5), (0.12, 0.92)]
    if kind == "diamond":
        return [(0.5, 0.05), (0.95, 0.5), (0.5, 0.95), (0.05, 0.5)]
    if kind == "hexagon":
        return [(0.5 + 0.45 * math.cos(a * math.pi / 3), 0.5 + 0.45 * math.sin(a * math.pi / 3)) for a in range(6)]
    if kind == "star":
        pts = []
        for a in range(10):
            r = 0.46 if a % 2 == 0 else 0.2
            ang = math.pi / 2 + a * math.pi / 5
            pts.append((0.5 + r * math.cos(ang), 0.5 + r * math.sin(ang)))
        return pts
    if kind == "plus":
        a, b = 0.38, 0.62
        return [(a, 0.08), (b, 0.08), (b, a), (0.92, a), (0.92, b), (b, b), (b, 0.92), (a, 0.92), (a, b), (0.08, b), (0.08, a), (a, a)]
    if kind == "cross":
        pts = []
        for p in _polygon("plus"):
            x, y = p[0] - 0.5, p[1] - 0.5
            c = math.cos(math.pi / 4)
            pts.append((0.5 + c * (x - y), 0.5 + c * (x + y)))
        return pts
    raise ValueError(kind)


BASE_SHAPES = ["square", "circle", "up", "diamond", "star", "down", "hexagon", "plus", "left", "cross", "right"]
DECORATIONS = ["solid", "ring", "ring+dot", "small", "ring+hbar", "ring+vbar"]


def _scaled(poly, s):
    return [(0.5 + (x - 0.5) * s, 0.5 + (y - 0.5) * s) for x, y in poly]


def shape_glyph(i):
    """Polygons (nonzero winding, unit em, y up) of the i-th corpus symbol."""
    base = _polygon(BASE_SHAPES[i % len(BASE_SHAPES)])
    deco = DECORATIONS[(i // len(BASE_SHAPES)) % len(DECORATIONS)]
    if deco == "solid":
        return [base]
    if deco == "small":
        return [_scaled(base, 0.55)]
    ring = [base, list(reversed(_scaled(base, 0.62)))]
    if deco == "ring":
        return ring
    if deco == "ring+dot":
        return ring + [_scaled(_polygon("square"), 0.22)]
    if deco == "ring+hbar":
        return ring + [[(0.36, 0.46), (0.64, 0.46), (0.64, 0.54), (0.36, 0.54)]]
    return ring + [[(0.46, 0.36), (0.54, 0.36), (0.54, 0.64), (0.46, 0.64)]]


# ---- Helpers -----------------------------------------------------------------

def luminance(hexcode):
    r, g, b = (int(hexcode[i:i + 2], 16) for i in (0, 2, 4))
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def skeins(count):
    return max(1, math.ceil(count / 1600))


def stitch_counts(chart):
    counts = {i: 0 for i in chart["palette"]}
    for p in chart["cells"].values():
        counts[p] += 1
    return counts


class Page:
    def __init__(self, w, h, rotate=0, role="chart"):
        self.w, self.h, self.rotate, self.ops, self.role = w, h, rotate, [], role

    def text(self, x, y, size, s, font="body", align="l", colour="000000"):
        self.ops.append(["text", round(x, 3), round(y, 3), size, font, align, colour, s])

    def rect(self, x, y, w, h, fill):
        self.ops.append(["rect", round(x, 3), round(y, 3), round(w, 3), round(h, 3), fill])

    def line(self, x1, y1, x2, y2, width, colour="000000"):
        self.ops.append(["line", round(x1, 3), round(y1, 3), round(x2, 3), round(y2, 3), width, colour])

    def disc(self, x, y, r, fill, outline=""):
        self.ops.append(["disc", round(x, 3), round(y, 3), round(r, 3), fill, outline])

    def image(self, x, y, w, h, path, encoding):
        self.ops.append(["image", round(x, 3), round(y, 3), round(w, 3), round(h, 3), path, encoding])

    def as_json(self):
        return {"w": self.w, "h": self.h, "rotate": self.rotate, "role": self.role, "ops": self.ops}


def page_size(axes):
    w, h = PAPER[axes.get("paper", "a4")]
    if axes.get("orientation") in ("landscape", "rotate90"):
        w, h = h, w
    return w, h


# ---- Chart pages --------------------------------------------------------------

def tiles(chart, axes, avail_w, avail_h):
    """The chart's page tiles [(x0, x1, y0, y1)] and the cell pitch."""
    cols, rows = chart["cols"], chart["rows"]
    split = axes.get("split", "1x1")
    overlap = int(axes.get("overlap", 0))
    if split == "auto":
        pitch = 9.0
        per_x = max(10, int(avail_w // pitch) - overlap)
        per_y = max(10, int(avail_h // pitch) - overlap)
        nx, ny = math.ceil(cols / per_x), math.ceil(rows / per_y)
    else:
        nx, ny = (int(v) for v in split.split("x"))
    tw, th = math.ceil(cols / nx), math.ceil(rows / ny)
    out = []
    for j in range(ny):
        for i in range(nx):
            x0 = max(0, i * tw - (overlap if i > 0 else 0))
            y0 = max(0, j * th - (overlap if j > 0 else 0))
            x1, y1 = min(cols, (i + 1) * tw), min(rows, (j + 1) * th)
            if x1 > x0 and y1 > y0:
                out.append((x0, x1, y0, y1))
    span_w = max(t[1] - t[0] for t in out)
    span_h = max(t[3] - t[2] for t in out)
    pitch = min(avail_w / span_w, avail_h / span_h, 14.0)
    return out, round(pitch, 3)


def draw_chart_tile(page, chart, axes, tile, pitch, left, top):
    x0, x1, y0, y1 = tile
    mode = axes.get("cells", "colour+symbols")
    rulers = axes.get("grid", "bold10+rulers") == "bold10+rulers"
    bold10 = axes.get("grid", "bold10+rulers") != "plain"
    palette = chart["palette"]
    sym_size = round(pitch * 0.78, 2)

    def cx(x):
        return left + (x - x0) * pitch

    def cy(y):
        return top + (y - y0) * pitch

    # Cell fills and symbols.
    for y in range(y0, y1):
        for x in range(x0, x1):
            p = chart["cells"].get((x, y))
            if p is None:
                continue
            thread = palette[p]
            if mode != "symbols":
                page.rect(cx(x), cy(y), pitch, pitch, thread["hex"])
            if mode != "colour":
                ink = "FFFFFF" if mode != "symbols" and luminance(thread["hex"]) < 100 else "000000"
                page.text(cx(x) + pitch / 2, cy(y) + pitch / 2 + sym_size * 0.36, sym_size, thread["symbol"], "sym", "c", ink)
    # Half stitches: a thick diagonal in the thread's colour, a small symbol beside it.
    for (x, y, p, direction) in chart["parts"]:
        if not (x0 <= x < x1 and y0 <= y < y1):
            continue
        thread = palette[p]
        if direction == 3:
            page.line(cx(x), cy(y + 1), cx(x + 1), cy(y), pitch * 0.22, thread["hex"])
        else:
            page.line(cx(x), cy(y), cx(x + 1), cy(y + 1), pitch * 0.22, thread["hex"])
        if mode != "colour":
            small = round(sym_size * 0.5, 2)
            page.text(cx(x) + pitch * 0.27, cy(y) + pitch * 0.27 + small * 0.36, small, thread["symbol"], "sym", "c")
    # Grid lines: thin for every cell, bold every ten cells and at the edges.
    thin, bold = 0.3, 1.1
    for x in range(x0, x1 + 1):
        heavy = x in (0, chart["cols"]) or (bold10 and x % 10 == 0)
        page.line(cx(x), cy(y0), cx(x), cy(y1), bold if heavy else thin, "000000" if heavy else "555555")
    for y in range(y0, y1 + 1):
        heavy = y in (0, chart["rows"]) or (bold10 and y % 10 == 0)
        page.line(cx(x0), cy(y), cx(x1), cy(y), bold if heavy else thin, "000000" if heavy else "555555")
    # Back stitches and knots over the grid.
    for (bx1, by1, bx2, by2, p) in chart["back"]:
        if min(bx1, bx2) < x0 or max(bx1, bx2) > x1 or min(by1, by2) < y0 or max(by1, by2) > y1:
            continue
        colour = palette[p]["hex"] if mode != "symbols" else "000000"
        page.line(cx(bx1), cy(by1), cx(bx2), cy(by2), round(pitch * 0.18, 3), colour)
    for (kx, ky, p) in chart["knots"]:
        if not (x0 <= kx <= x1 and y0 <= ky <= y1):
            continue
        page.disc(cx(kx), cy(ky), pitch * 0.28, palette[p]["hex"], "000000")
    # Ruler numbers every ten cells, in the chart's own numbering.
    if rulers:
        size = max(5.0, min(8.0, pitch * 0.8))
        for x in range(x0, x1 + 1):
            if x % 10 == 0 and x > 0:
                page.text(cx(x), cy(y0) - 3, size, str(x), "body", "c")
        for y in range(y0, y1 + 1):
            if y % 10 == 0 and y > 0:
                page.text(cx(x0) - 3, cy(y) + size * 0.35, size, str(y), "body", "r")


def canvas_of(chart, axes):
    """The printed grid of the chart: the design itself, or with canvas=larger
    a grid larger than the design (the designer's canvas), the design centred
    in it: (cols, rows, dx, dy)."""
    if axes.get("canvas", "design") != "larger":
        return chart["cols"], chart["rows"], 0, 0
    cols = (chart["cols"] + 10 + 9) // 10 * 10
    rows = (chart["rows"] + 10 + 9) // 10 * 10
    return cols, rows, (cols - chart["cols"]) // 2, (rows - chart["rows"]) // 2


def on_canvas(chart, axes):
    """The chart as printed: on a larger canvas, its cells moved into it."""
    cols, rows, dx, dy = canvas_of(chart, axes)
    if (dx, dy) == (0, 0) and (cols, rows) == (chart["cols"], chart["rows"]):
        return chart
    moved = dict(chart)
    moved["cols"], moved["rows"] = cols, rows
    moved["cells"] = {(x + dx, y + dy): p for (x, y), p in chart["cells"].items()}
    moved["back"] = [(x1 + dx, y1 + dy, x2 + dx, y2 + dy, p) for (x1, y1, x2, y2, p) in chart["back"]]
    moved["knots"] = [(x + dx, y + dy, p) for (x, y, p) in chart["knots"]]
    moved["parts"] = [(x + dx, y + dy, p, d) for (x, y, p, d) in chart["parts"]]
    return moved


BESIDE_WIDTH = 230.0


def draw_centre_lines(page, printed, tile, pitch, left, top):
    """The canvas's centre lines, in red, as design programs mark the middle."""
    x0, x1, y0, y1 = tile
    cx, cy = printed["cols"] // 2, printed["rows"] // 2
    if x0 <= cx <= x1:
        page.line(left + (cx - x0) * pitch, top, left + (cx - x0) * pitch, top + (y1 - y0) * pitch, 0.8, "BE1E2D")
    if y0 <= cy <= y1:
        page.line(left, top + (cy - y0) * pitch, left + (x1 - x0) * pitch, top + (cy - y0) * pitch, 0.8, "BE1E2D")


def chart_pages(chart, axes, rng):
    w, h = page_size(axes)
    rotate = 90 if axes.get("orientation") == "rotate90" else 0
    header = 40.0
    ruler = 18.0
    avail_w = w - 2 * MARGIN - ruler
    avail_h = h - 2 * MARGIN - header - ruler
    legend_below = axes.get("legend_at") == "chart-page"
    legend_beside = axes.get("legend_at") == "beside"
    if legend_below or legend_beside:
        if axes.get("split", "1x1") != "1x1":
            raise ValueError("a legend on the chart page needs a one-page chart")
    if legend_below:
        avail_h -= legend_height(chart)
    if legend_beside:
        avail_w -= BESIDE_WIDTH
    printed = on_canvas(chart, axes)
    tile_list, pitch = tiles(printed, axes, avail_w, avail_h)
    pages = []
    for n, tile in enumerate(tile_list):
        page = Page(w, h, rotate)
        page.text(MARGIN, MARGIN + 14, 13, chart["title"], "bold")
        x0, x1, y0, y1 = tile
        label = "Chart page %d of %d  (columns %d-%d, rows %d-%d)" % (n + 1, len(tile_list), x0 + 1, x1, y0 + 1, y1)
        page.text(MARGIN, MARGIN + 30, 8, label, "body")
        draw_chart_tile(page, printed, axes, tile, pitch, MARGIN + ruler, MARGIN + header + ruler)
        if printed is not chart:
            draw_centre_lines(page, printed, tile, pitch, MARGIN + ruler, MARGIN + header + ruler)
        if legend_below:
            legend_pages(chart, axes, page, MARGIN + header + ruler + (y1 - y0) * pitch + 26)
        if legend_beside:
            legend_pages(chart, axes, page, MARGIN + header + ruler, MARGIN + ruler + (x1 - x0) * pitch + 24)
        if axes.get("footer", "corpus") == "page-n":
            page.text(w - MARGIN, h - MARGIN / 2, 8, "Page: %d" % (n + 1), "body", "r")
        else:
            page.text(w / 2, h - MARGIN / 2, 7, "Velmorin corpus - chart %d" % (n + 1), "body", "c", "444444")
        pages.append(page)
    if axes.get("order") == "shuffled" and len(pages) > 1:
        original = list(pages)
        while pages == original:
            rng.shuffle(pages)
    return pages


# ---- Legend, cover --------------------------------------------------------------

def legend_height(chart):
    """The height a legend takes on a page: its rows, headings and the back stitch and knot rows."""
    extras = len({b[4] for b in chart["back"]}) + len({k[2] for k in chart["knots"]})
    return 64 + 15 * len(chart["palette"]) + (15 * extras + 40 if extras else 0)


def code_text(code, brand, form):
    """A thread code as the legend prints it: 310, DMC 310, DMC-310 or #310."""
    if form == "brand":
        return "%s %s" % (brand, code)
    if form == "hyphen":
        return "%s-%s" % (brand, code)
    if form == "hash":
        return "#" + code
    return code


def legend_pages(chart, axes, onto=None, top=None, left=MARGIN):
    """The legend's pages; with `onto`, the legend is drawn on that page from
    `top` down (and from `left` across) instead."""
    w, h = page_size(axes)
    rotate = 90 if axes.get("orientation") == "rotate90" else 0
    style = axes.get("legend", "table")
    brand = axes.get("brand", "DMC")
    mode = axes.get("cells", "colour+symbols")
    form = axes.get("code", "plain")
    swatches = mode != "symbols" or axes.get("swatches", "none") == "small"
    counts = stitch_counts(chart)
    row_h = 15.0
    right = w - MARGIN
    if style == "columns":
        # Symbol, strands, code, name, stitch count and skeins.
        cols_x = [left, left + 44, left + 84, left + 144, left + 330, left + 390]
    elif left != MARGIN:
        # Beside the grid: symbol, code and name only.
        cols_x = [left, left + 30, left + 84]
    else:
        cols_x = [left, left + 60, left + 130, left + 360]
    pages, page, y = [], None, 0.0

    def new_page():
        nonlocal page, y, onto
        if onto is not None:
            page, y, onto = onto, top, None
        else:
            page = Page(w, h, rotate, "legend")
            pages.append(page)
            y = MARGIN + 18
        first = "Symbol" if mode != "colour" else "Colour"
        if style == "heading":
            page.text(left, y, 14, "%s stranded cotton" % brand, "bold")
            heads = [first, "No.", "Colour name", "Skeins"]
        elif style == "columns":
            page.text(left, y, 14, "Thread key", "bold")
            heads = [first, "Strands", brand, "Name", "Stitches", "Skeins"]
        else:
            page.text(left, y, 14, "Colour key", "bold")
            heads = [first, brand, "Name", "Skeins"]
        y += 26
        for x, head in zip(cols_x, heads):
            page.text(x, y, 9, head, "bold")
        page.line(left, y + 4, right if left == MARGIN else left + BESIDE_WIDTH - 10, y + 4, 0.8)
        y += 6

    new_page()
    for index in sorted(chart["palette"]):
        thread = chart["palette"][index]
        if y + row_h > h - MARGIN:
            new_page()
        y += row_h
        box = row_h - 3
        if mode == "symbols" and swatches:
            # A small swatch before the black symbol.
            page.rect(cols_x[0], y - box + 4, box * 0.7, box * 0.7, thread["hex"])
            page.text(cols_x[0] + box * 1.5, y - 1, 10, thread["symbol"], "sym", "c")
        else:
            if swatches:
                page.rect(cols_x[0], y - box + 2, box * 1.4, box, thread["hex"])
            if mode != "colour":
                ink = "FFFFFF" if mode != "symbols" and luminance(thread["hex"]) < 100 else "000000"
                page.text(cols_x[0] + box * 0.7, y - 1, 10, thread["symbol"], "sym", "c", ink)
        code = code_text(thread["code"], brand, form)
        if style == "columns":
            page.text(cols_x[1], y - 1, 9, "2", "body")
            page.text(cols_x[2], y - 1, 9, code, "body")
            page.text(cols_x[3], y - 1, 9, thread["name"], "body")
            page.text(cols_x[4], y - 1, 9, str(counts[index]), "body")
            page.text(cols_x[5], y - 1, 9, str(skeins(counts[index])), "body")
        elif len(cols_x) == 3:
            page.text(cols_x[1], y - 1, 8, code, "body")
            page.text(cols_x[2], y - 1, 8, thread["name"], "body")
        else:
            page.text(cols_x[1], y - 1, 9, code, "body")
            page.text(cols_x[2], y - 1, 9, thread["name"], "body")
            page.text(cols_x[3], y - 1, 9, str(skeins(counts[index])), "body")
        page.line(left, y + 3, right if left == MARGIN else left + BESIDE_WIDTH - 10, y + 3, 0.25, "888888")
    # Back stitches and knots, each with the thread that works it.
    extras = []
    for p in sorted({b[4] for b in chart["back"]}):
        extras.append(("Backstitch", p))
    for p in sorted({k[2] for k in chart["knots"]}):
        extras.append(("French knot", p))
    if extras:
        if y + row_h * (len(extras) + 2) > h - MARGIN:
            new_page()
        y += row_h * 1.5
        page.text(left, y, 10, "Back stitches and French knots", "bold")
        for kind, p in extras:
            y += row_h
            if y > h - MARGIN:
                new_page()
                y += row_h
            thread = chart["palette"][p]
            if kind == "Backstitch":
                page.line(cols_x[0], y - 4, cols_x[0] + 24, y - 4, 1.6, thread["hex"])
            else:
                page.disc(cols_x[0] + 10, y - 4, 3.5, thread["hex"], "000000")
            page.text(cols_x[1], y - 1, 9, "%s %s" % (brand if style == "table" else "", thread["code"]), "body")
            page.text(cols_x[2], y - 1, 9, "%s: %s" % (kind, thread["name"]), "body")
    return pages


def cover_page(chart, axes, preview_png):
    w, h = page_size(axes)
    rotate = 90 if axes.get("orientation") == "rotate90" else 0
    page = Page(w, h, rotate, "cover")
    page.text(w / 2, MARGIN + 60, 24, chart["title"], "bold", "c")
    page.text(w / 2, MARGIN + 86, 11, "A counted cross stitch design", "body", "c")
    if preview_png:
        scale = min((w - 2 * MARGIN) / chart["cols"], (h / 2) / chart["rows"], 3.0)
        pw, ph = chart["cols"] * scale, chart["rows"] * scale
        page.image((w - pw) / 2, MARGIN + 110, pw, ph, preview_png, "flate")
    facts = [
        "Design size: %d x %d stitches" % (chart["cols"], chart["rows"]),
        "Fabric: 14 count Aida, %.1f x %.1f in" % (chart["cols"] / 14, chart["rows"] / 14),
        "Colours: %d %s threads" % (len(chart["palette"]), axes.get("brand", "DMC")),
        "Stitches: full cross stitch, half stitch, backstitch, French knots",
    ]
    y = h - MARGIN - 20 * len(facts)
    for fact in facts:
        page.text(MARGIN + 20, y, 10, fact, "body")
        y += 20
    return page


# The symbol font of the one-code-point items: a font of its own, whose
# ToUnicode map make_corpus.py turns into one character for every symbol.
ONE_CODEPOINT_FONT = "DejaVuSansCondensed"


def plan_fonts(embedding):
    """The fonts of a plan: DejaVu Sans for symbols and text (for the
    one-code-point symbols a font of their own), and how the symbols are
    embedded."""
    sym = DEJAVU + (ONE_CODEPOINT_FONT if embedding == "one-codepoint" else "DejaVuSans") + ".ttf"
    return {"sym": sym, "body": DEJAVU + "DejaVuSans.ttf",
            "bold": DEJAVU + "DejaVuSans-Bold.ttf", "embedding": "cid" if embedding == "one-codepoint" else embedding}


def make_plan(chart, axes, seed, preview_png=None):
    """The page plan of one PDF item."""
    rng = random.Random(seed)
    charts = chart_pages(chart, axes, rng)
    on_chart_page = axes.get("legend_at") in ("chart-page", "beside")
    legend = [] if on_chart_page else legend_pages(chart, axes)
    pages = []
    if axes.get("cover", "none") == "first":
        pages.append(cover_page(chart, axes, preview_png))
    if on_chart_page:
        pages += charts
    elif axes.get("legend_at", "after") == "before":
        pages += legend + charts
    else:
        pages += charts + legend
    plan = {"fonts": plan_fonts(axes.get("font", "truetype")), "pages": [p.as_json() for p in pages]}
    if axes.get("font") == "type3":
        symbols = [chart["palette"][i]["symbol"] for i in sorted(chart["palette"])]
        plan["shapes"] = {s: shape_glyph(n) for n, s in enumerate(symbols)}
    return plan


def picture_plan(page_pngs, axes, sizes):
    """A plan whose pages are pictures: one picture a page, or a grid of tiles."""
    pages = []
    tiles_n = int(axes.get("tiles", 1))
    for png, (w, h) in zip(page_pngs, sizes):
        page = Page(w, h, 0)
        enc = axes.get("image", "flate")
        if tiles_n == 1:
            page.image(0, 0, w, h, png["whole"], enc)
        else:
            for (tx, ty, path) in png["tiles"]:
                page.image(tx * w / tiles_n, ty * h / tiles_n, w / tiles_n, h / tiles_n, path, enc)
        pages.append(page.as_json())
    return {"fonts": plan_fonts("truetype"), "pages": pages}
