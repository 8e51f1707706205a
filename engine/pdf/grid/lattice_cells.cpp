#include "engine/pdf/grid/lattice_cells.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "engine/pdf/grid/grid_numbers.h"

namespace velmorin::pdf {

std::size_t count_glyphs_in_lattice(const PageLattice& lattice, const std::vector<PageGlyph>& glyphs) {
  return static_cast<std::size_t>(std::count_if(glyphs.begin(), glyphs.end(), [&](const PageGlyph& glyph) {
    return lattice_cell_of_point(lattice, glyph.x, glyph.y).has_value();
  }));
}

namespace {

// 5 bits a channel, red highest.
std::uint32_t colour_key(const PageGlyph& glyph) {
  return 1024 * colour_level(glyph.r) + 32 * colour_level(glyph.g) + colour_level(glyph.b);
}

}  // namespace

float score_page_grid(const std::vector<PageGlyph>& glyphs, const PageLattice& lattice) {
  if (lattice.cols < 4 || lattice.rows < 4) return 0;
  // Only the counts of distinct cells, code points and colours are read.
  // Cells are marked on a map of the lattice when it is no larger than the
  // glyphs warrant, else sorted once at the end; code points and colours are
  // counted on tables, each touched only when the value changes (they come in
  // runs).
  const std::uint64_t lattice_cells = std::uint64_t{lattice.cols} * lattice.rows;
  const bool mark = lattice_cells <= 64 * std::uint64_t{glyphs.size()} + 4096;
  std::vector<std::uint8_t> marked(mark ? lattice_cells : 0);
  std::size_t distinct_cells = 0;
  std::vector<std::uint64_t> cells;  // the cells not marked
  if (!mark) cells.reserve(glyphs.size());
  CodePointCount code_points;
  std::vector<bool> colour_seen(std::size_t{1} << 15, false);  // colour keys are 15 bits
  std::size_t colours = 0;
  std::optional<std::pair<char32_t, std::uint32_t>> last;
  const PageGlyph* last_glyph = nullptr;  // the glyph `last` was read from
  for (const PageGlyph& glyph : glyphs) {
    const auto cell = lattice_cell_of_point(lattice, glyph.x, glyph.y);
    if (!cell) continue;
    const auto col = static_cast<std::uint32_t>(cell->col), row = static_cast<std::uint32_t>(cell->row);
    if (mark && col < lattice.cols && row < lattice.rows) {
      std::uint8_t& seen_cell = marked[std::uint64_t{row} * lattice.cols + col];
      distinct_cells += seen_cell == 0;
      seen_cell = 1;
    } else {
      cells.push_back((std::uint64_t{col} << 32) | row);
    }
    // The same code point and fill as the glyph before gives the same key,
    // without quantising the colour again.
    if (last_glyph != nullptr && glyph.code_point == last_glyph->code_point && glyph.r == last_glyph->r &&
        glyph.g == last_glyph->g && glyph.b == last_glyph->b) {
      continue;
    }
    last_glyph = &glyph;
    const std::pair<char32_t, std::uint32_t> seen{glyph.code_point, colour_key(glyph)};
    if (last == seen) continue;
    last = seen;
    code_points.add(static_cast<std::uint32_t>(seen.first));
    colours += !colour_seen[seen.second];
    colour_seen[seen.second] = true;
  }
  std::sort(cells.begin(), cells.end());
  distinct_cells += static_cast<std::size_t>(std::unique(cells.begin(), cells.end()) - cells.begin());
  if (distinct_cells == 0) return 0;
  const double fill = static_cast<double>(distinct_cells) / (static_cast<double>(lattice.cols) * lattice.rows);
  const double fill_factor = fill < 0.12 ? fill / 0.12 : (fill > 0.95 ? 0.5 : 1.0);
  const double colour_variety = std::clamp((static_cast<double>(colours) - 1) / 4, 0.0, 1.0);
  const double symbol_variety = std::clamp((static_cast<double>(code_points.size()) - 1) / 3, 0.0, 1.0);
  return static_cast<float>(fill_factor * std::max(colour_variety, symbol_variety));
}

}  // namespace velmorin::pdf
