#!/usr/bin/env python3
"""Generates the constant thread tables of the engine from the CSV files in
data/threads/.

Writes engine/core/palette_data.cpp (the thirty built-in thread palettes) and
engine/core/cross_reference_data.cpp (the four DMC cross-reference tables).
With --check it writes nothing and fails when a committed file differs from
what the data would generate.

Inputs (all under data/threads/):
  palettes.csv               palette order, name, kind, row count, source file
  palette_codes.txt          every palette's codes in entry order
  <brand>.csv                brand colour cards (code,name,hex); an empty cell
                             means no source had the value
  chosen.csv                 values for the cells no colour card covers, with
                             the basis of each; replace rows here when better
                             data arrives
  fixed_rows.csv             rows whose values are fixed; they win over every
                             source
  cross_reference_keys.txt   the DMC keys of each cross-reference table
  dmc_to_anchor.csv, dmc_to_sullivans.csv, dmc_hand_dyed.csv,
  dmc_cross_reference.csv    the cross-reference tables
  chosen_cross_reference.csv cells chosen where no source gives one value
  fixed_cross_reference.csv  cross-reference cells whose values are fixed
"""

import argparse
import csv
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DATA = ROOT / "data" / "threads"
PALETTE_OUT = ROOT / "engine" / "core" / "palette_data.cpp"
XREF_OUT = ROOT / "engine" / "core" / "cross_reference_data.cpp"

HEX_RE = re.compile(r"^[0-9A-F]{6}$")
XREF_COLUMNS = ["anchor", "cosmo", "j_p_coats", "sullivans", "finca", "madeira",
                "appletons", "kreinik", "lucas"]
HAND_DYED_COLUMNS = ["weeks_dye_works", "gentle_art", "classic_colorworks"]


class DataError(Exception):
    pass


def read_csv(name):
    with open(DATA / name, encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f))


def read_code_lists(name):
    lists = {}
    for line in (DATA / name).read_text(encoding="utf-8").splitlines():
        if not line or line.startswith("#"):
            continue
        title, codes = line.split(": ", 1)
        lists[title] = codes.split(", ")
    return lists


def ascii_lower(text):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def cpp_string(text):
    out = text.replace("\\", "\\\\").replace('"', '\\"')
    if any(ord(c) < 0x20 for c in out):
        raise DataError(f"control character in {text!r}")
    return f'"{out}"'


def build_palettes():
    """Returns [(name, kind, [(code, name, hex)])] and the chosen-cell count per palette."""
    table = read_csv("palettes.csv")
    code_lists = read_code_lists("palette_codes.txt")
    chosen = {}
    for row in read_csv("chosen.csv"):
        key = (row["palette"], row["code"])
        if key in chosen:
            raise DataError(f"chosen.csv lists {key} twice")
        if not row["basis"]:
            raise DataError(f"chosen.csv row {key} has no basis")
        chosen[key] = row
    fixed = {}
    for row in read_csv("fixed_rows.csv"):
        fixed[(row["palette"], row["code"])] = row

    palettes = []
    chosen_counts = {}
    used_chosen = set()
    used_fixed = set()
    for listing in table:
        name = listing["name"]
        codes = code_lists.get(name)
        if codes is None:
            raise DataError(f"no code list for palette {name}")
        if len(codes) != int(listing["rows"]):
            raise DataError(f"{name}: {len(codes)} codes, expected {listing['rows']}")
        source = {}
        if listing["file"]:
            rows = read_csv(listing["file"])
            if [r["code"] for r in rows] != codes:
                raise DataError(f"{listing['file']}: codes differ from the code list of {name}")
            source = {r["code"]: r for r in rows}
        entries = []
        count = 0
        for code in codes:
            cells = {"name": "", "hex": ""}
            if code in source:
                cells = {"name": source[code]["name"], "hex": source[code]["hex"]}
            key = (name, code)
            if key in fixed:
                used_fixed.add(key)
                cells = {"name": fixed[key]["name"], "hex": fixed[key]["hex"]}
            elif key in chosen:
                used_chosen.add(key)
                filled = False
                for cell in ("name", "hex"):
                    value = chosen[key][cell]
                    if not value:
                        continue
                    if cells[cell]:
                        raise DataError(f"chosen.csv sets {cell} of {key}, which a source already gives")
                    cells[cell] = value
                    filled = True
                if not filled:
                    raise DataError(f"chosen.csv row {key} fills nothing")
                count += 1
            if not cells["name"] or not cells["hex"]:
                raise DataError(f"{name} {code}: no {'name' if not cells['name'] else 'hex'}")
            if not HEX_RE.match(cells["hex"]):
                raise DataError(f"{name} {code}: bad hex {cells['hex']!r}")
            entries.append((code, cells["name"], cells["hex"]))
        if len(set(codes)) != len(codes):
            raise DataError(f"{name}: duplicate codes")
        if not entries:
            raise DataError(f"{name}: empty palette")
        kind = int(listing["kind"])
        if not 0 <= kind <= 255:
            raise DataError(f"{name}: kind out of range")
        palettes.append((name, kind, entries))
        chosen_counts[name] = count
    if len({ascii_lower(p[0]) for p in palettes}) != len(palettes):
        raise DataError("palette names are not distinct after lower-casing")
    for leftover in set(chosen) - used_chosen:
        raise DataError(f"chosen.csv row {leftover} matches no palette code (or is fixed)")
    for leftover in set(fixed) - used_fixed:
        raise DataError(f"fixed_rows.csv row {leftover} matches no palette code")
    return palettes, chosen_counts


