#pragma once
// The one rule by which the grid module decides which lattice cell holds a
// point, the counts built on it, and the grid confidence of a page.

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/core/colour.h"
#include "engine/core/numeric.h"
#include "engine/pdf/content/content_records.h"
#include "engine/pdf/content/glyph_classes.h"
#include "engine/pdf/document/page_scan.h"

namespace velmorin::pdf {

// Whether two cell pitches agree within 8% of the larger magnitude (a
// non-number gives way to the other value; both 0 agree).
bool pitches_agree(float a, float b);

// round(31 x c) of a channel limited to 0..1 (a non-number gives 0): the
// level a cell's colour is keyed by.
inline std::uint32_t colour_level(float channel) { return channel_round(channel, 31.0f); }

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

// lattice_cell_of_point for the many points of one pass over one lattice,
// with the tests that depend on the lattice alone made once. On a lattice of
// positive pitches spanning fewer than 2^30 of them, a point inside gives
// quotients from 0 to that span (subtraction and division round
// monotonically), whose floor is their truncation; any other lattice takes
// the general rule.
class LatticeCellFinder {
 public:
  explicit LatticeCellFinder(const PageLattice& lattice)
      : m_lattice(lattice),
        m_simple(lattice.cols > 0 && lattice.rows > 0 && lattice.pitch_x > 0.0f && lattice.pitch_y > 0.0f &&
                 (lattice.x1 - lattice.x0) / lattice.pitch_x < 1073741824.0f &&
                 (lattice.y1 - lattice.y0) / lattice.pitch_y < 1073741824.0f) {}

  // Whether every cell given lies in the lattice's columns and rows: on a
  // lattice of positive pitches a point inside gives quotients of 0 and up,
  // so no row past the last; another lattice may name one.
  bool cells_inside() const { return m_simple; }

  std::optional<LatticeCell> operator()(float x, float y) const {
    if (!m_simple) return general(x, y);
    const PageLattice& l = m_lattice;
    if (!(x >= l.x0 && x <= l.x1 && y >= l.y0 && y <= l.y1)) return std::nullopt;
    const std::int64_t col = static_cast<std::int32_t>((x - l.x0) / l.pitch_x);
    const std::int64_t r = static_cast<std::int32_t>((y - l.y0) / l.pitch_y);
    const std::int64_t row = static_cast<std::int64_t>(l.rows) - 1 - r;
    if (row < 0) return std::nullopt;
    const std::int64_t last_col = static_cast<std::int64_t>(l.cols) - 1;
    return LatticeCell{static_cast<std::int32_t>(std::min(col, last_col)), static_cast<std::int32_t>(row)};
  }

 private:
  // lattice_cell_of_point, out of line so that the rule above inlines.
  std::optional<LatticeCell> general(float x, float y) const;

  PageLattice m_lattice;
  bool m_simple;
};

// Whether two lattices are equal bit for bit: two that differ only in the
// sign of a zero or hold the same non-number can place points differently
// (or not), so == is not the test for reusing what one of them gave.
bool same_lattice_bits(const PageLattice& a, const PageLattice& b);

// The glyphs of any code point that have a cell of the lattice.
std::size_t count_glyphs_in_lattice(const PageLattice& lattice, std::span<const PageGlyph> glyphs);

// How much the lattice looks like a filled-in stitch chart, 0..1: the share
// of occupied cells times the variety of the glyphs' colours or symbols.
// Lattices under 4 x 4 score 0.
float score_page_grid(std::span<const PageGlyph> glyphs, const PageLattice& lattice);

// score_page_grid for a caller that walks the page's glyphs itself: add
// every glyph that has a cell of the lattice, in glyph order, with that
// cell; score() then gives what score_page_grid gives. Only the counts of
// distinct cells, code points and colours are kept; code points and colours
// are counted on tables, each touched only when the value changes (they come
// in runs).
class GridScoreTally {
 public:
  GridScoreTally(const PageLattice& lattice, std::size_t glyph_count);
  // Inline: every glyph of a scored page passes through it.
  void add(const PageGlyph& glyph, LatticeCell cell) {
    if (!m_scored) return;
    const auto col = static_cast<std::uint32_t>(cell.col), row = static_cast<std::uint32_t>(cell.row);
    if (m_mark && col < m_lattice.cols && row < m_lattice.rows) {
      std::uint8_t& seen_cell = m_marked[std::uint64_t{row} * m_lattice.cols + col];
      m_distinct_cells += seen_cell == 0;
      seen_cell = 1;
    } else {
      m_cells.push_back((std::uint64_t{col} << 32) | row);
    }
    // The same code point and fill as the glyph before gives the same key,
    // without quantising the colour again; the same look has the same fill.
    if (m_have_last_glyph && glyph.code_point == m_last_code_point &&
        (glyph.style.number() == m_last_style ||
         (glyph.r() == m_last_r && glyph.g() == m_last_g && glyph.b() == m_last_b))) {
      return;
    }
    add_symbol(glyph);
  }
  float score();

 private:
  void add_symbol(const PageGlyph& glyph);

  PageLattice m_lattice;
  bool m_scored = false;  // lattices under 4 x 4 score 0
  bool m_mark = false;
  std::vector<std::uint8_t> m_marked;
  std::size_t m_distinct_cells = 0;   // on m_marked
  std::vector<std::uint64_t> m_cells;  // the cells not marked
  CodePointCount m_code_points;
  std::vector<bool> m_colour_seen;
  std::size_t m_colours = 0;
  std::optional<std::pair<char32_t, std::uint32_t>> m_last;
  // The glyph `m_last` was read from.
  bool m_have_last_glyph = false;
  char32_t m_last_code_point = 0;
  float m_last_r = 0, m_last_g = 0, m_last_b = 0;
  std::uint32_t m_last_style = 0;  // the GlyphStyle number of that glyph
};

}  // namespace velmorin::pdf
