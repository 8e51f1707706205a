#include "engine/pdf/grid/pagination.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>

#include "engine/pdf/grid/lattice_cells.h"
#include "tests/pdf/grid_builders.h"

namespace velmorin::pdf {
namespace {

using test_support::chart_sheet;
using test_support::glyph_at;
using test_support::truth_cell;

// The pages of a pattern PDF as built in a test, the chart pages among them
// (those with a lattice) in page order.
struct Document {
  std::deque<PageScan> pages;

  PageScan& add(PageScan page) {
    page.page_number = static_cast<std::uint32_t>(pages.size() + 1);
    pages.push_back(std::move(page));
    return pages.back();
  }
  PageRefs chart_pages() const {
    PageRefs out;
    for (const PageScan& page : pages)
      if (page.lattice) out.push_back(&page);
    return out;
  }
};

// A chart of cols x rows cut into pages of at most page_cols x page_rows
// cells, `overlap` lines repeated at every break, row by row.
struct Cut {
  std::uint32_t col0, row0, cols, rows;
};
std::vector<Cut> cut_chart(std::uint32_t cols, std::uint32_t rows, std::uint32_t page_cols, std::uint32_t page_rows,
                           std::uint32_t col_overlap, std::uint32_t row_overlap) {
  std::vector<Cut> cuts;
  for (std::uint32_t r = 0;; r += page_rows - row_overlap) {
    for (std::uint32_t c = 0;; c += page_cols - col_overlap) {
      cuts.push_back({c, r, std::min(page_cols, cols - c), std::min(page_rows, rows - r)});
      if (c + page_cols >= cols) break;
    }
    if (r + page_rows >= rows) break;
  }
  return cuts;
}

// A legend page: swatches and thread numbers, no lattice.
PageScan swatch_legend_page() {
  PageScan page;
  page.page_kind = PageKind::Legend;
  page.legend_rows = 3;
  for (int i = 0; i < 3; ++i) {
    page.glyphs.push_back(glyph_at(U'A' + i, 50, 700.0f - 20 * i));
    page.glyphs.push_back(glyph_at(U'3', 80, 700.0f - 20 * i));
    page.glyphs.push_back(glyph_at(U'1', 86, 700.0f - 20 * i));
  }
  return page;
}

// Places every glyph of the joined pages in its chart cell, as the chart
// assembly does, and counts the cells that disagree with the made-up chart.
struct Placement {
  std::map<std::pair<std::uint32_t, std::uint32_t>, char32_t> cells;
  std::size_t outside_chart = 0;
};
Placement place(const ChartPagination& joined) {
  Placement out;
  for (std::size_t i = 0; i < joined.pages.size(); ++i) {
    const PageScan& page = *joined.pages[i];
    const PagePosition at = joined.layout.positions[i];
    for (const PageGlyph& glyph : page.glyphs) {
      const auto cell = lattice_cell_of_point(*page.lattice, glyph.x, glyph.y);
      if (!cell) continue;
      if (at.row > 0 && static_cast<std::uint32_t>(cell->row) < joined.join.row_overlap) continue;
      if (at.col > 0 && static_cast<std::uint32_t>(cell->col) < joined.join.col_overlap) continue;
      const std::uint32_t x = joined.join.col_offsets[at.col] + static_cast<std::uint32_t>(cell->col);
      const std::uint32_t y = joined.join.row_offsets[at.row] + static_cast<std::uint32_t>(cell->row);
      if (x >= joined.join.cols || y >= joined.join.rows) ++out.outside_chart;
      out.cells[{x, y}] = glyph.code_point;
    }
  }
  return out;
}

std::size_t wrong_cells(const Placement& placed, std::uint32_t cols, std::uint32_t rows) {
  std::size_t wrong = 0;
  for (std::uint32_t y = 0; y < rows; ++y)
    for (std::uint32_t x = 0; x < cols; ++x) {
      const auto found = placed.cells.find({x, y});
      if (found == placed.cells.end() || found->second != truth_cell(x, y).code_point) ++wrong;
    }
  return wrong;
}

std::vector<std::uint32_t> page_numbers(const ChartPagination& joined) {
  std::vector<std::uint32_t> out;
  for (const PageScan* page : joined.pages) out.push_back(page->page_number);
  return out;
}

std::vector<PagePosition> row_major(std::uint64_t rows, std::uint64_t cols) {
  std::vector<PagePosition> out;
  for (std::uint64_t r = 0; r < rows; ++r)
    for (std::uint64_t c = 0; c < cols; ++c) out.push_back({r, c});
  return out;
}

TEST(PaginateChartPages, SplitChartsJoinToTheirChart) {
  struct Case {
    const char* name;
    std::uint32_t cols, rows, page_cols, page_rows, col_overlap, row_overlap;
    std::uint64_t grid_rows, grid_cols;
  } cases[] = {
      {"2 x 2 with a 2-row overlap", 128, 158, 80, 100, 0, 2, 2, 2},
      {"2 x 2 with 2 rows and 2 columns repeated", 128, 158, 80, 100, 2, 2, 2, 2},
      {"2 x 2 with 3 columns repeated", 127, 140, 80, 100, 3, 0, 2, 2},
      {"3 x 1 with 1 row repeated", 90, 250, 90, 90, 0, 1, 3, 1},
      {"2 x 3 with 1 line repeated", 190, 150, 70, 80, 1, 1, 2, 3},
  };
  for (const Case& c : cases) {
    Document document;
    document.add(swatch_legend_page());
    for (const Cut& cut : cut_chart(c.cols, c.rows, c.page_cols, c.page_rows, c.col_overlap, c.row_overlap))
      document.add(chart_sheet(cut.col0, cut.row0, cut.cols, cut.rows));
    const auto joined = paginate_chart_pages(document.chart_pages(), 0, {}, std::nullopt);
    ASSERT_TRUE(joined) << c.name;
    EXPECT_EQ(joined->layout.page_rows, c.grid_rows) << c.name;
    EXPECT_EQ(joined->layout.page_cols, c.grid_cols) << c.name;
    EXPECT_EQ(joined->layout.positions, row_major(c.grid_rows, c.grid_cols)) << c.name;
    EXPECT_EQ(joined->overlap.detected_rows, c.row_overlap) << c.name;
    EXPECT_EQ(joined->overlap.detected_cols, c.col_overlap) << c.name;
    EXPECT_EQ(joined->join.cols, c.cols) << c.name;
    EXPECT_EQ(joined->join.rows, c.rows) << c.name;
    EXPECT_EQ(joined->pages_dropped, 0u) << c.name;
    const Placement placed = place(*joined);
    EXPECT_EQ(placed.outside_chart, 0u) << c.name;
    EXPECT_EQ(wrong_cells(placed, c.cols, c.rows), 0u) << c.name;
  }
}

// A page printed twice (here drawn elsewhere on its sheet) is read once.
TEST(PaginateChartPages, DuplicatedPageIsDroppedAndCounted) {
  Document document;
  const auto cuts = cut_chart(128, 158, 80, 100, 0, 2);
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    document.add(chart_sheet(cuts[i].col0, cuts[i].row0, cuts[i].cols, cuts[i].rows));
    if (i == 1) document.add(chart_sheet(cuts[i].col0, cuts[i].row0, cuts[i].cols, cuts[i].rows, 0, 5, 60, 90));
  }
  document.add(swatch_legend_page());
  const auto joined = paginate_chart_pages(document.chart_pages(), 0, {}, std::nullopt);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->pages_dropped, 1u);
  EXPECT_EQ(page_numbers(*joined), (std::vector<std::uint32_t>{1, 2, 4, 5}));
  EXPECT_EQ(joined->join.cols, 128u);
  EXPECT_EQ(joined->join.rows, 158u);
  EXPECT_EQ(wrong_cells(place(*joined), 128, 158), 0u);
}

