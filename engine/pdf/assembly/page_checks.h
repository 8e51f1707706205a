#pragma once
// Two small checks of the automatic assembly: whether the chart's symbols
// are mostly one per colour, and the design's size in inches.

#include <utility>
#include <vector>

#include "engine/core/import_report.h"
#include "engine/pdf/document/page_scan.h"

namespace velmorin::pdf {

// True when the lower median of the clusters per code point is 1 (and there
// are at least two code points).
bool symbols_mostly_unique(const std::vector<SymbolCluster>& clusters);

// Columns and rows divided by the mean stitches per inch of the most common
// tenth-of-a-stitch bucket among the pages; (0, 0) when no page has a pitch.
std::pair<float, float> design_size_from_pages(const std::vector<ImportPageReport>& pages, std::uint32_t cols,
                                               std::uint32_t rows);

}  // namespace velmorin::pdf
