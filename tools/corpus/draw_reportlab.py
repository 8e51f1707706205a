"""Draws a page plan of the import corpus (see layout.py) as a PDF through
ReportLab, the way Python pattern programs print. ReportLab embeds DejaVu
Sans as simple TrueType subsets of up to 256 glyphs each; pictures keep their
JPEG bytes or are stored with Flate."""

from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

_FONT_NAMES = {"sym": "CorpusSymbols", "body": "CorpusBody", "bold": "CorpusBold"}


def _rgb(hexcode):
    return tuple(int(hexcode[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


def draw(plan, out_path):
    for role, name in _FONT_NAMES.items():
        if name not in pdfmetrics.getRegisteredFontNames():
            pdfmetrics.registerFont(TTFont(name, plan["fonts"][role]))
    c = canvas.Canvas(out_path, invariant=1)
    c.setCreator("velmorin corpus (ReportLab)")
    for page in plan["pages"]:
        w, h = page["w"], page["h"]
        turned = page.get("rotate", 0) == 90
        # A page shown turned by 90 degrees is drawn on an upright sheet: the
        # /Rotate entry is set afterwards.
        c.setPageSize((h, w) if turned else (w, h))
        c.saveState()
        if turned:
            c.translate(h, 0)
            c.rotate(90)
        c.setLineCap(0)
        for op in page["ops"]:
            kind = op[0]
            if kind == "rect":
                c.setFillColorRGB(*_rgb(op[5]))
                c.rect(op[1], h - op[2] - op[4], op[3], op[4], stroke=0, fill=1)
            elif kind == "line":
                c.setStrokeColorRGB(*_rgb(op[6]))
                c.setLineWidth(op[5])
                c.line(op[1], h - op[2], op[3], h - op[4])
            elif kind == "text":
                c.setFont(_FONT_NAMES[op[4]], op[3])
                c.setFillColorRGB(*_rgb(op[6]))
                x, y, s = op[1], h - op[2], op[7]
                if op[5] == "c":
                    c.drawCentredString(x, y, s)
                elif op[5] == "r":
                    c.drawRightString(x, y, s)
                else:
                    c.drawString(x, y, s)
            elif kind == "disc":
                c.setFillColorRGB(*_rgb(op[4]))
                if op[5]:
                    c.setStrokeColorRGB(*_rgb(op[5]))
                    c.setLineWidth(0.4)
                c.circle(op[1], h - op[2], op[3], stroke=1 if op[5] else 0, fill=1)
            elif kind == "image":
                c.drawImage(op[5], op[1], h - op[2] - op[4], op[3], op[4])
            else:
                raise ValueError("unknown plan operation " + kind)
        c.restoreState()
        c.showPage()
    c.save()
