#pragma once
// Sheets that carry their chart in several blocks, each on a lattice of its
// own.

#include <optional>
#include <vector>

#include "engine/pdf/document/page_scan.h"

namespace velmorin::pdf {

// When many of the page's symbols lie outside its lattice, cuts them into
// blocks along empty bands and fits a lattice on each. Returns 2 to 6 new
// chart page records (from the top of the sheet down, then left to right)
// when the blocks together hold clearly more chart than the one lattice;
// nothing otherwise. The page itself is never changed.
std::optional<std::vector<PageScan>> split_sheet_blocks(const PageScan& page);

}  // namespace velmorin::pdf