def build_cross_reference():
    keys = read_code_lists("cross_reference_keys.txt")
    tables = {
        "anchor": ("dmc_to_anchor.csv", "Anchor table", ["anchor"]),
        "sullivans": ("dmc_to_sullivans.csv", "Sullivans table", ["sullivans"]),
        "hand_dyed": ("dmc_hand_dyed.csv", "Hand-dyed table", HAND_DYED_COLUMNS),
        "cross_reference": ("dmc_cross_reference.csv", "Cross-reference", XREF_COLUMNS),
    }
    result = {}
    for table, (file, title, columns) in tables.items():
        rows = read_csv(file)
        if [r["dmc"] for r in rows] != keys[title]:
            raise DataError(f"{file}: keys differ from the key list of the {title}")
        folded = [ascii_lower(r["dmc"]) for r in rows]
        if len(set(folded)) != len(folded):
            raise DataError(f"{file}: keys are not unique ignoring case")
        result[table] = {"columns": columns, "rows": [[r["dmc"]] + [r[c] for c in columns] for r in rows]}

    def cell_index(table, dmc, column):
        t = result[table]
        if column not in t["columns"]:
            raise DataError(f"{table} has no column {column}")
        for i, row in enumerate(t["rows"]):
            if row[0] == dmc:
                return i, 1 + t["columns"].index(column)
        raise DataError(f"{table} has no key {dmc}")

    chosen_counts = {}
    for row in read_csv("chosen_cross_reference.csv"):
        i, j = cell_index(row["table"], row["dmc"], row["column"])
        cells = result[row["table"]]["rows"][i]
        if cells[j]:
            raise DataError(f"chosen cell {row['table']} {row['dmc']} {row['column']} already has a value")
        if not row["value"] or not row["basis"]:
            raise DataError(f"chosen cell {row['table']} {row['dmc']} needs a value and a basis")
        cells[j] = row["value"]
        chosen_counts[row["table"]] = chosen_counts.get(row["table"], 0) + 1
    for row in read_csv("fixed_cross_reference.csv"):
        i, j = cell_index(row["table"], row["dmc"], row["column"])
        result[row["table"]]["rows"][i][j] = row["value"]
    return result, chosen_counts


HEADER = """\
// Generated by tools/gen_palettes.py from data/threads/; do not edit by hand.
"""

# A piece of text is named by a 24-bit offset and an 8-bit length (PackedText).
MAX_TEXT = 1 << 24
MAX_PIECE = 255
LINE_WIDTH = 96


class TextPool:
    """The text of a table's strings, laid out one after another; with
    `shared`, a string met again is named where it first went."""

    def __init__(self, shared):
        self.shared = shared
        self.pieces = []
        self.size = 0
        self.at = {}

    def add(self, text):
        if self.shared and text in self.at:
            return self.at[text]
        length = len(text.encode("utf-8"))
        if length > MAX_PIECE:
            raise DataError(f"{text!r} is longer than {MAX_PIECE} bytes")
        ref = (self.size, length)
        self.pieces.append(text)
        self.size += length
        if self.size >= MAX_TEXT:
            raise DataError("the generated text is too long for 24-bit offsets")
        if self.shared:
            self.at[text] = ref
        return ref

    def render(self, var):
        """The definition of `var` as adjacent string literals, a few pieces a line."""
        lines = []
        line = []
        width = 0
        for piece in self.pieces:
            if line and width + len(piece) > LINE_WIDTH:
                lines.append(cpp_string("".join(line)))
                line, width = [], 0
            line.append(piece)
            width += len(piece)
        if line or not lines:
            lines.append(cpp_string("".join(line)))
        return f"constinit const char {var}[] =\n" + "\n".join("    " + l for l in lines) + ";\n"


