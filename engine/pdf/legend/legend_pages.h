#pragma once
// The legend read from whole pages when no legend region was marked: pages
// with a chart lattice are read outside it, other pages whole; the rows of
// all pages are merged into one list. Traces while VELMORIN_DEBUG_LEGEND is
// set.

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/import/import_deadline.h"
#include "engine/pdf/document/page_scan.h"
#include "engine/pdf/legend/legend_text.h"

namespace velmorin::pdf {

// A page's glyphs and filled rectangles that lie on its sheet, in page
// order; all of them when the page has no size.
struct SheetMaterial {
  GlyphRefs glyphs;
  RectRefs rects;
};
SheetMaterial sheet_material(const PageScan& page);

// The page's glyphs on its sheet (within a margin of the glyph's height, at
// least 1 pt, below and left of it), in page order; all of them when the
// page has no size.
GlyphRefs sheet_glyphs(const PageScan& page);

// Whether the cell quotients (x - x0) / pitch_x and (y - y0) / pitch_y of a
// point fall in a lattice cell: the column floor(col) 0 or more and the row
// floor(row) below the row count, each floor saturated to 32 bits and a NaN
// quotient taken as cell 0. It runs for every glyph of a chart page, so it
// does without the floors: floor(c) >= 0 exactly when c >= 0, and
// floor(r) < n exactly when r < n for a whole n (a row count past the 32-bit
// range is above every row).
inline bool cell_quotients_in_lattice(const PageLattice& lattice, float col, float row) {
  const bool col_ok = std::isnan(col) || col >= 0.0f;
  const bool row_ok = std::isnan(row) ? lattice.rows > 0
                                      : lattice.rows > static_cast<std::uint32_t>(INT32_MAX) ||
                                            static_cast<double>(row) < static_cast<double>(lattice.rows);
  return col_ok && row_ok;
}

// The glyphs sorted top to bottom and cut into legend lines: a glyph joins
// the line when its y lies within 3 pt of the line's first glyph.
std::vector<GlyphRefs> legend_lines(GlyphRefs glyphs);

// The legend rows of every page, merged: a later page's row replaces an
// earlier one of the same symbol and colour (rows without a symbol: the same
// number key, or the same colour when both have no number). Once `deadline`
// has passed the scan stops with the rows merged so far.
std::vector<LegendRow> scan_legend_pages(std::span<const PageScan> pages,
                                         const ImportDeadline& deadline = ImportDeadline{});

// The legend rows of a chart page, read from the glyphs outside its lattice.
std::vector<LegendRow> read_gridded_legend_page(const GlyphRefs& glyphs, const PageLattice& lattice,
                                                const RectRefs& rects,
                                                const ImportDeadline& deadline = ImportDeadline{});

// The legend rows of a page without a chart grid, read from all its glyphs.
std::vector<LegendRow> read_nogrid_legend_page(const GlyphRefs& glyphs, const RectRefs& rects,
                                               const ImportDeadline& deadline = ImportDeadline{});

// How many legend rows a page without a chart grid holds, as page analysis
// counts them to tell legend pages.
std::uint32_t count_nogrid_legend_rows(std::span<const PageGlyph> glyphs, const std::vector<FilledRect>& rects);

}  // namespace velmorin::pdf
