// Legend reading in a region the user marked on a page.
#include "engine/pdf/legend/legend_region.h"

#include <gtest/gtest.h>

#include "tests/pdf/legend_test_support.h"

#include <chrono>
#include <string>

namespace velmorin::pdf {
namespace {

using Page = test_support::LegendPageBuilder;

// Takes the lower left and upper right points and lists the corners from the top left clockwise,
// with y pointing up. The default is a single cell, as a legend region needs no grid of its own.
UserGrid region(float x0, float y0, float x1, float y1, std::uint32_t cols = 1, std::uint32_t rows = 1) {
  UserGrid grid;
  grid.corners = {GridPoint{x0, y1}, GridPoint{x1, y1}, GridPoint{x1, y0}, GridPoint{x0, y0}};
  grid.cols = cols;
  grid.rows = rows;
  return grid;
}

TEST(SplitNumberAndName, NumberThenUntrimmedName) {
  Page page;
  page.text("310", 0, 0);
  page.glyph(' ', 26, 0);  // a wide step before it adds a space as well
  page.text("Dark Red", 32, 0);
  GlyphRefs glyphs;
  // The pointers are gathered once the page is complete, because adding more glyphs could move the
  // earlier ones.
  for (const auto& g : page.scan.glyphs) glyphs.push_back(&g);
  auto parts = split_number_and_name(glyphs);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->first, "310");
  // The gap and the space glyph together leave one space at the head of the name, and the split
  // does not trim it.
  EXPECT_EQ(parts->second, std::optional<std::string>(" Dark Red"));

  // Neither a lone dash nor an empty list holds a number, so the split gives no value.
  Page dash;
  dash.glyph('-', 0, 0);
  EXPECT_FALSE(split_number_and_name({&dash.scan.glyphs[0]}));
  EXPECT_FALSE(split_number_and_name({}));
}

TEST(ReadLegend, RegionWithoutMaterialGivesNothing) {
  Page page;
  page.glyph(0xF041, 50, 700, 10, "Symbols");
  page.text("310 Black", 70, 700);
  page.rect(40, 704, 8, 8, 0.5f);
  // The box ends at 650, below the row at 700. The next call covers the row but has no columns.
  // The last one reads the same material in a valid region, which shows that the two empty results
  // come from the region.
  EXPECT_TRUE(read_legend(page.scan, region(200, 600, 300, 650)).empty());
  EXPECT_TRUE(read_legend(page.scan, region(0, 600, 300, 750, 0, 1)).empty());
  EXPECT_EQ(read_legend(page.scan, region(0, 600, 300, 750)).size(), 1u);
}

TEST(ReadLegend, TableRowsWithSwatchesReadOnce) {
  Page page;
  const struct {
    const char* number;
    const char* name;
    float r;
  } legend[] = {{"310", "Black", 0.1f}, {"321", "Red", 0.8f}, {"3865", "Winter White", 0.95f}};
  float y = 700;
  for (const auto& row : legend) {
    page.rect(40, y + 3, 8, 8, row.r);
    // The distance of the row from the start of the array gives each thread its own symbol, 0xF041
    // to 0xF043. This needs the loop variable to be a reference, since a copy would not lie in the
    // array.
    page.glyph(0xF041 + static_cast<char32_t>(&row - legend), 50, y, 10, "Symbols");
    page.text(std::string(row.number) + " " + row.name, 70, y);
    y -= 14;
  }
  const auto rows = read_legend(page.scan, region(0, 600, 300, 750));
  // Only a lower bound here, so that a duplicate row does not stop the checks of number and name;
  // the exact count follows at the end.
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0].number, "310");
  EXPECT_EQ(rows[0].name, "Black");
  EXPECT_TRUE(rows[0].has_swatch);
  EXPECT_FLOAT_EQ(rows[0].r, 0.1f);
  EXPECT_EQ(rows[1].number, "321");
  EXPECT_EQ(rows[2].number, "3865");
  EXPECT_EQ(rows[2].name, "Winter White");
  // The swatch pass reads the same rows again: dropped as duplicates. White
  // is a word of the name Winter White, no code of its own.
  EXPECT_EQ(rows.size(), 3u);
}

