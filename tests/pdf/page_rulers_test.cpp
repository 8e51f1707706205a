#include "engine/pdf/grid/page_rulers.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/pdf/grid_builders.h"

namespace velmorin::pdf {
namespace {

using test_support::add_rulers;
using test_support::chart_sheet;
using test_support::glyph_at;

TEST(ReadRulerOrigin, NumbersAboveAndLeftOfTheLattice) {
  PageScan page = chart_sheet(80, 98, 48, 60);
  add_rulers(page, 80, 98);
  const RulerOrigin origin = read_ruler_origin(page);
  ASSERT_TRUE(origin.col && origin.row);
  EXPECT_NEAR(*origin.col, 80, 0.5);
  EXPECT_NEAR(*origin.row, 98, 0.5);

  // No numbers: nothing read. A page header's numbers far above are no ruler.
  PageScan bare = chart_sheet(0, 0, 40, 40);
  bare.glyphs.push_back(glyph_at(U'4', 40, bare.lattice->y1 + 28));
  bare.glyphs.push_back(glyph_at(U'0', 43, bare.lattice->y1 + 28));
  EXPECT_EQ(read_ruler_origin(bare), RulerOrigin{});
  EXPECT_EQ(read_ruler_origin(PageScan{}), RulerOrigin{});
}

// Every column numbered, in digits far smaller than the cells (as a tiling
// pattern program prints them): neighbouring numbers stand closer than the
// cell pitch, but farther apart than the digits of one number.
TEST(ReadRulerOrigin, EveryColumnNumberedInSmallDigits) {
  for (const std::uint32_t col0 : {0u, 42u, 126u}) {
    SCOPED_TRACE(col0);
    PageScan page = chart_sheet(col0, 0, 42, 10, 1, 10.25f);
    const PageLattice& l = *page.lattice;
    const float advance = 2.6f;
    for (std::uint32_t c = 0; c < l.cols; ++c) {
      const std::string text = std::to_string(col0 + c + 1);
      const float centre = l.x0 + l.pitch_x * (static_cast<float>(c) + 0.5f);
      float x = centre - advance * static_cast<float>(text.size()) / 2;
      for (char digit : text) {
        page.glyphs.push_back(glyph_at(static_cast<char32_t>(digit), x, l.y1 + 1.7f));
        x += advance;
      }
    }
    const RulerOrigin origin = read_ruler_origin(page);
    ASSERT_TRUE(origin.col);
    EXPECT_NEAR(*origin.col, static_cast<float>(col0) + 0.5f, 0.6f);
  }
}

TEST(ReadRulerOrigin, DisagreeingNumbersGiveNoOrigin) {
  // Four numbers above the lattice that put it at four different places.
  PageScan page = chart_sheet(0, 0, 40, 40);
  page.glyphs.push_back(glyph_at(U'7', 31, page.lattice->y1 + 3));
  page.glyphs.push_back(glyph_at(U'2', 61, page.lattice->y1 + 3));
  page.glyphs.push_back(glyph_at(U'9', 91, page.lattice->y1 + 3));
  page.glyphs.push_back(glyph_at(U'5', 121, page.lattice->y1 + 3));
  EXPECT_EQ(read_ruler_origin(page), RulerOrigin{});
  // A wider page's six true numbers outvote the four stray ones.
  PageScan wide = chart_sheet(0, 0, 60, 40);
  wide.glyphs.insert(wide.glyphs.end(), page.glyphs.end() - 4, page.glyphs.end());
  add_rulers(wide, 0, 0);
  ASSERT_TRUE(read_ruler_origin(wide).col);
  EXPECT_NEAR(*read_ruler_origin(wide).col, 0, 0.5);
}

TEST(LayoutFromRulers, NeedsEveryPageAndAFullGrid) {
  PageScan a = chart_sheet(0, 0, 40, 40, 1), b = chart_sheet(38, 0, 40, 40, 2);
  add_rulers(a, 0, 0);
  add_rulers(b, 38, 0);
  ASSERT_TRUE(layout_from_rulers({&b, &a}));
  EXPECT_EQ(layout_from_rulers({&b, &a})->positions, (std::vector<PagePosition>{{0, 1}, {0, 0}}));
  // One page without numbers: the rulers decide nothing.
  PageScan c = chart_sheet(76, 0, 40, 40, 3);
  EXPECT_FALSE(layout_from_rulers({&a, &b, &c}));
  // Two pages reading the same place.
  PageScan twin = chart_sheet(0, 0, 40, 40, 4);
  add_rulers(twin, 0, 0);
  EXPECT_FALSE(layout_from_rulers({&a, &twin}));
  // A gap between the pages wider than any overlap: not one chart.
  PageScan far = chart_sheet(60, 0, 40, 40, 5);
  add_rulers(far, 60, 0);
  EXPECT_FALSE(layout_from_rulers({&a, &far}));
  EXPECT_FALSE(layout_from_rulers({&a}));
}

// A row of sheets whose row numbers only the first prints: the column
// numbers place every sheet.
TEST(LayoutFromRulers, AnAxisReadOnSomePagesOnlyIsLeftOut) {
  PageScan a = chart_sheet(0, 0, 40, 40, 1), b = chart_sheet(40, 0, 40, 40, 2), c = chart_sheet(80, 0, 40, 40, 3);
  add_rulers(a, 0, 0);
  add_rulers(b, 40, 0);
  add_rulers(c, 80, 0);
  const auto strip_row_numbers = [](PageScan& page) {
    std::erase_if(page.glyphs, [&](const PageGlyph& g) { return g.x < page.lattice->x0; });
  };
  strip_row_numbers(b);
  strip_row_numbers(c);
  const auto layout = layout_from_rulers({&c, &a, &b});
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->positions, (std::vector<PagePosition>{{0, 2}, {0, 0}, {0, 1}}));
  // With the column numbers missing on one sheet too, nothing places it.
  PageScan bare = chart_sheet(80, 0, 40, 40, 4);
  EXPECT_FALSE(layout_from_rulers({&a, &b, &bare}));
}

TEST(OverlapsFromRulers, ExtentLessTheStepBetweenOrigins) {
  PageScan a = chart_sheet(0, 0, 40, 40, 1), b = chart_sheet(38, 0, 40, 40, 2);
  add_rulers(a, 0, 0);
  add_rulers(b, 38, 0);
  const PageLayout side_by_side{{{0, 0}, {0, 1}}, 1, 2};
  const RulerOverlaps found = overlaps_from_rulers({&a, &b}, side_by_side);
  EXPECT_EQ(found.cols, 2u);
  EXPECT_FALSE(found.rows);  // no seam on that axis
  // A page without numbers leaves the axis to the seam test.
  const PageScan bare = chart_sheet(38, 0, 40, 40, 3);
  EXPECT_FALSE(overlaps_from_rulers({&a, &bare}, side_by_side).cols);
}

}  // namespace
}  // namespace velmorin::pdf