// Pages in scrambled order join by their printed ruler numbers: the list
// keeps its order and each page gets the place its numbers give.
TEST(PaginateChartPages, ScrambledPagesJoinByTheirRulerNumbers) {
  struct Case {
    const char* name;
    std::uint32_t cols, rows, page_cols, page_rows, col_overlap, row_overlap;
    std::vector<std::size_t> order;  // cut indices in page order
    std::uint64_t grid_rows, grid_cols;
  } cases[] = {
      {"2 x 2 with a 2-row overlap", 128, 158, 80, 100, 0, 2, {3, 0, 2, 1}, 2, 2},
      {"3 x 1 with 1 row repeated", 90, 250, 90, 90, 0, 1, {2, 0, 1}, 3, 1},
      {"2 x 3 with 2 lines repeated", 190, 150, 70, 80, 2, 2, {4, 1, 5, 0, 3, 2}, 2, 3},
  };
  for (const Case& c : cases) {
    const auto cuts = cut_chart(c.cols, c.rows, c.page_cols, c.page_rows, c.col_overlap, c.row_overlap);
    Document document;
    std::vector<PagePosition> expected;
    for (std::size_t i : c.order) {
      PageScan& page = document.add(chart_sheet(cuts[i].col0, cuts[i].row0, cuts[i].cols, cuts[i].rows));
      test_support::add_rulers(page, cuts[i].col0, cuts[i].row0);
      expected.push_back({i / c.grid_cols, i % c.grid_cols});
    }
    const auto joined = paginate_chart_pages(document.chart_pages(), 0, {}, std::nullopt);
    ASSERT_TRUE(joined) << c.name;
    EXPECT_EQ(joined->layout.positions, expected) << c.name;
    EXPECT_EQ(joined->join.cols, c.cols) << c.name;
    EXPECT_EQ(joined->join.rows, c.rows) << c.name;
    EXPECT_EQ(wrong_cells(place(*joined), c.cols, c.rows), 0u) << c.name;
  }
}

