#include "engine/pdf/grid/cell_fills.h"

#include <cmath>
#include <set>

#include "engine/pdf/grid/grid_numbers.h"

namespace velmorin::pdf {

namespace {

constexpr float kSquareTolerance = 0.3f;
constexpr float kWhiteLevel = 0.95f;

bool is_cell_square(const FilledRect& rect, const PageLattice& lattice) {
  return std::fabs(rect.width - lattice.pitch_x) <= kSquareTolerance * lattice.pitch_x &&
         std::fabs(rect.height - lattice.pitch_y) <= kSquareTolerance * lattice.pitch_y;
}

bool is_white(const FilledRect& rect) { return rect.r > kWhiteLevel && rect.g > kWhiteLevel && rect.b > kWhiteLevel; }

}  // namespace

CellColourMap cell_fill_colours(const PageScan& page) {
  CellColourMap colours;
  if (!page.lattice) return colours;
  const PageLattice& lattice = *page.lattice;
  CellColourMap whites;
  for (const FilledRect& rect : page.rects) {
    if (!is_cell_square(rect, lattice)) continue;
    const auto cell = lattice_cell_of_point(lattice, rect.x + rect.width / 2, rect.y + rect.height / 2);
    if (!cell) continue;
    (is_white(rect) ? whites : colours)[*cell] = CellColour{rect.r, rect.g, rect.b};  // the last square drawn wins
  }
  // A coloured square beats a white one in the same cell, whatever the order.
  for (const auto& [cell, colour] : colours) whites.erase(cell);
  if (whites.empty()) return colours;

  // White squares are thread colour only where the symbols mostly sit on
  // coloured squares; otherwise they are the paper behind the symbols.
  std::set<LatticeCell> counted;
  std::size_t on_colour = 0;
  std::size_t on_white = 0;
  for (const PageGlyph& glyph : page.glyphs) {
    if (!is_symbol_glyph(glyph)) continue;
    const auto cell = lattice_cell_of_point(lattice, glyph.x, glyph.y);
    if (!cell || !counted.insert(*cell).second) continue;
    if (colours.contains(*cell))
      ++on_colour;
    else if (whites.contains(*cell))
      ++on_white;
  }
  if (on_colour > 0 && on_colour >= on_white) colours.merge(whites);
  return colours;
}

}  // namespace velmorin::pdf
