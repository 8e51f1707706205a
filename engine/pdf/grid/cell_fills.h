#pragma once
// The colour of the filled square painted under each lattice cell of a page.

#include <map>

#include "engine/pdf/grid/lattice_cells.h"
#include "engine/pdf/pages/page_scan.h"

namespace velmorin::pdf {

struct CellColour {
  float r = 0, g = 0, b = 0;

  bool operator==(const CellColour&) const = default;
};

// Cell (column from the left, row from the top) to colour.
using CellColourMap = std::map<LatticeCell, CellColour>;

// The colours of the cell-sized squares (within 30% of the pitch) whose
// centre lies in a cell; the last square drawn in a cell wins, a coloured one
// always beats a white one, and white squares count only when at least as
// many symbols sit on coloured squares as on white ones. Empty without a
// lattice.
CellColourMap cell_fill_colours(const PageScan& page);

}  // namespace velmorin::pdf
