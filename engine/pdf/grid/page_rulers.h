#pragma once
// The ruler numbers printed along a chart page's top and left edges (every
// tenth column and row, in the chart's own numbering) tell where the page
// lies in the whole chart, whatever order the pages come in.

#include <optional>
#include <vector>

#include "engine/pdf/document/page_scan.h"
#include "engine/pdf/grid/chart_pages.h"
#include "engine/pdf/grid/page_layout.h"

namespace velmorin::pdf {

// The chart column and row (in cells, up to a constant shared by every page
// printed alike) at which the page's lattice starts: the median over the
// ruler numbers above the lattice and left of it. Absent on an axis without
// a ruler number, or when most numbers there disagree with the median.
struct RulerOrigin {
  std::optional<float> col;
  std::optional<float> row;

  bool operator==(const RulerOrigin&) const = default;
};
RulerOrigin read_ruler_origin(const PageScan& page);

// The digits that `read_ruler_origin` reads, in page order: a page rebuilt
// from the page's cell drawings keeps them to be joined by them.
std::vector<PageGlyph> ruler_glyphs(const PageScan& page);

// The pages' positions from their ruler origins, one page at every place of
// a full grid, when every page reads its origin on each axis that any page
// reads and the origins step by the page extents (less an overlap of at most
// six lines); none otherwise.
std::optional<PageLayout> layout_from_rulers(const PageRefs& pages);
// The same with the pages' ruler origins read already, one a page.
std::optional<PageLayout> layout_from_rulers(const PageRefs& pages, const std::vector<RulerOrigin>& origins);

// The lines repeated at the page breaks of one axis as the ruler numbers give
// them: each page's extent less the step to its neighbour's origin, when
// every seam of the axis reads the same overlap of 0 to 6 lines; none when a
// page lacks its origin, the seams disagree, or the axis has no seam.
struct RulerOverlaps {
  std::optional<std::uint32_t> rows;
  std::optional<std::uint32_t> cols;
};
RulerOverlaps overlaps_from_rulers(const PageRefs& pages, const PageLayout& layout);
// The same with the pages' ruler origins read already, one a page.
RulerOverlaps overlaps_from_rulers(const PageRefs& pages, const PageLayout& layout,
                                   const std::vector<RulerOrigin>& origins);

}  // namespace velmorin::pdf
