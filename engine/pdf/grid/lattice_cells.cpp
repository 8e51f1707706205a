/*
 * Places glyphs in lattice cells and rates how chart-like the result is. score_page_grid finds
 * each glyph's cell and feeds both to a GridScoreTally, which gathers distinct cells, code points
 * and colours; score() then combines them once the last glyph is in. A caller with its own glyph
 * loop can drive the tally directly in the same order.
 */
#include "engine/pdf/grid/lattice_cells.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "engine/core/colour.h"
#include "engine/pdf/content/content_records.h"

namespace velmorin::pdf {

bool pitches_agree(float a, float b) {
  const float m = std::isnan(a) ? std::fabs(b) : (std::isnan(b) ? std::fabs(a) : std::max(std::fabs(a), std::fabs(b)));
  if (m == 0) return true;
  // Dividing by the larger magnitude makes the test symmetric: 10 and 10.8 agree (0.074), 10 and
  // 11 do not (0.091).
  return std::fabs(a - b) / m <= 0.08f;  // a non-number quotient fails
}

std::optional<LatticeCell> LatticeCellFinder::general(float x, float y) const {
  return lattice_cell_of_point(m_lattice, x, y);
}

bool same_lattice_bits(const PageLattice& a, const PageLattice& b) {
  const auto same = [](float x, float y) { return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y); };
  return same(a.x0, b.x0) && same(a.y0, b.y0) && same(a.x1, b.x1) && same(a.y1, b.y1) && same(a.pitch_x, b.pitch_x) &&
         same(a.pitch_y, b.pitch_y) && a.cols == b.cols && a.rows == b.rows;
}

std::size_t count_glyphs_in_lattice(const PageLattice& lattice, std::span<const PageGlyph> glyphs) {
  const LatticeCellFinder cell_of(lattice);
  return static_cast<std::size_t>(std::count_if(glyphs.begin(), glyphs.end(), [&](const PageGlyph& glyph) {
    return cell_of(glyph.x, glyph.y).has_value();
  }));
}

namespace {

// 5 bits a channel, red highest.
std::uint32_t colour_key(const PageGlyph& glyph) {
  // Levels run from 0 to 31, so the fields never overlap and the largest key is 31744 + 992 + 31 =
  // 32767, the last index of m_colour_seen.
  return 1024 * colour_level(glyph.r()) + 32 * colour_level(glyph.g()) + colour_level(glyph.b());
}

}  // namespace

GridScoreTally::GridScoreTally(const PageLattice& lattice, std::size_t glyph_count)
    : m_lattice(lattice), m_scored(lattice.cols >= 4 && lattice.rows >= 4) {
  if (!m_scored) return;
  // Cells are marked on a map of the lattice when it is no larger than the
  // glyphs warrant, else sorted once at the end.
  const std::uint64_t lattice_cells = std::uint64_t{lattice.cols} * lattice.rows;
  // For 100 glyphs the limit is 10496 cells: a 100 x 100 lattice gets a map, a 200 x 200 one a
  // list. This bounds the memory a huge lattice with few glyphs can claim.
  m_mark = lattice_cells <= 64 * std::uint64_t{glyph_count} + 4096;
  if (m_mark) {
    m_marked.assign(lattice_cells, 0);
  } else {
    m_cells.reserve(glyph_count);
  }
  m_colour_seen.assign(std::size_t{1} << 15, false);  // colour keys are 15 bits
}

void GridScoreTally::add_symbol(const PageGlyph& glyph) {
  // The raw look is stored before the key is compared, so add() can skip the next glyph even when
  // this one brought no new key.
  m_have_last_glyph = true;
  m_last_code_point = glyph.code_point;
  m_last_r = glyph.r();
  m_last_g = glyph.g();
  m_last_b = glyph.b();
  m_last_style = glyph.style.number();
  const std::pair<char32_t, std::uint32_t> seen{glyph.code_point, colour_key(glyph)};
  // Slightly different fills can round to the same levels; such a glyph is already counted.
  if (m_last == seen) return;
  m_last = seen;
  m_code_points.add(static_cast<std::uint32_t>(seen.first));
  m_colours += !m_colour_seen[seen.second];
  m_colour_seen[seen.second] = true;
}

float GridScoreTally::score() {
  if (!m_scored) return 0;
  // std::unique drops only neighbouring duplicates, hence the sort. Listed cells add to the marked
  // ones without overlap, because a cell goes to the map or to the list by the same test each
  // time.
  std::sort(m_cells.begin(), m_cells.end());
  const std::size_t distinct_cells =
      m_distinct_cells + static_cast<std::size_t>(std::unique(m_cells.begin(), m_cells.end()) - m_cells.begin());
  // Makes score() a closing call: a second one would no longer count the listed cells.
  m_cells.clear();
  if (distinct_cells == 0) return 0;
  const double fill =
      static_cast<double>(distinct_cells) / (static_cast<double>(m_lattice.cols) * m_lattice.rows);
  // Sparse lattices are scaled down in proportion (a fill of 0.06 gives 0.5), and nearly full ones
  // are halved.
  const double fill_factor = fill < 0.12 ? fill / 0.12 : (fill > 0.95 ? 0.5 : 1.0);
  const double colour_variety = std::clamp((static_cast<double>(m_colours) - 1) / 4, 0.0, 1.0);
  const double symbol_variety = std::clamp((static_cast<double>(m_code_points.size()) - 1) / 3, 0.0, 1.0);
  // The better variety counts: 3 colours give 0.5 and 3 symbols 0.67, so at fill 0.06 the score is
  // about 0.33. A single symbol in a single colour scores 0.
  return static_cast<float>(fill_factor * std::max(colour_variety, symbol_variety));
}

float score_page_grid(std::span<const PageGlyph> glyphs, const PageLattice& lattice) {
  if (lattice.cols < 4 || lattice.rows < 4) return 0;
  GridScoreTally tally(lattice, glyphs.size());
  const LatticeCellFinder cell_of(lattice);
  for (const PageGlyph& glyph : glyphs)
    if (const auto cell = cell_of(glyph.x, glyph.y)) tally.add(glyph, *cell);
  return tally.score();
}

}  // namespace velmorin::pdf