// Without ruler numbers nothing tells the pages' places: they are laid out
// in the order given, by their sizes (here the scrambled 2 x 2 sizes suggest
// a grid column by column, which is not the chart's).
TEST(PaginateChartPages, ScrambledPagesWithoutRulersKeepTheGivenOrder) {
  Document document;
  const auto cuts = cut_chart(128, 158, 80, 100, 0, 2);  // TL 80x100, TR 48x100, BL 80x60, BR 48x60
  for (std::size_t i : {3u, 0u, 2u, 1u}) document.add(chart_sheet(cuts[i].col0, cuts[i].row0, cuts[i].cols, cuts[i].rows));
  const auto joined = paginate_chart_pages(document.chart_pages(), 0, {}, std::nullopt);
  ASSERT_TRUE(joined);
  EXPECT_EQ(page_numbers(*joined), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(joined->layout.positions, (std::vector<PagePosition>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(place(*joined).outside_chart, 0u);
}

TEST(PaginateChartPages, OverlapGivenWithTheImport) {
  Document document;
  for (const Cut& cut : cut_chart(128, 158, 80, 100, 2, 2)) document.add(chart_sheet(cut.col0, cut.row0, cut.cols, cut.rows));
  const auto joined = paginate_chart_pages(document.chart_pages(), 2, {}, std::nullopt);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->overlap, (OverlapFinding{2, 2, 1.0f, 1}));
  EXPECT_EQ(joined->join.cols, 128u);
  EXPECT_EQ(wrong_cells(place(*joined), 128, 158), 0u);
}

// An overlap given with the import wider than a page column: kept below the
// narrowest page column, so nothing lands outside the chart. (Unclamped, the
// 2-column page would add no columns and the last page's last column would
// land one past the chart's edge.)
TEST(PaginateChartPages, OverlapWiderThanAPageNeverPlacesOutsideTheChart) {
  Document document;
  document.add(chart_sheet(0, 0, 2, 40));
  document.add(chart_sheet(1, 0, 40, 40));
  document.add(chart_sheet(40, 0, 40, 40));
  const auto joined = paginate_chart_pages(document.chart_pages(), 3, {}, std::nullopt);
  ASSERT_TRUE(joined);
  ASSERT_EQ(joined->layout.page_cols, 3u);
  EXPECT_EQ(joined->join.col_overlap, 1u);
  EXPECT_EQ(joined->join.row_overlap, 0u);
  EXPECT_EQ(joined->join.cols, 80u);
  EXPECT_EQ(joined->overlap, (OverlapFinding{3, 3, 1.0f, 1}));  // reported as given
  const Placement placed = place(*joined);
  EXPECT_EQ(placed.outside_chart, 0u);
  EXPECT_EQ(wrong_cells(placed, 80, 40), 0u);
}

TEST(PaginateChartPages, NoPagesPassedDeadlineAndTooLarge) {
  const auto none = paginate_chart_pages({}, 0, {}, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->pages.empty());

  Document document;
  document.add(chart_sheet(0, 0, 20, 20));
  const auto late = paginate_chart_pages(document.chart_pages(), 0, {}, std::chrono::steady_clock::now());
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, PdfImportError::Kind::Timeout);

  // Lattices claiming 5,000 rows each: two of them exceed the cap.
  Document huge;
  for (std::uint32_t i = 0; i < 2; ++i) {
    PageScan& page = huge.add(chart_sheet(20 * i, 0, 20, 20));
    page.lattice = test_support::lattice_of(30, 40, 5, 0.01f, 20, 5000);
  }
  const auto refused = paginate_chart_pages(huge.chart_pages(), 0, {}, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, PdfImportError::Kind::TooLarge);
}

}  // namespace
}  // namespace velmorin::pdf
