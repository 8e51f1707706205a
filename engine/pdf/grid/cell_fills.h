#pragma once
// The colour of the filled square painted under each lattice cell of a page.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/pdf/document/page_scan.h"
#include "engine/pdf/grid/lattice_cells.h"

namespace velmorin::pdf {

struct CellColour {
  float r = 0, g = 0, b = 0;

  bool operator==(const CellColour&) const = default;
};

// Cell (column from the left, row from the top) to colour.
// The colours by cell, one for each cell, sorted by cell (column first,
// then row): one flat list. Where the columns start from 0 and are not far
// more than the entries, where each column's entries begin is kept, and a
// cell is found in its own column (at once where the column's rows follow
// without a gap); otherwise the whole list is searched by halving.
class CellColourMap {
 public:
  using Entry = std::pair<LatticeCell, CellColour>;
  using const_iterator = std::vector<Entry>::const_iterator;

  CellColourMap() = default;
  // `entries` sorted by cell, no cell twice.
  explicit CellColourMap(std::vector<Entry> entries);

  const_iterator begin() const { return m_entries.begin(); }
  const_iterator end() const { return m_entries.end(); }
  std::size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  const_iterator find(LatticeCell cell) const;
  bool contains(LatticeCell cell) const { return find(cell) != end(); }
  // Throws std::out_of_range for a cell without a colour.
  const CellColour& at(LatticeCell cell) const;

 private:
  std::vector<Entry> m_entries;
  // Where each column's entries begin, and one past the last column's end;
  // empty when the list is searched whole.
  std::vector<std::uint32_t> m_column_starts;
};

// The colours of the cell-sized squares (within 30% of the pitch) whose
// centre lies in a cell; the last square drawn in a cell wins, a coloured one
// always beats a white one, and white squares count only when at least as
// many symbols sit on coloured squares as on white ones. Empty without a
// lattice.
CellColourMap cell_fill_colours(const PageScan& page);

// The same choice of squares as cell_fill_colours, each cell with the index
// of its square in the page's rects, sorted by cell.
std::vector<std::pair<LatticeCell, std::uint32_t>> cell_fill_squares(const PageScan& page);

}  // namespace velmorin::pdf
