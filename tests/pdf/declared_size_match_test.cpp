/*
 * Checks how declared or hinted chart dimensions change the lattices of scanned pages. Hints lay a
 * lattice with the given counts over a page's symbols, declared sizes crop a lattice that is much
 * too large, and occupied ranges that nearly coincide are widened to a shared one. The tests build
 * pages from synthetic glyphs, run one function that changes them in place, and compare the
 * resulting box, pitch and counts. Rows count from the top while y grows upward, so row 0 lies at
 * the largest y.
 */
#include "engine/pdf/grid/declared_size_match.h"

#include <gtest/gtest.h>

#include "tests/pdf/grid_builders.h"

namespace velmorin::pdf {
namespace {

using test_support::chart_sheet;
using test_support::glyph_at;
using test_support::lattice_of;

// `count` symbols spread over a box from (x0, y0) to (x1, y1), the corners
// included.
PageScan symbols_page(std::size_t count, float x0, float y0, float x1, float y1, char32_t symbol = U'A') {
  // The symbols lie on the diagonal of the box and cycle through three code points. A single
  // symbol goes to (x0, y0), which avoids dividing by zero.
  PageScan page;
  for (std::size_t i = 0; i < count; ++i) {
    const float t = count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0;
    page.glyphs.push_back(glyph_at(symbol + static_cast<char32_t>(i % 3), x0 + (x1 - x0) * t, y0 + (y1 - y0) * t));
  }
  return page;
}

// The symbols span 98 by 78. Half of 98 / 50 = 1.96 goes on each side, so x0 is 10 - 0.98, the
// width 99.96 and the pitch 99.96 / 50 = 1.9992. Vertically half of 78 / 40 = 1.95 gives the
// 0.975.
TEST(ApplyDimensionHints, LaysTheHintedLatticeOverTheSymbols) {
  std::vector<PageScan> pages{symbols_page(30, 10, 20, 108, 98)};
  apply_dimension_hints(pages, 50, 40);
  ASSERT_TRUE(pages[0].lattice);
  const PageLattice& lattice = *pages[0].lattice;
  EXPECT_EQ(lattice.cols, 50u);
  EXPECT_EQ(lattice.rows, 40u);
  EXPECT_NEAR(lattice.x0, 10 - 0.98f, 1e-4);
  EXPECT_NEAR(lattice.x1 - lattice.x0, 99.96f, 1e-4);
  EXPECT_NEAR(lattice.pitch_x, 1.9992f, 1e-5);
  EXPECT_NEAR(lattice.y0, 20 - 0.975f, 1e-4);
}

// Both pages hold 30 symbols, so the tie goes to the later one.
TEST(ApplyDimensionHints, ChoosesTheLastRichestPageAndNeedsTwentySymbols) {
  std::vector<PageScan> pages{symbols_page(30, 0, 0, 50, 50), symbols_page(30, 100, 100, 200, 200)};
  apply_dimension_hints(pages, 10, 10);
  EXPECT_FALSE(pages[0].lattice);
  ASSERT_TRUE(pages[1].lattice);

  std::vector<PageScan> few{symbols_page(19, 0, 0, 50, 50)};
  apply_dimension_hints(few, 10, 10);
  EXPECT_FALSE(few[0].lattice);
  // Enough symbols, but all at one height: a box without height gets no lattice.
  std::vector<PageScan> flat{symbols_page(30, 0, 5, 50, 5)};
  apply_dimension_hints(flat, 10, 10);
  EXPECT_FALSE(flat[0].lattice);

  // A page full of numbers and dots loses to a page of chart symbols.
  std::vector<PageScan> numbers{symbols_page(25, 0, 0, 50, 50), symbols_page(200, 0, 0, 50, 50, U'0')};
  // The string has 17 characters, so the cycle uses each of them and leaves no chart symbol among
  // the 200 glyphs.
  for (std::size_t i = 0; i < numbers[1].glyphs.size(); ++i)
    numbers[1].glyphs[i].code_point = U"0123456789',-.|\u00B7 "[i % 17];
  apply_dimension_hints(numbers, 10, 10);
  EXPECT_TRUE(numbers[0].lattice);
  EXPECT_FALSE(numbers[1].lattice);
}

// The symbols span only 10 to 50, inside the old box of 0 to 100. The old box stays and is divided
// anew: 100 / 20 = 5 and 100 / 25 = 4.
TEST(ApplyDimensionHints, KeepsALargerPreviousBoxWithTheHintedCounts) {
  std::vector<PageScan> pages{symbols_page(30, 10, 10, 50, 50)};
  pages[0].lattice = lattice_of(0, 0, 10, 10, 10, 10);  // 0..100 both ways
  apply_dimension_hints(pages, 20, 25);
  const PageLattice& lattice = *pages[0].lattice;
  EXPECT_EQ(lattice, (PageLattice{0, 0, 100, 100, 5, 4, 20, 25}));
}

TEST(MatchDeclaredSizes, TriggersOnlyBeyondTheAllowance) {
  struct Case {
    std::uint32_t declared_cols, declared_rows, cols, rows;
    bool cropped;
  } cases[] = {
      {100, 80, 104, 84, false},  // allowances 10 and 8
      {100, 80, 111, 80, true},
      {30, 30, 35, 30, true},     // allowance 4
      {30, 30, 34, 34, false},
  };
  for (const Case& c : cases) {
    // Glyphs only in the lower-left 20 x 20 cells.
    std::vector<PageScan> pages{chart_sheet(0, 0, 20, 20, 1, 2, 0, 0)};
    pages[0].lattice = PageLattice{0, 0, 2.0f * c.cols, 2.0f * c.rows, 2, 2, c.cols, c.rows};
    match_declared_sizes(pages, {DeclaredSize{c.declared_cols, c.declared_rows}});
    // A crop shows as a changed column count. The glyphs fill far fewer cells than any of these
    // lattices, so only the allowance decides.
    EXPECT_EQ(pages[0].lattice->cols != c.cols, c.cropped) << c.cols << "x" << c.rows;
  }
}

TEST(MatchDeclaredSizes, CropsToOccupiedCellsLeavingMarginsOfTwo) {
  // 40 x 40 lattice at pitch 2; glyphs cover columns 3..39 and rows 0..36.
  std::vector<PageScan> pages(1);
  pages[0].lattice = PageLattice{0, 0, 80, 80, 2, 2, 40, 40};
  for (int c = 3; c < 40; ++c) pages[0].glyphs.push_back(glyph_at(U'x', 2.0f * c + 1, 79));   // row 0
  pages[0].glyphs.push_back(glyph_at(U'x', 7, 7));                                            // row 36
  match_declared_sizes(pages, {DeclaredSize{30, 30}});
  // Three empty columns at the left and three empty rows at the bottom exceed the margin of two
  // and go entirely: 3 * 2 = 6 for both origins, 40 - 3 = 37 for both counts.
  EXPECT_EQ(*pages[0].lattice, (PageLattice{6, 6, 80, 80, 2, 2, 37, 37}));

  // Two empty columns at the left and none elsewhere: nothing changes.
  std::vector<PageScan> narrow(1);
  narrow[0].lattice = PageLattice{0, 0, 80, 80, 2, 2, 40, 40};
  for (int c = 2; c < 40; ++c) narrow[0].glyphs.push_back(glyph_at(U'x', 2.0f * c + 1, 1));
  narrow[0].glyphs.push_back(glyph_at(U'x', 5, 79));
  // 40 against 30 is still beyond the allowance of 4, so it is the narrow margin alone that
  // prevents the crop.
  match_declared_sizes(narrow, {DeclaredSize{30, 30}});
  EXPECT_EQ(narrow[0].lattice->cols, 40u);

  // A lattice without glyphs is never cropped.
  std::vector<PageScan> empty(1);
  empty[0].lattice = PageLattice{0, 0, 80, 80, 2, 2, 40, 40};
  match_declared_sizes(empty, {DeclaredSize{30, 30}});
  EXPECT_EQ(empty[0].lattice->cols, 40u);
}

// Counting both ends, 2..52 and 10..60 share 43 cells: 84 percent of either range, but only 73
// percent of the 59 they cover together, and they stay apart. 3..52 and 2..52 share 50 of 51 and
// become one range.
TEST(UnifyOccupiedExtents, RangesOverlappingByEightyPercentShareTheirUnion) {
  std::vector<OccupiedRange> ranges{{true, 3, 52}, {false, 0, 0}, {true, 2, 52}, {true, 0, 40}, {true, 10, 60}};
  unify_occupied_extents(ranges);
  EXPECT_EQ(ranges, (std::vector<OccupiedRange>{{true, 2, 52}, {false, 0, 0}, {true, 2, 52}, {true, 0, 40}, {true, 10, 60}}));
}

}  // namespace
}  // namespace velmorin::pdf
