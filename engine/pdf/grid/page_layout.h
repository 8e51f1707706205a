#pragma once
// How the chart pages of a pattern form a grid of pages, and the joined
// chart's size and cell offsets that follow from it.

#include <compare>
#include <cstdint>
#include <vector>

#include "engine/core/chart.h"
#include "engine/core/result.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/document/page_scan.h"
#include "engine/pdf/grid/chart_pages.h"

namespace velmorin::pdf {

class PageCellMaps;  // engine/pdf/grid/page_seams.h

// Where one page stands: page row 0 is the top row of pages, page column 0
// the left column.
struct PagePosition {
  std::uint64_t row = 0;
  std::uint64_t col = 0;

  auto operator<=>(const PagePosition&) const = default;  // row first, then column
};

// One position per page, in the order of the page list laid out. Every
// position lies inside page_rows x page_cols and no two pages share one; n
// pages (n >= 1) fill page_rows x page_cols = n.
struct PageLayout {
  std::vector<PagePosition> positions;
  std::uint64_t page_rows = 0;
  std::uint64_t page_cols = 0;

  bool operator==(const PageLayout&) const = default;
};

// A page's lattice size.
struct PageSize {
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;

  bool operator==(const PageSize&) const = default;
};

// The width of every page column and the height of every page row, in cells.
struct GridExtents {
  std::vector<std::uint32_t> widths;
  std::vector<std::uint32_t> heights;

  bool operator==(const GridExtents&) const = default;
};

// Lays out the chart pages (each with a lattice): from the ruler numbers
// printed beside every page when they place the pages on a full grid, else
// from the page sizes, the joined chart's aspect and, where needed, the
// column seams of consecutive pages. No page gives 0 x 0; one page 1 x 1;
// when nothing suggests a grid, one column of pages. `maps`, when given,
// keeps the cell maps of the pages compared at a seam for later steps.
PageLayout layout_chart_pages(const PageRefs& pages, PageCellMaps* maps = nullptr);

// The positions of `count` pages in an R x C grid: row by row, or column by
// column when that keeps the pages of each page row and column more evenly
// sized.
std::vector<PagePosition> place_pages_in_grid(const std::vector<PageSize>& sizes, std::size_t count,
                                              std::uint64_t rows, std::uint64_t cols);

// Sum over page columns of the spread of their column counts, plus the sum
// over page rows of the spread of their row counts.
std::uint32_t grid_arrangement_cost(const std::vector<PageSize>& sizes, const std::vector<PagePosition>& positions);

// The largest column count in each page column and row count in each page row.
GridExtents page_grid_extents(const PageRefs& pages, const PageLayout& layout);

// The largest chart the pages may join to, on either axis.
inline constexpr std::uint32_t kMaxJoinedCells = 8192;

// The joined chart: its size, the chart column at which each page column
// starts and the chart row at which each page row starts, and the overlaps
// actually used (see join_page_grid).
struct ChartJoin {
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
  std::vector<std::uint32_t> col_offsets;
  std::vector<std::uint32_t> row_offsets;
  std::uint32_t col_overlap = 0;
  std::uint32_t row_overlap = 0;

  bool operator==(const ChartJoin&) const = default;
};

// Joins the page grid with `col_overlap` columns repeated at every
// horizontal page break and `row_overlap` rows at every vertical one. Each
// overlap is first clamped below the smallest page column width (page row
// height) that follows a break, so no page's cells can land outside the
// chart or on the previous page column's start. Sizes are summed in 64 bits;
// a chart over kMaxJoinedCells on either axis is refused as too large.
Result<ChartJoin, PdfImportError> join_page_grid(const GridExtents& extents, const PageLayout& layout,
                                                 std::uint32_t col_overlap, std::uint32_t row_overlap);

// Drops every full stitch outside the chart's chartwidth x chartheight and
// returns how many went; the last check on a joined chart before it is kept.
std::size_t drop_stitches_outside_chart(Chart& chart);

}  // namespace velmorin::pdf
