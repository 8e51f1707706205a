// Swatch-row readers: sibling entries on lines already read, and entries of
// a swatch and text without a symbol glyph.
#include "engine/pdf/legend/swatch_rows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/pdf/legend/legend_pages.h"
#include "tests/pdf/legend_test_support.h"

namespace velmorin::pdf {
namespace {

using test_support::LegendPageBuilder;

// Legend lines 20 pt apart, each with a 10 pt swatch at x 20..30 whose
// centre lies 3 pt above the baseline, and its text from x 40.
struct SwatchLegend {
  LegendPageBuilder page;
  float y = 700;

  void line(std::string_view text, float red = 0.5f) {
    page.rect(25, y + 3, 10, 10, red);
    page.text(text, 40, y);
    y -= 20;
  }
  std::vector<LegendRow> read(const std::vector<LegendRow>& so_far = {}) const {
    return read_swatch_rows(legend_lines(page.glyph_refs()), page.rects(), so_far);
  }
};

struct Entry {
  std::string number, name;
};

std::vector<Entry> entries(const std::vector<LegendRow>& rows) {
  std::vector<Entry> out;
  for (const auto& r : rows) out.push_back({r.number, r.name});
  return out;
}

void expect_entries(const std::vector<LegendRow>& rows, const std::vector<Entry>& expected) {
  const auto got = entries(rows);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].number, expected[i].number) << i;
    EXPECT_EQ(got[i].name, expected[i].name) << i;
  }
}

TEST(SwatchRows, ReadsNumberAndNameByTheFirstRule) {
  struct Case {
    const char* text;
    std::vector<Entry> expected;
  };
  const Case cases[] = {
      {"310 Black", {{"310", "Black"}}},
      {"Black 310", {{"Black 310", ""}}},
      {"310 (dark red)", {}},  // 310 with an empty name: bare, and no brand to complete it
      {"310 12", {}},  // a name without a letter
      {"DMC Blanc White", {{"DMC Blanc", "White"}}},
      {"Blanc Snow", {}},
      {"310 Copyright Studio", {}},
      {"+ 310 Black", {}},  // a symbol in the band: left to the other readers
      // A number's asterisk mark is no symbol: palettes mark some threads so.
      {"3894* Parrot Green", {{"3894", "Parrot Green"}}},
      {"3894 * Parrot Green", {}},  // apart from the digits it is a symbol
      {"3* Parrot Green", {}},      // one digit gives no step to measure it by
      {"310\tBlack\tDark", {{"310", "Black Dark"}}},  // a tab for a space is no symbol
      // A strands column before the code, counts after the name.
      {"2 310 Black 1234 1", {{"310", "Black"}}},
      {"2 DMC 3865 Winter White 143 1", {{"DMC 3865", "Winter White"}}},
      {"2 DMC Ecru Ecru/off-white 42 1", {{"DMC Ecru", "Ecru/off-white"}}},
      {"2 DMC Blanc White 72 1", {{"DMC Blanc", "White"}}},
      {"2 Tin", {{"2", "Tin"}}},  // no code after it: the code itself (DMC 2)
      {"DMC-Blanc White", {{"DMC Blanc", "White"}}},
      {"2 DMC-Ecru Ecru 4 1", {{"DMC Ecru", "Ecru"}}},
  };
  for (const Case& c : cases) {
    SwatchLegend legend;
    legend.line(c.text);
    SCOPED_TRACE(c.text);
    expect_entries(legend.read(), c.expected);
  }
}

TEST(SwatchRows, RowsCarryTheSwatchAndNoSymbol) {
  SwatchLegend legend;
  legend.line("DMC 310 Black", 0.2f);
  legend.page.rect(25, 703, 10, 10, 0.9f, 0x100005);  // an image painting the same box
  const auto rows = legend.read();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].number, "DMC 310");
  EXPECT_EQ(rows[0].code_point, kNoSymbol);
  EXPECT_TRUE(rows[0].has_swatch);
  EXPECT_FLOAT_EQ(rows[0].r, 0.9f);  // the image wins over the path fill of its box
  EXPECT_EQ(rows[0].alternate_code_points, std::vector<std::uint32_t>{0x100005});
}