TEST(ReadLegend, RectangleSizesThatCount) {
  // A swatch beside a one-font row with no symbol-like glyph: only the swatch pass reads it.
  const struct {
    float size;
    bool read;
  } cases[] = {{2, true}, {50, true}, {1.9f, false}, {50.1f, false}};
  // Both limits, 2 and 50, still count. The height is capped at 10, so the large cases differ only
  // in width, while the small ones shrink on both sides.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Page page;
    page.rect(60, 703, c.size, c.size > 10 ? 10 : c.size, 0.5f);
    page.glyph('x', 58, 700);
    page.text("310 Black", 90, 700);
    const auto rows = read_legend(page.scan, region(0, 600, 300, 750));
    const bool swatch_row = std::any_of(rows.begin(), rows.end(), [](const LegendRow& r) { return r.has_swatch; });
    EXPECT_EQ(swatch_row, c.read);
  }
}

TEST(ReadLegend, TallSymbolRows) {
  Page page;
  page.glyph('x', 50, 700, 24);  // a symbol drawn larger than the text
  page.text("310 Black", 80, 700);
  // This word stands 20 above the baseline, less than the symbol's size of 24, and must neither
  // join the name nor give a row.
  page.text("Notes", 200, 720);
  const auto rows = read_legend(page.scan, region(0, 600, 300, 750));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].number, "310");
  EXPECT_EQ(rows[0].name, "Black");
  EXPECT_EQ(rows[0].code_point, static_cast<std::uint32_t>('x'));
  EXPECT_FALSE(rows[0].has_swatch);
}

TEST(ReadLegend, SegmentPassSymbolLedAndLoneSymbols) {
  Page page;
  // Four lines, two rows: a symbol directly before its number reads, a number directly after a
  // word does not, a symbol 100 to the left of its number reads, and a symbol alone does not.
  page.text("X310 Black", 50, 700);
  page.text("Black310", 50, 680);
  page.glyph('x', 50, 660);
  page.text("321 Red", 150, 660);
  page.glyph('y', 50, 640);  // no number segment on its own row
  const auto rows = read_legend(page.scan, region(0, 600, 300, 750));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].number, "310");
  EXPECT_EQ(rows[0].name, "Black");
  EXPECT_EQ(rows[0].code_point, static_cast<std::uint32_t>('X'));
  EXPECT_EQ(rows[1].number, "321");
  EXPECT_EQ(rows[1].name, "Red");
  EXPECT_EQ(rows[1].code_point, static_cast<std::uint32_t>('x'));
}

TEST(ReadLegend, StopsAtThePassedDeadline) {
  Page page;
  // Fills 40 lines, from 700 down to 661, with 500 glyphs each, all inside the region, so the
  // empty result is due to the deadline and not to a lack of material.
  for (int i = 0; i < 20000; ++i) page.text("1", static_cast<float>(i % 500), 700.0f - static_cast<float>(i / 500));
  const ImportDeadline passed = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_TRUE(read_legend(page.scan, region(0, 0, 600, 800), passed).empty());
}

TEST(ReadLegend, SameInputSameRows) {
  Page page;
  page.rect(40, 703, 8, 8, 0.5f);
  page.glyph(0xF041, 50, 700, 10, "Symbols");
  // Two codes on one line, a swatch and a large symbol further down give several kinds of row at
  // once, and their order has to repeat too.
  page.text("310 Black  B5200 Snow", 70, 700);
  page.glyph('x', 50, 660, 24);
  page.text("321 Red", 80, 660);
  const auto first = read_legend(page.scan, region(0, 600, 300, 750));
  // Without this check the comparisons below would also hold between empty results.
  EXPECT_FALSE(first.empty());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read_legend(page.scan, region(0, 600, 300, 750)), first);
}

}  // namespace
}  // namespace velmorin::pdf
