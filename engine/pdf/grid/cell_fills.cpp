#include "engine/pdf/grid/cell_fills.h"

namespace velmorin::pdf {

CellColourMap cell_fill_colours(const PageScan&) { return {}; }

}  // namespace velmorin::pdf