TEST(SwatchRows, NeedsRectanglesNearTheLine) {
  SwatchLegend none;
  none.page.text("310 Black", 40, 700);
  EXPECT_TRUE(none.read().empty());

  for (const float dy : {7.5f, 7.6f}) {
    LegendPageBuilder page;
    page.text("310 Black", 40, 700);  // mean y 700
    page.rect(25, 700 + dy, 10, 10, 0.5f);
    const auto rows = read_swatch_rows(legend_lines(page.glyph_refs()), page.rects(), {});
    EXPECT_EQ(rows.size(), dy <= 7.5f ? 1u : 0u) << dy;
  }
}

TEST(SwatchRows, GroupsNeighbouringRectanglesIntoOneSwatch) {
  for (const float gap : {6.0f, 6.1f}) {
    LegendPageBuilder page;
    page.rect(5, 703, 10, 10, 0.5f);
    page.rect(15 + gap, 703, 10, 10, 0.5f);  // left edge at 10 + gap
    page.text("310 Black", 40, 700);
    const auto rows = read_swatch_rows(legend_lines(page.glyph_refs()), page.rects(), {});
    // One swatch reads the text once; two swatches read it from the second
    // one's band (the first band then holds no text).
    ASSERT_EQ(rows.size(), 1u) << gap;
  }
  // Two swatches, two entries on one line.
  LegendPageBuilder page;
  page.rect(25, 703, 10, 10, 0.2f);
  page.text("310 Black", 40, 700);
  page.rect(145, 703, 10, 10, 0.8f);
  page.text("321 Red", 160, 700);
  const auto rows = read_swatch_rows(legend_lines(page.glyph_refs()), page.rects(), {});
  expect_entries(rows, {{"310", "Black"}, {"321", "Red"}});
  EXPECT_FLOAT_EQ(rows[1].r, 0.8f);
}

TEST(SwatchRows, CompletesBareCodesWithTheLegendsBrand) {
  SwatchLegend branded;
  branded.line("DMC 310 Black");
  branded.line("DMC 321 Red");
  branded.line("Ecru");
  branded.line("550 (dark red)");
  expect_entries(branded.read(), {{"DMC 310", "Black"}, {"DMC 321", "Red"}, {"DMC Ecru", ""}, {"DMC 550", ""}});

  SwatchLegend one_brand;
  one_brand.line("DMC 310 Black");
  one_brand.line("Ecru");
  expect_entries(one_brand.read(), {{"DMC 310", "Black"}});

  SwatchLegend lettered;  // branded by their letters only: no brand word to add
  lettered.line("B5200 Snow");
  lettered.line("E3821 Gold");
  lettered.line("Ecru");
  expect_entries(lettered.read(), {{"B5200", "Snow"}, {"E3821", "Gold"}, {"Ecru", ""}});
}

TEST(SwatchRows, DropsEntriesRepeatingARowReadWithItsSymbol) {
  SwatchLegend legend;
  legend.line("A 310 Black");
  LegendRow earlier;
  earlier.number = "310";
  earlier.code_point = 'A';
  EXPECT_TRUE(legend.read({earlier}).empty());
  expect_entries(legend.read(), {{"A 310", "Black"}});
}

