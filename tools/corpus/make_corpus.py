#!/usr/bin/python3
"""Generates the import corpus: truth charts (OXS), pattern PDFs of them from
four independent PDF producers (cairo, Qt, ReportLab, Ghostscript's
pdfwrite), PDFs whose pages are pictures, chart pictures and phone-like
photos of the chart pages, and chart pictures drawn as web pattern makers
export them, with a manifest (manifest.json) that lists every item with its
producer, variation axes and truth file.

Everything is fixed by the seeds in the tables below: the same tools give the
same corpus on every run.

  make_corpus.py --truth-tool T --cairo-tool C --qt-tool Q --out DIR
                 [--jobs N] [--only ID,ID,...] [--list]
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import layout  # noqa: E402

# ---- The corpus ----------------------------------------------------------------

# name: (seed, cols, rows, threads, brand[, extras]); extras are corpus_truth
# flags: white ("thread" or "background"), margins ("top,right,bottom,left"),
# full_only, colour_named, whites (how many of the threads are white or near
# white: White, Blanc, B5200, Ecru, ...).
TRUTHS = {
    "t01": (101, 20, 20, 3, "DMC"),
    "t02": (102, 30, 25, 6, "DMC"),
    "t03": (103, 40, 40, 10, "DMC"),
    "t04": (104, 60, 45, 16, "DMC"),
    "t05": (105, 50, 70, 12, "Anchor"),
    "t06": (106, 80, 80, 24, "DMC"),
    "t07": (107, 100, 120, 30, "DMC"),
    "t08": (108, 120, 90, 40, "DMC"),
    "t09": (109, 160, 200, 50, "DMC"),
    "t10": (110, 300, 400, 60, "DMC"),
    "t11": (111, 45, 45, 2, "DMC"),
    "t12": (112, 70, 50, 20, "Anchor"),
    # The web pattern makers' charts: full stitches only, white threads, bare
    # rows and columns at the edges, threads a picture can name by colour.
    "t13": (113, 62, 27, 8, "DMC", dict(white="background", full_only=1, colour_named=1)),
    "t14": (114, 40, 40, 6, "DMC", dict(white="thread", margins="2,1,3,0", full_only=1, colour_named=1)),
    "t15": (115, 80, 60, 14, "DMC", dict(white="thread", full_only=1, colour_named=1)),
    "t16": (116, 30, 45, 5, "DMC", dict(margins="0,3,0,2", full_only=1, colour_named=1)),
    "t17": (117, 100, 70, 20, "DMC", dict(white="background", margins="1,0,0,0", full_only=1, colour_named=1)),
    "t18": (118, 50, 50, 7, "Anchor", dict(white="thread", margins="1,1,1,1", full_only=1, colour_named=1)),
    # A chart with three white or near-white threads, for the pattern
    # programs' conventions.
    "t19": (113, 40, 40, 8, "DMC", dict(whites=3)),
}

# The vector layouts every producer draws: (name, truth, axes).
LAYOUTS = [
    ("v01", "t01", dict(cells="symbols", grid="plain")),
    ("v02", "t02", dict(cells="colour+symbols", cover="first", legend_at="before")),
    ("v03", "t03", dict(cells="colour", grid="bold10", legend="heading")),
    ("v04", "t04", dict(cells="colour+symbols", split="2x2", overlap=0)),
    ("v05", "t06", dict(cells="symbols", split="2x2", overlap=2, order="shuffled", cover="first")),
    ("v06", "t05", dict(cells="colour+symbols")),
    ("v07", "t12", dict(cells="colour+symbols", split="3x1", overlap=1, legend="heading")),
    ("v08", "t08", dict(cells="colour+symbols", split="3x1", overlap=3, orientation="landscape")),
    ("v09", "t03", dict(cells="symbols", orientation="rotate90")),
    ("v10", "t07", dict(cells="colour+symbols", split="auto", paper="letter", legend_at="before")),
    ("v11", "t11", dict(cells="colour", paper="letter")),
    ("v12", "t09", dict(cells="symbols", split="auto", overlap=1, order="shuffled")),
    ("v13", "t10", dict(cells="colour+symbols", split="auto")),
    ("v14", "t04", dict(cells="colour", split="3x1", order="shuffled", cover="first", legend_at="before",
                        paper="letter", orientation="landscape")),
    ("v15", "t07", dict(cells="symbols", grid="bold10", split="2x2", overlap=3, orientation="rotate90")),
    ("v16", "t12", dict(cells="colour", split="2x2", overlap=1, order="shuffled", legend="heading")),
    ("v17", "t09", dict(cells="colour+symbols", split="auto", overlap=2, orientation="landscape", legend_at="before")),
    ("v18", "t02", dict(cells="colour+symbols", legend_at="chart-page")),
    ("v19", "t03", dict(cells="symbols", legend_at="chart-page", legend="heading", paper="letter")),
    # Conventions of pattern programs: legend tables with strand, stitch and
    # skein columns, thread codes with the brand ("DMC 310", "DMC-310",
    # "#310"), white and near-white threads, black symbols with small
    # swatches in the legend, a printed grid larger than the design (with
    # centre lines), a legend beside the grid, "Page: N" footers, and symbol
    # fonts that give every symbol one code point.
    ("v20", "t19", dict(cells="colour", legend="columns", code="brand")),
    ("v21", "t02", dict(cells="symbols", swatches="small", legend="columns", code="hyphen")),
    ("v22", "t19", dict(cells="colour+symbols", canvas="larger", footer="page-n", code="hash")),
    ("v23", "t05", dict(cells="symbols", code="brand", canvas="larger", legend_at="before")),
    ("v24", "t03", dict(cells="colour+symbols", legend_at="beside", orientation="landscape", code="hyphen")),
    ("v25", "t02", dict(cells="symbols", font="one-codepoint", legend="columns")),
    ("v26", "t12", dict(cells="colour", canvas="larger", split="2x2", footer="page-n", code="brand")),
    ("v27", "t19", dict(cells="colour+symbols", code="hyphen", legend_at="before")),
]

PRODUCERS = ["cairo", "qt", "reportlab", "ghostscript"]

# Symbol-font embedding by producer and layout (the producer's default otherwise).
FONT_DEFAULT = {"cairo": "cid", "qt": "cid", "reportlab": "truetype", "ghostscript": "truetype"}
FONT_TYPE3 = {"cairo": {"v01", "v05", "v09", "v12", "v15"},
              "ghostscript": {"v01", "v03", "v05", "v07", "v09", "v11", "v15"}}
# The largest chart goes through the two fast producers only; the symbol
# font whose ToUnicode map is rewritten is cairo's (Qt merges the condensed
# face into its family, the others embed the fonts as simple fonts).
SKIP = {("reportlab", "v13"), ("ghostscript", "v13"), ("qt", "v25"), ("reportlab", "v25"), ("ghostscript", "v25")}

# Picture PDFs: (name, source item, producer that embeds, axes).
PICTURE_PDFS = [
    ("p01", "cairo-v02", "cairo", dict(image="jpeg", tiles=1, dpi=150)),
    ("p02", "cairo-v04", "cairo", dict(image="flate", tiles=1, dpi=150)),
    ("p03", "qt-v06", "cairo", dict(image="jpeg", tiles=3, dpi=150)),
    ("p04", "reportlab-v02", "reportlab", dict(image="flate", tiles=1, dpi=150)),
    ("p05", "reportlab-v06", "reportlab", dict(image="jpeg", tiles=1, dpi=200)),
    ("p06", "ghostscript-v04", "reportlab", dict(image="flate", tiles=3, dpi=150)),
    ("p07", "qt-v11", "reportlab", dict(image="jpeg", tiles=1, dpi=100)),
    ("p08", "cairo-v03", "cairo", dict(image="flate", tiles=3, dpi=200)),
]

# Chart pictures of one-page charts: (name, source item, axes).
PICTURES = [
    ("i01", "cairo-v02", dict(format="png", dpi=72)),
    ("i02", "cairo-v02", dict(format="png", dpi=150)),
    ("i03", "qt-v03", dict(format="png", dpi=300)),
    ("i04", "reportlab-v06", dict(format="png", dpi=150)),
    ("i05", "ghostscript-v11", dict(format="png", dpi=72)),
    ("i06", "qt-v02", dict(format="jpeg", dpi=150, quality=60)),
    ("i07", "reportlab-v03", dict(format="jpeg", dpi=150, quality=75)),
    ("i08", "cairo-v06", dict(format="jpeg", dpi=300, quality=95)),
    ("i09", "ghostscript-v02", dict(format="jpeg", dpi=72, quality=90)),
    ("i10", "cairo-v03", dict(format="jpeg", dpi=150, quality=85, rotation=1.2)),
    ("i11", "qt-v06", dict(format="png", dpi=150, rotation=-2.0)),
    ("i12", "cairo-v02", dict(format="jpeg", dpi=150, quality=80, photo=1)),
    ("i13", "reportlab-v03", dict(format="jpeg", dpi=300, quality=70, photo=1)),
    ("i14", "qt-v11", dict(format="jpeg", dpi=150, quality=90, photo=1)),
    ("i15", "ghostscript-v06", dict(format="jpeg", dpi=300, quality=85, photo=1)),
    ("i16", "reportlab-v11", dict(format="png", dpi=300, rotation=0.7)),
]


# Chart pictures as web pattern makers export them (web_pictures.py), drawn
# from the truth alone: (name, truth, axes). JPEG exports at the quality a
# browser canvas uses by default (92), and two at lower qualities.
WEB_PICTURES = [
    ("w01", "t13", dict(bold=10, legend="below", symbols="contrast", scale=1, format="png")),
    ("w02", "t14", dict(bold=10, legend="below", symbols="contrast", scale=2, format="png")),
    ("w03", "t15", dict(bold=5, legend="below", symbols="contrast", scale=1, format="jpeg", quality=92)),
    ("w04", "t16", dict(bold=10, legend="beside", symbols="black", scale=1, format="png")),
    ("w05", "t17", dict(bold=10, legend="beside", symbols="contrast", scale=2, format="jpeg", quality=92)),
    ("w06", "t13", dict(bold=10, legend="below", symbols="contrast", scale=3, format="png")),
    ("w07", "t14", dict(bold=10, legend="below", symbols="black", scale=1, format="jpeg", quality=80)),
    ("w08", "t18", dict(bold=10, legend="below", symbols="contrast", scale=3, format="jpeg", quality=92)),
    ("w09", "t15", dict(bold=10, legend="beside", symbols="contrast", scale=2, format="png")),
    ("w10", "t16", dict(bold=5, legend="below", symbols="contrast", scale=3, format="jpeg", quality=75)),
    ("w11", "t17", dict(bold=10, legend="below", symbols="black", scale=1, format="png")),
    ("w12", "t18", dict(bold=5, legend="beside", symbols="contrast", scale=1, format="jpeg", quality=92)),
]


def axes_of(producer, name, base):
    axes = dict(split="1x1", overlap=0, order="ordered", cover="none", legend_at="after", legend="table",
                grid="bold10+rulers", orientation="portrait", paper="a4")
    base = dict(base)
    font = base.pop("font", None)
    axes.update(base)
    axes["font"] = font or ("type3" if name in FONT_TYPE3.get(producer, set()) else FONT_DEFAULT[producer])
    return axes


def vector_items():
    items = []
    for producer in PRODUCERS:
        for name, truth, base in LAYOUTS:
            if (producer, name) in SKIP:
                continue
            axes = axes_of(producer, name, base)
            axes["brand"] = TRUTHS[truth][4]
            items.append({"id": "%s-%s" % (producer, name), "kind": "vector-pdf", "producer": producer,
                          "truth": truth, "axes": axes, "seed": TRUTHS[truth][0] * 31 + len(items)})
    return items


def all_items():
    vectors = vector_items()
    by_id = {item["id"]: item for item in vectors}
    pictures = []
    for name, source, producer, axes in PICTURE_PDFS:
        pictures.append({"id": "%s-%s" % (name, source), "kind": "picture-pdf", "producer": producer,
                         "truth": by_id[source]["truth"], "source": source, "axes": dict(axes)})
    for name, source, axes in PICTURES:
        kind = "photo" if axes.get("photo") else "image"
        producer = "opencv" if kind == "photo" or axes.get("rotation") else "pdftoppm"
        pictures.append({"id": "%s-%s" % (name, source), "kind": kind, "producer": producer,
                         "truth": by_id[source]["truth"], "source": source, "axes": dict(axes),
                         "seed": 7000 + len(pictures)})
    for name, truth, axes in WEB_PICTURES:
        pictures.append({"id": "%s-%s" % (name, truth), "kind": "image", "producer": "web", "truth": truth,
                         "axes": dict(axes, brand=TRUTHS[truth][4])})
    return vectors, pictures


# ---- Making the items -------------------------------------------------------------

class Context:
    def __init__(self, args):
        self.out = os.path.abspath(args.out)
        self.truth_tool = args.truth_tool
        self.cairo_tool = args.cairo_tool
        self.qt_tool = args.qt_tool

    def path(self, *parts):
        return os.path.join(self.out, *parts)


def run(cmd):
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (os.path.basename(cmd[0]), done.returncode, done.stderr.strip()))


def make_truth(ctx, name):
    seed, cols, rows, threads, brand = TRUTHS[name][:5]
    extras = TRUTHS[name][5] if len(TRUTHS[name]) > 5 else {}
    out = ctx.path("truth", name + ".oxs")
    cmd = [ctx.truth_tool, "--seed", str(seed), "--cols", str(cols), "--rows", str(rows),
           "--threads", str(threads), "--brand", brand]
    for flag, value in sorted(extras.items()):
        cmd += ["--" + flag.replace("_", "-"), str(value)]
    run(cmd + ["--out", out])
    return out


def collapse_to_unicode(pdf, font_name, work):
    """Rewrites the ToUnicode maps of the fonts whose BaseFont names
    `font_name` so that every code maps to one character ("#"), as symbol
    fonts of some pattern programs do: their symbols are then told apart by
    their glyphs alone."""
    import re
    qdf = os.path.join(work, "collapse.qdf.pdf")
    fixed = os.path.join(work, "collapse.fixed.pdf")
    run(["qpdf", "--qdf", "--object-streams=disable", "--compress-streams=n", pdf, qdf])
    with open(qdf, "rb") as f:
        data = f.read()
    objects = {int(m.group(1)): (m.start(), m.end()) for m in re.finditer(rb"(?m)^(\d+) 0 obj\n.*?^endobj\n", data, re.S)}
    targets = set()
    for number, (start, end) in objects.items():
        body = data[start:end]
        if font_name.encode() in body and b"/ToUnicode" in body:
            targets.update(int(n) for n in re.findall(rb"/ToUnicode (\d+) 0 R", body))
    if not targets:
        raise RuntimeError("no ToUnicode map of %s in %s" % (font_name, pdf))
    pieces, last = [], 0
    for number in sorted(targets, key=lambda n: objects[n][0]):
        start, end = objects[number]
        body = data[start:end]
        head, _, rest = body.partition(b"stream\n")
        cmap, _, tail = rest.rpartition(b"endstream")
        codes = []
        for section in re.findall(rb"beginbfchar(.*?)endbfchar", cmap, re.S):
            codes += [int(src, 16) for src, _ in re.findall(rb"<([0-9A-Fa-f]+)>\s*(<[0-9A-Fa-f]+>|\[[^\]]*\])", section)]
        width = 4
        for section in re.findall(rb"beginbfrange(.*?)endbfrange", cmap, re.S):
            for lo, hi in re.findall(rb"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*(?:<[0-9A-Fa-f]+>|\[[^\]]*\])", section):
                width = len(lo)
                codes += list(range(int(lo, 16), int(hi, 16) + 1))
        for src, _ in re.findall(rb"<([0-9A-Fa-f]+)>\s*(<[0-9A-Fa-f]+>|\[)", b"".join(re.findall(rb"beginbfchar(.*?)endbfchar", cmap, re.S))):
            width = len(src)
        before = cmap.split(b"beginbfchar")[0].split(b"beginbfrange")[0]
        before = re.sub(rb"\d+\s*$", b"", before.rstrip()) + b"\n"
        entries = [b"<%0*X> <0023>" % (width, code) for code in sorted(set(codes))]
        chunks = [entries[i:i + 100] for i in range(0, len(entries), 100)]
        new_map = before + b"".join(b"%d beginbfchar\n%s\nendbfchar\n" % (len(c), b"\n".join(c)) for c in chunks)
        new_map += b"endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n"
        pieces.append(data[last:start] + head + b"stream\n" + new_map + b"endstream" + tail)
        last = end
    pieces.append(data[last:])
    with open(qdf, "wb") as f:
        f.write(b"".join(pieces))
    with open(fixed, "wb") as out:
        done = subprocess.run(["fix-qdf", qdf], stdout=out, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError("fix-qdf failed (%d): %s" % (done.returncode, done.stderr.decode().strip()))
    run(["qpdf", "--deterministic-id", "--object-streams=generate", fixed, pdf])


def write_preview(chart, path):
    from PIL import Image
    image = Image.new("RGB", (chart["cols"], chart["rows"]), (255, 255, 255))
    pixels = image.load()
    for (x, y), p in chart["cells"].items():
        hexcode = chart["palette"][p]["hex"]
        pixels[x, y] = tuple(int(hexcode[i:i + 2], 16) for i in (0, 2, 4))
    image.resize((chart["cols"] * 3, chart["rows"] * 3), Image.NEAREST).save(path)


def draw_plan(ctx, producer, plan, pdf, work):
    plan_path = os.path.join(work, "plan.json")
    with open(plan_path, "w") as f:
        json.dump(plan, f)
    if producer == "cairo":
        run([ctx.cairo_tool, plan_path, pdf])
    elif producer == "qt":
        run([ctx.qt_tool, plan_path, pdf])
    elif producer == "reportlab":
        import draw_reportlab
        draw_reportlab.draw(plan, pdf)
    elif producer == "ghostscript":
        import draw_postscript
        ps = os.path.join(work, "pages.ps")
        draw_postscript.draw(plan, pdf, ps)
        os.remove(ps)
    else:
        raise ValueError(producer)


def make_vector(ctx, item):
    work = ctx.path("work", item["id"])
    os.makedirs(work, exist_ok=True)
    chart = layout.read_truth(ctx.path("truth", item["truth"] + ".oxs"))
    preview = None
    if item["axes"].get("cover") == "first":
        preview = os.path.join(work, "preview.png")
        write_preview(chart, preview)
    plan = layout.make_plan(chart, item["axes"], item["seed"], preview)
    pdf = ctx.path("items", item["id"] + ".pdf")
    turned = item["axes"].get("orientation") == "rotate90"
    drawn = os.path.join(work, "upright.pdf") if turned else pdf
    draw_plan(ctx, item["producer"], plan, drawn, work)
    if item["axes"].get("font") == "one-codepoint":
        collapse_to_unicode(drawn, layout.ONE_CODEPOINT_FONT, work)
    if turned:
        run(["qpdf", "--deterministic-id", "--rotate=+90", drawn, pdf])
    roles = [p["role"] for p in plan["pages"]]
    info = {"pages": len(roles), "roles": roles}
    cols, rows, dx, dy = layout.canvas_of(chart, item["axes"])
    if (cols, rows) != (chart["cols"], chart["rows"]):
        info["canvas"] = {"cols": cols, "rows": rows, "dx": dx, "dy": dy}
    return info


def render_page(pdf, page, dpi, prefix):
    run(["pdftoppm", "-r", str(dpi), "-f", str(page), "-l", str(page), "-png", "-singlefile", pdf, prefix])
    return prefix + ".png"


def make_picture_pdf(ctx, item, source_info):
    from PIL import Image
    work = ctx.path("work", item["id"])
    os.makedirs(work, exist_ok=True)
    axes = item["axes"]
    source_pdf = ctx.path("items", item["source"] + ".pdf")
    pages, sizes = [], []
    tiles_n = int(axes["tiles"])
    for n in range(source_info["pages"]):
        png = render_page(source_pdf, n + 1, axes["dpi"], os.path.join(work, "page%03d" % n))
        image = Image.open(png).convert("RGB")
        sizes.append((image.width * 72.0 / axes["dpi"], image.height * 72.0 / axes["dpi"]))
        entry = {"whole": png, "tiles": []}
        if axes["image"] == "jpeg":
            entry["whole"] = png[:-4] + ".jpg"
            image.save(entry["whole"], quality=88)
        if tiles_n > 1:
            tw, th = image.width / tiles_n, image.height / tiles_n
            for ty in range(tiles_n):
                for tx in range(tiles_n):
                    box = (round(tx * tw), round(ty * th), round((tx + 1) * tw), round((ty + 1) * th))
                    tile = image.crop(box)
                    base = os.path.join(work, "page%03d-%d-%d" % (n, tx, ty))
                    tile.save(base + ".png")
                    if axes["image"] == "jpeg":
                        tile.save(base + ".jpg", quality=88)
                    entry["tiles"].append((tx, ty, base + (".jpg" if axes["image"] == "jpeg" else ".png")))
        pages.append(entry)
    plan = layout.picture_plan(pages, axes, sizes)
    for page, role in zip(plan["pages"], source_info["roles"]):
        page["role"] = role
    draw_plan(ctx, item["producer"], plan, ctx.path("items", item["id"] + ".pdf"), work)
    return {"pages": source_info["pages"], "roles": source_info["roles"]}


def make_picture(ctx, item, source_info):
    import pictures
    work = ctx.path("work", item["id"])
    os.makedirs(work, exist_ok=True)
    axes = item["axes"]
    page = source_info["roles"].index("chart") + 1
    png = render_page(ctx.path("items", item["source"] + ".pdf"), page, axes["dpi"], os.path.join(work, "page"))
    ext = "png" if axes["format"] == "png" else "jpg"
    out = ctx.path("items", item["id"] + "." + ext)
    pictures.finish_picture(png, out, axes, item["seed"])
    return {}


def make_web_picture(ctx, item):
    import web_pictures
    ext = "png" if item["axes"]["format"] == "png" else "jpg"
    web_pictures.make_web_picture(ctx.path("truth", item["truth"] + ".oxs"),
                                  ctx.path("items", item["id"] + "." + ext), item["axes"])
    return {}


def make_item(ctx, item, source_info=None):
    try:
        if item["kind"] == "vector-pdf":
            info = make_vector(ctx, item)
        elif item["producer"] == "web":
            info = make_web_picture(ctx, item)
        elif item["kind"] == "picture-pdf":
            info = make_picture_pdf(ctx, item, source_info)
        else:
            info = make_picture(ctx, item, source_info)
        return item["id"], info, None
    except Exception as e:  # reported in the summary; the rest of the corpus goes on
        return item["id"], None, "%s: %s" % (type(e).__name__, e)


def truth_facts(ctx, name):
    chart = layout.read_truth(ctx.path("truth", name + ".oxs"))
    return {"cols": chart["cols"], "rows": chart["rows"],
            "codes": sorted(t["code"] for t in chart["palette"].values()),
            "brand": TRUTHS[name][4], "full_stitches": len(chart["cells"]),
            "backstitches": len(chart["back"]), "knots": len(chart["knots"]), "part_stitches": len(chart["parts"])}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--truth-tool")
    parser.add_argument("--cairo-tool")
    parser.add_argument("--qt-tool")
    parser.add_argument("--out")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--only", default="", help="comma-separated item ids (their sources are made too)")
    parser.add_argument("--list", action="store_true", help="print the item ids and stop")
    args = parser.parse_args()

    vectors, pictures = all_items()
    if args.list:
        for item in vectors + pictures:
            print(item["id"], item["kind"], item["producer"])
        return 0
    for flag in ("truth_tool", "cairo_tool", "qt_tool", "out"):
        if not getattr(args, flag):
            parser.error("--%s is required" % flag.replace("_", "-"))
    ctx = Context(args)

    wanted = set(filter(None, args.only.split(",")))
    if wanted:
        unknown = wanted - {i["id"] for i in vectors + pictures}
        if unknown:
            parser.error("unknown item ids: " + ", ".join(sorted(unknown)))
        wanted |= {p["source"] for p in pictures if p["id"] in wanted and "source" in p}
        vectors = [v for v in vectors if v["id"] in wanted]
        pictures = [p for p in pictures if p["id"] in wanted]

    for sub in ("truth", "items", "work"):
        os.makedirs(ctx.path(sub), exist_ok=True)
    truths = sorted({i["truth"] for i in vectors + pictures})
    for name in truths:
        make_truth(ctx, name)

    infos, errors = {}, {}
    # Items drawn from their truth alone first, then those made from another item.
    direct = vectors + [p for p in pictures if "source" not in p]
    pictures_of_items = [p for p in pictures if "source" in p]
    with ProcessPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for item_id, info, error in pool.map(make_item, [ctx] * len(direct), direct):
            infos[item_id], errors[item_id] = info, error
        sources = [infos.get(p["source"]) for p in pictures_of_items]
        ready = [(p, s) for p, s in zip(pictures_of_items, sources) if s is not None]
        for item_id, info, error in pool.map(make_item, [ctx] * len(ready), [p for p, _ in ready],
                                             [s for _, s in ready]):
            infos[item_id], errors[item_id] = info, error
    for p in pictures:
        if p["id"] not in errors:
            errors[p["id"]] = "source item %s failed" % p["source"]

    facts = {name: truth_facts(ctx, name) for name in truths}
    manifest = {"version": 1, "truths": {}, "items": []}
    for name in truths:
        manifest["truths"][name] = dict(file="truth/%s.oxs" % name, seed=TRUTHS[name][0], **facts[name])
    for item in vectors + pictures:
        if errors.get(item["id"]):
            continue
        info = infos[item["id"]]
        ext = ".pdf" if item["kind"].endswith("pdf") else (".png" if item["axes"].get("format") == "png" else ".jpg")
        entry = {"id": item["id"], "kind": item["kind"], "producer": item["producer"],
                 "axes": item["axes"], "file": "items/" + item["id"] + ext,
                 "truth": "truth/%s.oxs" % item["truth"], "brand": TRUTHS[item["truth"]][4]}
        if "source" in item:
            entry["source"] = item["source"]
        if info.get("pages"):
            entry["pages"] = info["pages"]
            entry["page_roles"] = info["roles"]
        if info.get("canvas"):
            entry["canvas"] = info["canvas"]
        manifest["items"].append(entry)
    with open(ctx.path("manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1, sort_keys=True)
        f.write("\n")
    shutil.rmtree(ctx.path("work"), ignore_errors=True)

    failed = {k: v for k, v in errors.items() if v}
    for item_id in sorted(failed):
        print("make_corpus: %s failed: %s" % (item_id, failed[item_id]), file=sys.stderr)
    print("make_corpus: %d items, %d failed, manifest %s" % (len(manifest["items"]), len(failed),
                                                           ctx.path("manifest.json")))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
