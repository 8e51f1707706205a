"""Writes a page plan of the import corpus (see layout.py) as PostScript and
turns it into a PDF with Ghostscript's pdfwrite, the way programs that print
through a PostScript driver make their pattern PDFs.

Symbols are either the corpus's own shape glyphs in a PostScript Type 3 font
(pdfwrite keeps it a Type 3 font) or DejaVu Sans as a Type 42 font (pdfwrite
embeds a TrueType subset). Body text is Helvetica, which Ghostscript replaces
by its own embedded font."""

import subprocess

from reportlab.pdfbase.ttfonts import TTFontFile


def _ps_string(data):
    out = []
    for b in data:
        if b in (0x28, 0x29, 0x5C) or b < 0x20 or b > 0x7E:
            out.append("\\%03o" % b)
        else:
            out.append(chr(b))
    return "(" + "".join(out) + ")"


def _rgb(hexcode):
    return " ".join("%.4f" % (int(hexcode[i:i + 2], 16) / 255.0) for i in (0, 2, 4))


class _Symbols:
    """The symbol font of one document: each symbol gets a one-byte code."""

    def __init__(self, plan):
        self.mode = plan["fonts"].get("embedding", "truetype")
        self.codes = {}
        symbols = set()
        for page in plan["pages"]:
            for op in page["ops"]:
                if op[0] == "text" and op[4] == "sym":
                    symbols.add(op[7])
        if self.mode == "type3":
            symbols |= set(plan.get("shapes", {}))
        for n, s in enumerate(sorted(symbols)):
            self.codes[s] = 33 + n
        if len(self.codes) > 200:
            raise ValueError("too many symbols for one font")
        self.plan = plan

    def code(self, symbol):
        return self.codes[symbol]

    def definition(self):
        if self.mode == "type3":
            return self._type3()
        return self._type42()

    def _type3(self):
        shapes = self.plan["shapes"]
        lines = ["/CorpusSymbols 12 dict dup begin /FontName /CorpusSymbols def",
                 "/FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 0 1000 1000] def",
                 "/Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for"]
        for s, code in sorted(self.codes.items(), key=lambda kv: kv[1]):
            lines.append("Encoding %d /g%d put" % (code, code))
        lines.append("/CharProcs %d dict def" % (len(self.codes) + 1))
        lines.append("CharProcs /.notdef { } put")
        for s, code in sorted(self.codes.items(), key=lambda kv: kv[1]):
            path = []
            for polygon in shapes.get(s, []):
                for i, (x, y) in enumerate(polygon):
                    path.append("%d %d %s" % (round(x * 1000), round(y * 1000), "moveto" if i == 0 else "lineto"))
                path.append("closepath")
            lines.append("CharProcs /g%d { %s fill } put" % (code, " ".join(path)))
        lines += ["/BuildGlyph { 1000 0 0 0 1000 1000 setcachedevice exch /CharProcs get exch",
                  "  2 copy known not { pop /.notdef } if get exec } bind def",
                  "/BuildChar { 1 index /Encoding get exch get 1 index /BuildGlyph get exec } bind def",
                  "end definefont pop"]
        return "\n".join(lines)

    def _type42(self):
        ttf = TTFontFile(self.plan["fonts"]["sym"])
        data = ttf._ttf_data
        # The sfnts strings break where tables start (offsets are multiples
        # of four, so every string has an even length, as Type 42 wants), and
        # inside the glyph table at glyph boundaries, each under 65,535 bytes.
        cuts = {0, len(data)}
        for tag, entry in ttf.table.items():
            start = entry["offset"]
            cuts.add(start)
            if tag == "glyf":
                last = start
                for pos in ttf.glyphPos:
                    if start + pos - last > 60000 and pos % 2 == 0:
                        cuts.add(start + pos)
                        last = start + pos
        # The table directory and every table start on the cuts; pieces that
        # are still too long (never in practice) would break the font.
        points = sorted(cuts)
        pieces = [data[a:b] for a, b in zip(points, points[1:]) if b > a]
        sfnts = "\n".join("<" + piece.hex() + ">" for piece in pieces)
        upm = ttf.unitsPerEm
        lines = ["/CorpusSymbols 12 dict dup begin /FontName /CorpusSymbols def",
                 "/FontType 42 def /FontMatrix [1 0 0 1 0 0] def /PaintType 0 def",
                 "/FontBBox [%s] def" % " ".join("%.3f" % (v / upm) for v in ttf.bbox),
                 "/Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for"]
        for s, code in sorted(self.codes.items(), key=lambda kv: kv[1]):
            lines.append("Encoding %d /g%d put" % (code, code))
        lines.append("/CharStrings %d dict dup begin /.notdef 0 def" % (len(self.codes) + 1))
        for s, code in sorted(self.codes.items(), key=lambda kv: kv[1]):
            lines.append("/g%d %d def" % (code, ttf.charToGlyph.get(ord(s[0]), 0)))
        lines.append("end def")
        lines.append("/sfnts [\n" + sfnts + "\n] def")
        lines.append("end definefont pop")
        return "\n".join(lines)