TEST(SwatchRows, TracesEachEntryWhileTheSwitchIsSet) {
  SwatchLegend legend;
  legend.line("310 Black", 1.0f);
  ::setenv("VELMORIN_DEBUG_SWATCH", "", 1);
  testing::internal::CaptureStderr();
  (void)legend.read();
  const std::string traced = testing::internal::GetCapturedStderr();
  ::unsetenv("VELMORIN_DEBUG_SWATCH");
  EXPECT_EQ(traced,
            "[swatch] row_y=700.0 block=[20.0,30.0] col=[-inf,inf] color=#ff0000 number=310 name=Black\n");
  testing::internal::CaptureStderr();
  (void)legend.read();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// "■ 310 Black", a wide gap, then another entry of the same line.
struct SiblingLine {
  LegendPageBuilder page;
  SiblingLine(std::string_view second_number = "550", float symbol_x = 120) {
    page.glyph(0x25A0, 10, 700);
    page.text("310 Black", 20, 700);
    page.glyph(0x25B2, symbol_x, 700, 10, "Text", 0.7f);
    page.text(std::string(second_number) + " Violet", 132, 700);
  }
  std::vector<LegendRow> read(bool with_earlier_row = true) const {
    LegendRow earlier;
    earlier.number = "310";
    earlier.code_point = 0x25A0;
    std::vector<LegendRow> so_far;
    if (with_earlier_row) so_far.push_back(earlier);
    return read_sibling_rows(legend_lines(page.glyph_refs()), page.rects(), so_far);
  }
};

TEST(SiblingRows, ReadsTheOtherEntriesOfALineAlreadyRead) {
  const SiblingLine line;
  const auto rows = line.read();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].number, "550");
  EXPECT_EQ(rows[0].name, "Violet");
  EXPECT_EQ(rows[0].code_point, 0x25B2u);
  EXPECT_FLOAT_EQ(rows[0].r, 0.7f);  // no swatch: the symbol's own colour
  EXPECT_FALSE(rows[0].has_swatch);
  EXPECT_TRUE(line.read(false).empty());  // no row of this line was read before
}

TEST(SiblingRows, TakesTheSwatchBesideTheSymbol) {
  SiblingLine line;
  line.page.rect(110, 703, 8, 8, 0.3f);
  const auto rows = line.read();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].has_swatch);
  EXPECT_FLOAT_EQ(rows[0].r, 0.3f);
}

TEST(SiblingRows, RefusesBracketedDecimalAndCrowdedNumbers) {
  EXPECT_TRUE(SiblingLine("(550)").read().empty());
  EXPECT_TRUE(SiblingLine("2.5").read().empty());
  EXPECT_TRUE(SiblingLine("550", 128).read().empty());  // the symbol crowds the number
}

}  // namespace
}  // namespace velmorin::pdf

namespace velmorin::pdf {
namespace {

// A legend of colours only prints each colour as its code beside its swatch.
TEST(ColourCodeRows, ReadsEveryPrintedColourCodeOnce) {
  SwatchLegend legend;
  legend.line("#EF434E 966");
  legend.line("#333b78 692");
  legend.line("#EF434E 86");      // a second count of the same colour
  legend.line("#12345 Red");      // five digits
  legend.line("EF434E");          // no "#"
  legend.line("#GG0000");
  const auto rows = read_colour_code_rows(legend_lines(legend.page.glyph_refs()), legend.page.rects());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].number, "#EF434E");
  EXPECT_EQ(rows[1].number, "#333B78");
  EXPECT_EQ(rows[1].code_point, kNoSymbol);
  EXPECT_TRUE(rows[1].has_swatch);
  // The swatch as drawn gives the colour the chart's cells are drawn in.
  EXPECT_FLOAT_EQ(rows[1].r, 0.5f);
  EXPECT_FLOAT_EQ(rows[1].b, 0);
  // Without a swatch before it, the printed colour.
  LegendPageBuilder bare;
  bare.text("#333B78", 40, 500);
  bare.rect(150, 503, 10, 10, 0.9f);  // after the code: a stitch count's mark
  const auto printed = read_colour_code_rows(legend_lines(bare.glyph_refs()), bare.rects());
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_FLOAT_EQ(printed[0].r, 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(printed[0].b, 0x78 / 255.0f);
  EXPECT_TRUE(read_colour_code_rows({}, {}).empty());
}

TEST(ColourCodeRows, ColourCodeTextOnly) {
  EXPECT_TRUE(colour_code_of("#fae500"));
  EXPECT_EQ(*colour_code_of(" #FFFFFF "), (std::array<std::uint8_t, 3>{255, 255, 255}));
  for (const char* no : {"#FAE50", "FAE500", "#FAE5000", "310", "", "#"}) EXPECT_FALSE(colour_code_of(no)) << no;
}

}  // namespace
}  // namespace velmorin::pdf
