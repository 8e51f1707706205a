#include "engine/pdf/grid/sheet_blocks.h"

namespace velmorin::pdf {

std::optional<std::vector<PageScan>> split_sheet_blocks(const PageScan&) { return std::nullopt; }

}  // namespace velmorin::pdf