def _image(op, page_h):
    """A picture drawn with colorimage from inline hexadecimal data."""
    from PIL import Image
    picture = Image.open(op[5]).convert("RGB")
    pw, ph = picture.size
    data = picture.tobytes().hex()
    rows = "\n".join(data[i:i + 120] for i in range(0, len(data), 120))
    return ("gsave %.3f %.3f translate %.3f %.3f scale %d %d 8 [%d 0 0 -%d 0 %d] "
            "currentfile /ASCIIHexDecode filter false 3 colorimage\n%s>\ngrestore"
            % (op[1], page_h - op[2] - op[4], op[3], op[4], pw, ph, pw, ph, ph, rows))


def write_postscript(plan, ps_path):
    symbols = _Symbols(plan)
    out = ["%!PS-Adobe-3.0", "%%Creator: velmorin corpus (PostScript)", "%%Pages: %d" % len(plan["pages"]),
           "%%EndComments", "%%BeginProlog",
           "/reencode { findfont dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall",
           "  /Encoding ISOLatin1Encoding def currentdict end definefont pop } bind def",
           "/CorpusBody /Helvetica reencode /CorpusBold /Helvetica-Bold reencode",
           symbols.definition(),
           # x y size font (text) align -> shows the text at the baseline.
           "/T { /al exch def /tx exch def findfont exch scalefont setfont moveto",
           "  al 1 eq { tx stringwidth pop 2 div neg 0 rmoveto } if",
           "  al 2 eq { tx stringwidth pop neg 0 rmoveto } if tx show } bind def",
           "/L { setlinewidth moveto lineto stroke } bind def",
           "/R { rectfill } bind def",
           "%%EndProlog"]
    fonts = {"sym": "/CorpusSymbols", "body": "/CorpusBody", "bold": "/CorpusBold"}
    aligns = {"l": 0, "c": 1, "r": 2}
    for n, page in enumerate(plan["pages"]):
        w, h = page["w"], page["h"]
        turned = page.get("rotate", 0) == 90
        out.append("%%%%Page: %d %d" % (n + 1, n + 1))
        out.append("<< /PageSize [%.2f %.2f] >> setpagedevice" % ((h, w) if turned else (w, h)))
        out.append("gsave 0 setlinecap")
        if turned:
            # A page shown turned by 90 degrees is drawn on an upright sheet:
            # the /Rotate entry is set afterwards.
            out.append("%.3f 0 translate 90 rotate" % h)
        current = None
        for op in page["ops"]:
            kind = op[0]
            colour = {"rect": 5, "line": 6, "text": 6, "disc": 4}.get(kind)
            if colour is not None and op[colour] != current:
                current = op[colour]
                out.append(_rgb(current) + " setrgbcolor")
            if kind == "rect":
                out.append("%.3f %.3f %.3f %.3f R" % (op[1], h - op[2] - op[4], op[3], op[4]))
            elif kind == "line":
                out.append("%.3f %.3f %.3f %.3f %.3f L" % (op[3], h - op[4], op[1], h - op[2], op[5]))
            elif kind == "text":
                if op[4] == "sym":
                    text = _ps_string(bytes([symbols.code(op[7])]))
                else:
                    text = _ps_string(op[7].encode("latin-1", "replace"))
                out.append("%.3f %.3f %.3f %s %s %d T" % (op[1], h - op[2], op[3], fonts[op[4]], text, aligns[op[5]]))
            elif kind == "disc":
                out.append("newpath %.3f %.3f %.3f 0 360 arc gsave fill grestore" % (op[1], h - op[2], op[3]))
                if op[5]:
                    out.append("gsave %s setrgbcolor 0.4 setlinewidth stroke grestore" % _rgb(op[5]))
                out.append("newpath")
            elif kind == "image":
                out.append(_image(op, h))
        out.append("grestore showpage")
    out.append("%%EOF")
    with open(ps_path, "w", encoding="latin-1") as f:
        f.write("\n".join(out) + "\n")


def draw(plan, out_path, ps_path):
    write_postscript(plan, ps_path)
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                    "-dAutoRotatePages=/None", "-dOmitInfoDate", "-dOmitID", "-dOmitXMP", "-sOutputFile=" + out_path, ps_path],
                   check=True, stdout=subprocess.DEVNULL)
