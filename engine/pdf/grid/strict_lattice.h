#pragma once
// The strict lattice chain: one fitter for each way a chart is drawn (ruled
// lines, symbols placed cell by cell, filled squares), a gate of plausible
// chart cells, and three refining stages.

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/pdf/document/page_scan.h"

namespace velmorin::pdf {

// The lattice of the regular ruled lines, or of the long ones alone when
// those cover more than twice the area.
std::optional<PageLattice> fit_rule_lattice(const std::vector<LineSegment>& segments);

// The lattice of glyph positions placed at regular steps (100 glyphs or more).
std::optional<PageLattice> fit_glyph_lattice(std::span<const PageGlyph> glyphs);

// The glyph lattice with the most cells over the halves and quarters of the
// glyphs' box.
std::optional<PageLattice> fit_glyph_lattice_in_parts(std::span<const PageGlyph> glyphs);

// The lattice of the most common size of filled rectangle (50 or more).
std::optional<PageLattice> fit_rect_lattice(const std::vector<FilledRect>& rects);

// Pitch 1.9..30 both ways, 2 x 2 cells or more, aspect at most 1.3, and,
// given a sheet size, overlapping the sheet.
struct SheetSize {
  float width = 0;
  float height = 0;
};
bool passes_strict_gate(const PageLattice& lattice, std::optional<SheetSize> sheet);

// Replaces a lattice coarser than the spacing of the page's most frequent
// symbol by one fitted to that symbol's positions; else the input.
PageLattice refine_lattice_pitch(const PageLattice& lattice, std::span<const PageGlyph> glyphs);

// Removes edge columns and rows holding only number labels (a fifth of the
// lattice a side at most). A digit or punctuation glyph whose font, size and
// code point also stands in a cell whose row and column hold other symbols is a
// chart symbol, not a label.
PageLattice trim_label_margins(const PageLattice& lattice, std::span<const PageGlyph> glyphs);

// Whether a side of the lattice lies more than a pitch beyond the sheet (of
// a size, the lattice of positive pitches): the only lattice
// clamp_lattice_to_page changes.
bool lattice_reaches_off_page(const PageLattice& lattice, SheetSize sheet);

// Removes empty columns and rows lying more than a pitch beyond the sheet;
// none when that would remove every column or row.
std::optional<PageLattice> clamp_lattice_to_page(const PageLattice& lattice, SheetSize sheet,
                                                 const std::vector<std::pair<float, float>>& points);

// The upper median of the consecutive differences of an ascending list; 0
// for fewer than two values.
float median_gap(const std::vector<float>& ascending);

}  // namespace velmorin::pdf
