/*
 * Tests the steps that turn separate chart pages into one chart: choosing each page's place,
 * measuring page columns and rows, joining them with overlaps, and dropping stitches outside the
 * result. A layout lists one position per page, in page order, plus the numbers of rows and
 * columns. The extents taken from pages and layout are what the join adds up into offsets and
 * total size. Expected values are small enough to work out by hand.
 */
#include "engine/pdf/grid/page_layout.h"

#include <gtest/gtest.h>

#include <deque>

#include "tests/pdf/grid_builders.h"

namespace velmorin::pdf {
namespace {

using test_support::chart_sheet;
using test_support::lattice_of;

// Pages of the given lattice sizes (columns x rows) without content.
struct SizedPages {
  // A deque, because push_back leaves the addresses of earlier elements intact; refs points at
  // them, and a growing vector would leave those pointers dangling.
  std::deque<PageScan> records;
  // Points into this object's own records. A copied SizedPages would still point at the source's
  // pages, so build it in place and keep it alive while refs is in use.
  PageRefs refs;

  explicit SizedPages(std::initializer_list<PageSize> sizes) {
    for (const PageSize& size : sizes) {
      PageScan page;
      // Origin and pitch are the same for each page, so only the column and row counts can
      // influence the layout.
      page.lattice = lattice_of(0, 0, 5, 5, size.cols, size.rows);
      records.push_back(page);
      refs.push_back(&records.back());
    }
  }
};

// Each pair is row first, then column, the reverse of PageSize's columns x rows. The index in the
// list is the page's index.
std::vector<PagePosition> positions(std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> list) {
  std::vector<PagePosition> out;
  for (const auto& [row, col] : list) out.push_back({row, col});
  return out;
}

TEST(LayoutChartPages, GridFromPageSizeClasses) {
  struct Case {
    const char* name;
    SizedPages pages;
    // Positions in page order, then rows, then columns: the first case repeats widths 80, 80, 50,
    // which gives 2 rows of 3.
    PageLayout expected;
  } cases[] = {
      {"narrow right column", SizedPages{{80, 100}, {80, 100}, {50, 100}, {80, 100}, {80, 100}, {50, 100}},
       {positions({{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}), 2, 3}},
      {"heights vary more than widths", SizedPages{{80, 100}, {80, 100}, {80, 40}, {50, 40}},
       {positions({{0, 0}, {1, 0}, {2, 0}, {3, 0}}), 4, 1}},
      {"2 x 2 row by row", SizedPages{{80, 100}, {50, 100}, {80, 40}, {50, 40}},
       {positions({{0, 0}, {0, 1}, {1, 0}, {1, 1}}), 2, 2}},
      {"2 x 2 listed column by column", SizedPages{{80, 100}, {80, 40}, {50, 100}, {50, 40}},
       {positions({{0, 0}, {1, 0}, {0, 1}, {1, 1}}), 2, 2}},
      {"four equal pages, no seams", SizedPages{{60, 80}, {60, 80}, {60, 80}, {60, 80}},
       {positions({{0, 0}, {0, 1}, {1, 0}, {1, 1}}), 2, 2}},
      {"two equal square pages, no seam", SizedPages{{60, 60}, {60, 60}}, {positions({{0, 0}, {1, 0}}), 2, 1}},
      {"widths vary, not all full", SizedPages{{80, 100}, {60, 100}, {40, 100}}, {positions({{0, 0}, {1, 0}, {2, 0}}), 3, 1}},
      {"one page", SizedPages{{30, 30}}, {positions({{0, 0}}), 1, 1}},
      {"no pages", SizedPages{}, {{}, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(layout_chart_pages(c.pages.refs), c.expected) << c.name;
}

// Two equal square pages whose edge columns repeat: a column seam makes one
// row of pages allowed, and side by side fits the likely aspect better.
TEST(LayoutChartPages, ColumnSeamPutsSquarePagesSideBySide) {
  // Covers chart columns 0 to 59, while the right page covers 57 to 116. Without content the same
  // two sizes stack as 2 x 1 in the table above, so the seam decides here.
  const PageScan left = chart_sheet(0, 0, 60, 60, 1);
  const PageScan right = chart_sheet(57, 0, 60, 60, 2);  // three columns repeated
  const PageLayout layout = layout_chart_pages({&left, &right});
  EXPECT_EQ(layout, (PageLayout{positions({{0, 0}, {0, 1}}), 1, 2}));
}

TEST(PlacePagesInGrid, ColumnMajorOnlyWhenStrictlyCheaper) {
  const std::vector<PageSize> by_column{{80, 100}, {80, 40}, {50, 100}, {50, 40}};
  // Row by row, each page column mixes widths 80 and 50 and each page row mixes heights 100 and
  // 40: 30 + 30 + 60 + 60 = 180. Column by column, sizes agree everywhere and the cost is 0.
  EXPECT_EQ(grid_arrangement_cost(by_column, positions({{0, 0}, {0, 1}, {1, 0}, {1, 1}})), 180u);
  EXPECT_EQ(grid_arrangement_cost(by_column, positions({{0, 0}, {1, 0}, {0, 1}, {1, 1}})), 0u);
  EXPECT_EQ(place_pages_in_grid(by_column, 4, 2, 2), positions({{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
  const std::vector<PageSize> equal{{60, 60}, {60, 60}, {60, 60}, {60, 60}};
  // Equal pages cost 0 in both orders, and the tie goes to row by row.
  EXPECT_EQ(place_pages_in_grid(equal, 4, 2, 2), positions({{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  EXPECT_EQ(place_pages_in_grid(by_column, 4, 1, 4), positions({{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
  // Only as many pages as positions are looked at.
  EXPECT_EQ(grid_arrangement_cost(by_column, positions({{0, 0}})), 0u);
}

TEST(PageGridExtents, LargestPageOfEachColumnAndRow) {
  SizedPages pages{{80, 100}, {50, 98}, {79, 40}, {50, 41}};
  const PageLayout layout{positions({{0, 0}, {0, 1}, {1, 0}, {1, 1}}), 2, 2};
  // Column widths are max(80, 79) and max(50, 50); row heights are max(100, 98) and max(40, 41).
  EXPECT_EQ(page_grid_extents(pages.refs, layout), (GridExtents{{80, 50}, {100, 41}}));
  // The last page sits at 5, 5, outside the 2 x 2 grid, so it is skipped and the second row's
  // height falls from 41 to 40.
  const PageLayout outside{positions({{0, 0}, {0, 1}, {1, 0}, {5, 5}}), 2, 2};
  EXPECT_EQ(page_grid_extents(pages.refs, outside), (GridExtents{{80, 50}, {100, 40}}));
}

TEST(JoinPageGrid, SizesAndOffsetsWithOverlaps) {
  const PageLayout layout{positions({{0, 0}, {0, 1}, {1, 0}, {1, 1}}), 2, 2};
  const auto join = join_page_grid({{80, 50}, {100, 60}}, layout, 3, 2);
  ASSERT_TRUE(join);
  // 80 + 50 - 3 = 127 columns and 100 + 60 - 2 = 158 rows; the second page column starts at 80 - 3
  // = 77, the second page row at 100 - 2 = 98.
  EXPECT_EQ(*join, (ChartJoin{127, 158, {0, 77}, {0, 98}, 3, 2}));
  const PageLayout single{positions({{0, 0}}), 1, 1};
  const auto one = join_page_grid({{40}, {30}}, single, 5, 5);
  ASSERT_TRUE(one);
  // A single page has no seam, so the requested overlaps of 5 are reported as 0 and nothing is
  // subtracted.
  EXPECT_EQ(*one, (ChartJoin{40, 30, {0}, {0}, 0, 0}));
}

// An overlap as wide as a page column would put that column's cells on the
// previous one's and past the chart's edge: it is kept below the narrowest
// page column (page row), so every page line adds a chart line.
TEST(JoinPageGrid, OverlapStaysBelowTheSmallestPageSpan) {
  const PageLayout row_of_three{positions({{0, 0}, {0, 1}, {0, 2}}), 1, 3};
  // The narrowest page column is 2 wide, so the requested 3 becomes 1. With 3 the offsets would
  // run 0, 77, 76, putting the third page column left of the second.
  const auto join = join_page_grid({{80, 2, 80}, {50}}, row_of_three, 3, 0);
  ASSERT_TRUE(join);
  EXPECT_EQ(join->col_overlap, 1u);
  EXPECT_EQ(join->cols, 160u);
  EXPECT_EQ(join->col_offsets, (std::vector<std::uint32_t>{0, 79, 80}));
  // The last cell of every page column lies inside the chart.
  const std::vector<std::uint32_t> widths{80, 2, 80};
  for (std::size_t i = 0; i < widths.size(); ++i) EXPECT_LT(join->col_offsets[i] + widths[i] - 1, join->cols);
}

TEST(JoinPageGrid, RefusesChartsOverTheCellCap) {
  const PageLayout row_of_three{positions({{0, 0}, {0, 1}, {0, 2}}), 1, 3};
  // Each width fits 32 bits and the cap, the sum does neither.
  const auto huge = join_page_grid({{4'000'000'000u, 4'000'000'000u, 8000}, {10}}, row_of_three, 0, 0);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().kind, PdfImportError::Kind::TooLarge);
  // The message must carry the full sum; added up in 32 bits it would wrap to 3705040704.
  EXPECT_EQ(huge.error().to_string(), "Chart too large: joined chart columns = 8000008000 exceeds limit 8192");
  const PageLayout column{positions({{0, 0}, {1, 0}}), 2, 1};
  // The limit is inclusive: 4096 + 4096 = 8192 passes, and one row more is refused.
  EXPECT_TRUE(join_page_grid({{8192}, {4096, 4096}}, column, 0, 0));
  const auto tall = join_page_grid({{10}, {4096, 4097}}, column, 0, 0);
  ASSERT_FALSE(tall);
  EXPECT_EQ(tall.error().detail, "joined chart rows");
  EXPECT_EQ(tall.error().value, 8193u);
}

TEST(DropStitchesOutsideChart, KeepsOnlyCellsOfTheChart) {
  Chart chart;
  chart.properties.chartwidth = 3;
  chart.properties.chartheight = 2;
  // Valid cells have x 0 to 2 and y 0 to 1. The third stitch has x equal to the width and the
  // fourth y equal to the height, so both go.
  chart.fullstitches.stitch = {{0, 0, 1, false}, {2, 1, 1, false}, {3, 0, 1, false}, {0, 2, 1, false}};
  EXPECT_EQ(drop_stitches_outside_chart(chart), 2u);
  ASSERT_EQ(chart.fullstitches.stitch.size(), 2u);
  // The survivors keep their order, so the stitch at 2, 1 is still second.
  EXPECT_EQ(chart.fullstitches.stitch[1].x, 2u);
}

}  // namespace
}  // namespace velmorin::pdf
