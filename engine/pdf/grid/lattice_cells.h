#pragma once
// The one rule by which the grid module decides which lattice cell holds a
// point, the counts built on it, and the grid confidence of a page.

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/pdf/grid/grid_numbers.h"
#include "engine/pdf/pages/page_scan.h"

namespace velmorin::pdf {

// A cell of a lattice: column from the left, row from the top.
struct LatticeCell {
  std::int32_t col = 0;
  std::int32_t row = 0;

  auto operator<=>(const LatticeCell&) const = default;  // column first, then row
};

// The cell holding (x, y): a point on the right edge lies in the last column,
// one on the top edge in no cell. A point that is not a number, or a lattice
// without columns or rows, has no cell. Inline: every lattice pass calls it
// once per glyph.
inline std::optional<LatticeCell> lattice_cell_of_point(const PageLattice& lattice, float x, float y) {
  // Written as "not inside" so that a non-number, for which every
  // comparison is false, has no cell.
  if (!(x >= lattice.x0 && x <= lattice.x1 && y >= lattice.y0 && y <= lattice.y1)) return std::nullopt;
  if (lattice.cols == 0 || lattice.rows == 0) return std::nullopt;
  const std::int64_t col = floor_i32((x - lattice.x0) / lattice.pitch_x);
  const std::int64_t r = floor_i32((y - lattice.y0) / lattice.pitch_y);
  const std::int64_t row = static_cast<std::int64_t>(lattice.rows) - 1 - r;
  if (col < 0 || row < 0) return std::nullopt;
  const std::int64_t last_col = static_cast<std::int64_t>(lattice.cols) - 1;
  return LatticeCell{static_cast<std::int32_t>(std::min(col, last_col)), static_cast<std::int32_t>(row)};
}

// The glyphs of any code point that have a cell of the lattice.
std::size_t count_glyphs_in_lattice(const PageLattice& lattice, const std::vector<PageGlyph>& glyphs);

// How much the lattice looks like a filled-in stitch chart, 0..1: the share
// of occupied cells times the variety of the glyphs' colours or symbols.
// Lattices under 4 x 4 score 0.
float score_page_grid(const std::vector<PageGlyph>& glyphs, const PageLattice& lattice);

}  // namespace velmorin::pdf
