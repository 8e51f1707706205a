#include "engine/pdf/grid/cell_fills.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/pdf/content/content_records.h"
#include "engine/pdf/content/glyph_classes.h"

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

CellColourMap::CellColourMap(std::vector<Entry> entries) : m_entries(std::move(entries)) {
  if (m_entries.empty() || m_entries.front().first.col < 0 ||
      m_entries.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return;
  }
  const auto columns = static_cast<std::uint64_t>(m_entries.back().first.col) + 1;
  if (columns > 4 * std::uint64_t{m_entries.size()} + 4096) return;
  m_column_starts.assign(columns + 1, 0);
  // Counted by column, then summed into where each column begins.
  for (const Entry& entry : m_entries) ++m_column_starts[static_cast<std::size_t>(entry.first.col) + 1];
  for (std::size_t c = 1; c < m_column_starts.size(); ++c) m_column_starts[c] += m_column_starts[c - 1];
}

CellColourMap::const_iterator CellColourMap::find(LatticeCell cell) const {
  auto first = m_entries.begin();
  auto last = m_entries.end();
  if (!m_column_starts.empty()) {
    if (cell.col < 0 || static_cast<std::size_t>(cell.col) + 1 >= m_column_starts.size()) return m_entries.end();
    first = m_entries.begin() + m_column_starts[static_cast<std::size_t>(cell.col)];
    last = m_entries.begin() + m_column_starts[static_cast<std::size_t>(cell.col) + 1];
    if (first == last) return m_entries.end();
    // The column's rows are sorted and distinct: where they follow without
    // a gap, the row's place in the column is its distance from the first.
    const std::int64_t offset = std::int64_t{cell.row} - first->first.row;
    if (offset >= 0 && offset < last - first) {
      const auto at = first + offset;
      if (at->first.row == cell.row) return at;
    }
  }
  const auto it =
      std::lower_bound(first, last, cell, [](const Entry& entry, LatticeCell key) { return entry.first < key; });
  return it != last && it->first == cell ? it : m_entries.end();
}

const CellColour& CellColourMap::at(LatticeCell cell) const {
  const auto it = find(cell);
  if (it == end()) throw std::out_of_range("no colour for that cell");
  return it->second;
}

namespace {

// A cell and the index of its square in the page's rects.
using CellEntries = std::vector<std::pair<LatticeCell, std::uint32_t>>;
using CellEntry = CellEntries::value_type;

bool cell_before(const CellEntry& a, const CellEntry& b) { return a.first < b.first; }

// Sorts squares listed in drawing order by cell and keeps the last one drawn
// in each cell. Where every square lies in the lattice's columns and rows and
// the lattice is not much larger than the list, a table with a slot per cell
// (in the cells' order, column first) takes the last square of each instead
// of a sort: the same squares in the same order.
void keep_last_per_cell(CellEntries& entries, const PageLattice& lattice) {
  const std::uint64_t lattice_cells = std::uint64_t{lattice.cols} * lattice.rows;
  const bool inside = std::all_of(entries.begin(), entries.end(), [&](const CellEntry& entry) {
    return entry.first.col >= 0 && entry.first.row >= 0 && static_cast<std::uint32_t>(entry.first.col) < lattice.cols &&
           static_cast<std::uint32_t>(entry.first.row) < lattice.rows;
  });
  if (inside && entries.size() > 1 && lattice_cells <= 64 * std::uint64_t{entries.size()} + 4096 &&
      entries.size() < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    std::vector<std::int32_t> slots(lattice_cells, -1);
    std::size_t occupied = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const LatticeCell cell = entries[i].first;
      std::int32_t& slot = slots[std::uint64_t(cell.col) * lattice.rows + std::uint64_t(cell.row)];
      occupied += slot < 0;
      slot = static_cast<std::int32_t>(i);
    }
    // Written in place into a list of the cells' count.
    CellEntries kept(occupied);
    CellEntry* next = kept.data();
    for (const std::int32_t slot : slots) {
      if (slot >= 0) *next++ = entries[static_cast<std::size_t>(slot)];
    }
    entries = std::move(kept);
    return;
  }
  std::stable_sort(entries.begin(), entries.end(), cell_before);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].first == entries[i].first) continue;
    entries[kept++] = entries[i];
  }
  entries.resize(kept);
}

bool has_cell(const CellEntries& sorted, LatticeCell cell) {
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), cell,
                                   [](const CellEntry& entry, LatticeCell key) { return entry.first < key; });
  return it != sorted.end() && it->first == cell;
}

}  // namespace

std::vector<std::pair<LatticeCell, std::uint32_t>> cell_fill_squares(const PageScan& page) {
  if (!page.lattice || page.rects.size() > std::numeric_limits<std::uint32_t>::max()) return {};
  const PageLattice& lattice = *page.lattice;
  CellEntries colours;
  CellEntries whites;
  // Chart pages print mostly coloured squares: room for every rectangle.
  colours.reserve(page.rects.size());
  const LatticeCellFinder cell_of(lattice);
  for (std::size_t i = 0; i < page.rects.size(); ++i) {
    const FilledRect& rect = page.rects[i];
    if (!is_cell_square(rect, lattice)) continue;
    const auto cell = cell_of(rect.x + rect.width / 2, rect.y + rect.height / 2);
    if (!cell) continue;
    (is_white(rect) ? whites : colours).emplace_back(*cell, static_cast<std::uint32_t>(i));
  }
  keep_last_per_cell(colours, lattice);  // the last square drawn wins
  keep_last_per_cell(whites, lattice);
  // A coloured square beats a white one in the same cell, whatever the order.
  std::erase_if(whites, [&](const CellEntry& white) { return has_cell(colours, white.first); });
  if (whites.empty()) return colours;

  // White squares are thread colour only where the symbols mostly sit on
  // coloured squares; otherwise they are the paper behind the symbols.
  // Each cell that holds a symbol counts once.
  std::vector<LatticeCell> symbol_cells;
  for (const PageGlyph& glyph : page.glyphs) {
    if (!is_symbol_glyph(glyph)) continue;
    if (const auto cell = cell_of(glyph.x, glyph.y)) symbol_cells.push_back(*cell);
  }
  std::sort(symbol_cells.begin(), symbol_cells.end());
  symbol_cells.erase(std::unique(symbol_cells.begin(), symbol_cells.end()), symbol_cells.end());
  std::size_t on_colour = 0;
  std::size_t on_white = 0;
  for (const LatticeCell cell : symbol_cells) {
    if (has_cell(colours, cell))
      ++on_colour;
    else if (has_cell(whites, cell))
      ++on_white;
  }
  if (on_colour > 0 && on_colour >= on_white) {
    CellEntries both;
    both.reserve(colours.size() + whites.size());
    std::merge(colours.begin(), colours.end(), whites.begin(), whites.end(), std::back_inserter(both), cell_before);
    return both;
  }
  return colours;
}

CellColourMap cell_fill_colours(const PageScan& page) {
  const CellEntries squares = cell_fill_squares(page);
  std::vector<CellColourMap::Entry> entries;
  entries.reserve(squares.size());
  for (const auto& [cell, index] : squares) {
    const FilledRect& rect = page.rects[index];
    entries.emplace_back(cell, CellColour{rect.r, rect.g, rect.b});
  }
  return CellColourMap(std::move(entries));
}

}  // namespace velmorin::pdf
