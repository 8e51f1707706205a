#pragma once
// What the duplicate-page and same-sheet rules read of a chart page's marks
// (see drop_duplicate_chart_pages, detect_same_sheet_pages), built glyph by
// glyph so that page analysis can make them on the walk it takes over the
// cells.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/colour.h"
#include "engine/core/numeric.h"
#include "engine/pdf/content/content_records.h"
#include "engine/pdf/content/glyph_classes.h"
#include "engine/pdf/document/page_scan.h"

namespace velmorin::pdf {

// The colour bytes of a glyph's fill, red lowest.
inline std::uint32_t colour24(const PageGlyph& glyph) {
  return std::uint32_t{channel_to_byte(glyph.r())} | (std::uint32_t{channel_to_byte(glyph.g())} << 8) |
         (std::uint32_t{channel_to_byte(glyph.b())} << 16);
}

// A hash of a mark (column, row, code point, colour) for the summary's sum.
// Equal summaries only send two pages to the full comparison of their
// signatures, so the hash has to spread marks well, not to be strong: one
// multiply and a fold on each half of the mark.
inline std::uint64_t mark_hash(std::uint32_t col, std::uint32_t row, std::uint32_t code_point, std::uint32_t colour) {
  std::uint64_t x = ((std::uint64_t{col} << 32 | row) * 0x9E37'79B9'7F4A'7C15ull) ^
                    ((std::uint64_t{code_point} << 24 | colour) * 0xBF58'476D'1CE4'E5B9ull);
  x ^= x >> 31;
  x *= 0x94D0'49BB'1331'11EBull;
  return x ^ (x >> 29);
}

// Add every glyph that has a signature cell, in glyph order, with its
// column and row from the top; summary() then tells whether every mark lies
// in a cell of its own (exact) and, if so, the marks' count and hash sum.
// A page whose cells do not fit a table, or with a mark outside the
// lattice's columns and rows or in a crowded cell, is not exact; glyphs
// added after that are not looked at.
class CellSignatureTally {
 public:
  CellSignatureTally(const PageLattice& lattice, std::size_t glyph_count) : m_cols(lattice.cols), m_rows(lattice.rows) {
    const std::uint64_t cells = std::uint64_t{lattice.cols} * lattice.rows;
    m_open = cells <= 64 * std::uint64_t{glyph_count} + 4096;
    if (m_open) m_taken.assign(cells, 0);
  }

  // Inline: every glyph of a chart page passes through it.
  void add(const PageGlyph& glyph, std::uint32_t col, std::uint32_t row) {
    if (!m_open) return;
    if (col >= m_cols || row >= m_rows) return close();
    std::uint8_t& cell = m_taken[std::uint64_t{col} * m_rows + row];
    if (cell != 0) return close();
    cell = 1;
    const auto code_point = static_cast<std::uint32_t>(glyph.code_point);
    if (m_summary.marks == 0) m_first = code_point;
    ++m_summary.marks;
    m_one_symbol = m_one_symbol && code_point == m_first;
    m_plain_sum += mark_hash(col, row, code_point, 0);
    // The marks hashed twice, with and without the colour: which of the two
    // the signature holds is known only at the end (a page of one symbol).
    if (m_one_symbol) m_coloured_sum += mark_hash(col, row, code_point, colour24(glyph));  // of no use once false
  }

  CellMarkSummary summary() const {
    CellMarkSummary out = m_summary;
    if (m_open) {
      out.hash_sum = m_one_symbol ? m_coloured_sum : m_plain_sum;
      out.exact = true;
    }
    return out;
  }

 private:
  void close() {
    m_open = false;
    m_taken = {};
  }

  std::uint32_t m_cols;
  std::uint32_t m_rows;
  bool m_open = false;
  std::vector<std::uint8_t> m_taken;
  CellMarkSummary m_summary;
  std::uint64_t m_plain_sum = 0, m_coloured_sum = 0;
  bool m_one_symbol = true;
  std::uint32_t m_first = 0;
};

// The count of a page's distinct symbol marks (a glyph with a lattice cell,
// at its page position rounded in units of pitch, with its code point) and
// of their code points, on a table over the marks' positions, one slot a
// position holding the first code point met there; a position's other code
// points (a symbol drawn over a box glyph) are listed aside, few as they
// are, and counted once each at the end. Add every glyph that has a cell of
// the lattice, in glyph order. A page whose positions span too large a box
// has no count here (count() empty): it is counted on its sorted marks
// instead. The positions round coordinates inside the lattice's edges, so
// the rounded edges bound them.
class SheetMarkTally {
 public:
  SheetMarkTally(const PageLattice& lattice, std::size_t glyph_count)
      : m_unit_x(std::max(lattice.pitch_x, 0.01f)), m_unit_y(std::max(lattice.pitch_y, 0.01f)) {
    m_low_x = round_i32(lattice.x0 / m_unit_x);
    m_high_x = round_i32(lattice.x1 / m_unit_x);
    m_low_y = round_i32(lattice.y0 / m_unit_y);
    m_high_y = round_i32(lattice.y1 / m_unit_y);
    if (!(m_low_x <= m_high_x && m_low_y <= m_high_y)) return;
    const auto span_x = static_cast<std::uint64_t>(m_high_x - m_low_x) + 1;
    m_span_y = static_cast<std::uint64_t>(m_high_y - m_low_y) + 1;
    const std::uint64_t limit = 4 * std::uint64_t{glyph_count} + 4096;
    if (span_x > limit || m_span_y > limit / span_x) return;
    m_slots.assign(span_x * m_span_y, kFree);
    m_open = true;
  }

  // Inline: every glyph of a chart page passes through it.
  void add(const PageGlyph& glyph) {
    if (!m_open) return;
    const std::int64_t x = round_i32(glyph.x / m_unit_x), y = round_i32(glyph.y / m_unit_y);
    if (x < m_low_x || x > m_high_x || y < m_low_y || y > m_high_y) return close();  // not expected; exact anyway
    const std::uint64_t at = static_cast<std::uint64_t>(x - m_low_x) * m_span_y + static_cast<std::uint64_t>(y - m_low_y);
    std::uint64_t& slot = m_slots[at];
    const auto code_point = static_cast<std::uint32_t>(glyph.code_point);
    if (slot == kFree) {
      slot = code_point;
      ++m_distinct;
      m_code_points.add(code_point);
    } else if (slot != code_point) {
      add_other(at, code_point);
    }
  }

  std::optional<SheetMarkCount> count() const {
    if (!m_open) return std::nullopt;
    if (m_others.empty()) return SheetMarkCount{m_distinct, m_code_points.size()};
    // Each other code point at a position is a mark of its own, once
    // however often it is drawn there; none is the slot's own.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> others = m_others;
    std::sort(others.begin(), others.end());
    others.erase(std::unique(others.begin(), others.end()), others.end());
    CodePointCount code_points = m_code_points;
    for (const auto& [at, code_point] : others) code_points.add(code_point);
    return SheetMarkCount{m_distinct + others.size(), code_points.size()};
  }

 private:
  static constexpr std::uint64_t kFree = ~std::uint64_t{0};

  void close() {
    m_open = false;
    m_slots = {};
    m_others = {};
  }
  // Out of line: rare, and add() stays small enough to inline.
  [[gnu::noinline]] void add_other(std::uint64_t at, std::uint32_t code_point) {
    m_others.emplace_back(at, code_point);
  }

  float m_unit_x;
  float m_unit_y;
  std::int64_t m_low_x = 0, m_high_x = 0, m_low_y = 0, m_high_y = 0;
  std::uint64_t m_span_y = 0;
  bool m_open = false;
  std::vector<std::uint64_t> m_slots;
  // (slot, code point) of the marks at a position after its first code
  // point, repeats included.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> m_others;
  std::uint64_t m_distinct = 0;
  CodePointCount m_code_points;
};

}  // namespace velmorin::pdf