def packed(ref):
    return f"{{{ref[0]}, {ref[1]}}}"


def cpp_comment(text):
    return text.replace("\\", "/").replace("\n", " ")


def render_palettes(palettes):
    if len(palettes) != 30:
        raise DataError("expected thirty palettes")
    # Codes first, then colours, then names: a walk over the codes, the most
    # common one, reads the least text.
    pool = TextPool(shared=False)
    codes = [[pool.add(code) for code, _, _ in entries] for _, _, entries in palettes]
    hexes = [[pool.add(hexv) for _, _, hexv in entries] for _, _, entries in palettes]
    names = [[pool.add(ename) for _, ename, _ in entries] for _, _, entries in palettes]
    total = sum(len(entries) for _, _, entries in palettes)
    out = [HEADER, '#include "engine/core/palettes.h"\n\n', "namespace velmorin::detail {\n\n",
           pool.render("kThreadText"), "\n",
           f"constinit const PackedThread kPackedThreads[{total}] = {{\n"]
    for index, (name, kind, entries) in enumerate(palettes):
        out.append(f"    // {cpp_comment(name)}\n")
        for i, (code, _, _) in enumerate(entries):
            refs = ", ".join(packed(r) for r in (codes[index][i], names[index][i], hexes[index][i]))
            out.append(f"    {{{refs}}},  // {cpp_comment(code)}\n")
    out.append("};\n\n")
    out.append("constinit const ThreadPalette kThreadPaletteTable[kThreadPaletteCount] = {\n")
    first = 0
    for name, kind, entries in palettes:
        out.append(f"    {{{cpp_string(name)}, ThreadEntries::packed({first}, {len(entries)}), ThreadKind{{{kind}}}}},\n")
        first += len(entries)
    out.append("};\n\n}  // namespace velmorin::detail\n")
    return "".join(out)


def render_cross_reference(tables):
    names = {"anchor": ("DmcPairRow", "kDmcToAnchor"), "sullivans": ("DmcPairRow", "kDmcToSullivans"),
             "hand_dyed": ("DmcHandDyedRow", "kDmcHandDyed"),
             "cross_reference": ("DmcCrossReferenceRow", "kDmcCrossReference")}
    # The keys recur in every table and many cells are alike: each distinct
    # string is written once.
    pool = TextPool(shared=True)
    pool.add("")
    refs = {table: [[pool.add(cell) for cell in row] for row in tables[table]["rows"]] for table in names}
    out = [HEADER, '#include "engine/core/cross_reference_tables.h"\n\n',
           "namespace velmorin::detail {\n\n", pool.render("kCrossReferenceText")]
    for table, (row_type, var) in names.items():
        rows = tables[table]["rows"]
        out.append(f"\nconstinit const {row_type} {var}[{len(rows)}] = {{\n")
        for row, row_refs in zip(rows, refs[table]):
            key = packed(row_refs[0])
            cells = ", ".join(packed(r) for r in row_refs[1:])
            if table == "cross_reference":
                out.append(f"    {{{key}, {{{{{cells}}}}}}},  // {cpp_comment(row[0])}\n")
            else:
                out.append(f"    {{{key}, {cells}}},  // {cpp_comment(row[0])}\n")
        out.append("};\n")
    out.append("\n}  // namespace velmorin::detail\n")
    return "".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="fail when the committed output differs from the generated one")
    parser.add_argument("--counts", action="store_true",
                        help="print how many rows per table rest on chosen values")
    args = parser.parse_args()
    try:
        palettes, chosen = build_palettes()
        tables, xref_chosen = build_cross_reference()
    except DataError as e:
        print(f"gen_palettes: {e}", file=sys.stderr)
        return 1
    outputs = {PALETTE_OUT: render_palettes(palettes), XREF_OUT: render_cross_reference(tables)}
    if args.counts:
        for name, count in chosen.items():
            print(f"{name}: {count} of {len(next(p for p in palettes if p[0] == name)[2])}")
        for table, count in xref_chosen.items():
            print(f"cross-reference {table}: {count} chosen cells")
    stale = []
    for path, text in outputs.items():
        current = path.read_text(encoding="utf-8") if path.exists() else None
        if current == text:
            continue
        if args.check:
            stale.append(path)
        else:
            path.write_text(text, encoding="utf-8")
    if stale:
        for path in stale:
            print(f"gen_palettes: {path.relative_to(ROOT)} is out of date; run tools/gen_palettes.py",
                  file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
