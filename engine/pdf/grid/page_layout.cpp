#include "engine/pdf/grid/page_layout.h"

namespace velmorin::pdf {

PageLayout layout_chart_pages(const PageRefs& pages) {
  PageLayout layout;
  for (std::size_t i = 0; i < pages.size(); ++i) layout.positions.push_back({i, 0});
  layout.page_rows = pages.size();
  layout.page_cols = pages.empty() ? 0 : 1;
  return layout;
}

std::vector<PagePosition> place_pages_in_grid(const std::vector<PageSize>&, std::size_t count, std::uint64_t,
                                              std::uint64_t cols) {
  std::vector<PagePosition> positions;
  for (std::size_t i = 0; i < count; ++i) positions.push_back({i / cols, i % cols});
  return positions;
}

std::uint32_t grid_arrangement_cost(const std::vector<PageSize>&, const std::vector<PagePosition>&) { return 0; }

GridExtents page_grid_extents(const PageRefs& pages, const PageLayout& layout) {
  GridExtents extents;
  extents.widths.assign(layout.page_cols, 0);
  extents.heights.assign(layout.page_rows, 0);
  (void)pages;
  return extents;
}

Result<ChartJoin, PdfImportError> join_page_grid(const GridExtents&, const PageLayout&, std::uint32_t,
                                                 std::uint32_t) {
  return ChartJoin{};
}

std::size_t drop_stitches_outside_chart(Chart&) { return 0; }

}  // namespace velmorin::pdf
