// The legend table reader over legend rows laid out as printed legends:
// a symbol in a symbol font, the thread number and the name in a text font.
#include "engine/pdf/legend/legend_table.h"

#include <gtest/gtest.h>

#include "tests/pdf/legend_test_support.h"

#include <deque>
#include <string>

namespace velmorin::pdf {
namespace {

constexpr float kStep = 5;  // advance of one text glyph

class Legend {
 public:
  // One glyph; fill colour (r, 0, 0).
  GlyphRef glyph(char32_t cp, float x, std::string font = "Text", float r = 0.25f) {
    m_glyphs.push_back(test_support::legend_glyph(cp, x, m_y, 8, std::move(font), r));
    m_row.push_back(&m_glyphs.back());
    return &m_glyphs.back();
  }
  // A word of the text font starting at x, its spaces kept as glyphs; returns the x after it.
  float text(std::string_view s, float x) {
    for (const char c : s) {
      glyph(static_cast<unsigned char>(c), x);
      x += kStep;
    }
    return x;
  }
  void symbol(char32_t cp, float x) { glyph(cp, x, "Symbols", 0.75f); }
  void swatch(float cx, float cy, float r) {
    FilledRect rect;
    rect.x = cx - 3;
    rect.y = cy - 3;
    rect.width = rect.height = 6;
    rect.r = r;
    m_rects.push_back(rect);
  }
  // Ends the current text row; the next one is 12 pt lower.
  void next_row() {
    m_rows.push_back(m_row);
    m_row.clear();
    m_y -= 12;
  }
  float y() const { return m_y; }
  std::vector<LegendRow> read(float tolerance = 3) {
    if (!m_row.empty()) next_row();
    std::vector<const FilledRect*> rects;
    for (const auto& r : m_rects) rects.push_back(&r);
    return read_legend_table(m_rows, rects, tolerance);
  }

 private:
  std::deque<PageGlyph> m_glyphs;
  std::deque<FilledRect> m_rects;
  std::vector<GlyphRefs> m_rows;
  GlyphRefs m_row;
  float m_y = 700;
};

struct Expected {
  std::string number;
  std::string name;
  std::uint32_t code_point;
};

void expect_rows(const std::vector<LegendRow>& rows, const std::vector<Expected>& expected) {
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].number, expected[i].number) << i;
    EXPECT_EQ(rows[i].name, expected[i].name) << i;
    EXPECT_EQ(rows[i].code_point, expected[i].code_point) << i;
  }
}

TEST(LegendTable, SymbolNumberNameWithSwatch) {
  Legend legend;
  legend.symbol(0xF041, 50);
  legend.text("310 Black", 70);
  legend.swatch(40, legend.y(), 0.5f);
  const auto rows = legend.read();
  expect_rows(rows, {{"310", "Black", 0xF041}});
  EXPECT_TRUE(rows[0].has_swatch);
  EXPECT_FLOAT_EQ(rows[0].r, 0.5f);
  EXPECT_TRUE(rows[0].alternate_code_points.empty());
}

TEST(LegendTable, WithoutSwatchTheSymbolGivesTheColour) {
  Legend legend;
  legend.symbol(0xF041, 50);
  legend.text("310 Black", 70);
  legend.swatch(40, legend.y() + 20, 0.5f);  // another row's swatch
  const auto rows = legend.read();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].has_swatch);
  EXPECT_FLOAT_EQ(rows[0].r, 0.75f);
}

TEST(LegendTable, HeaderedTableOfSeveralRows) {
  Legend legend;
  legend.text("Symbol", 50);
  legend.text("DMC", 90);
  legend.text("Name", 130);
  legend.text("Skeins", 220);
  legend.next_row();
  const struct {
    char32_t symbol;
    const char* number;
    const char* name;
  } table[] = {{0xF06C, "310", "Black"}, {0xF06E, "3865", "Winter White"}, {0xF075, "321", "Christmas Red"}};
  for (const auto& t : table) {
    legend.symbol(t.symbol, 55);
    legend.text(t.number, 90);
    legend.text(t.name, 130);
    legend.text("1", 225);
    legend.next_row();
  }
  // The reader knows no columns: each skein count is a number of its own
  // (the callers' merging sorts them out). White inside the name Winter White
  // is a word of it, not a named code.
  expect_rows(legend.read(), {{"310", "Black", 0xF06C},
                              {"1", "", 0xF06C},
                              {"3865", "Winter White", 0xF06E},
                              {"1", "", 0xF06E},
                              {"321", "Christmas Red", 0xF075},
                              {"1", "", 0xF075}});
}

TEST(LegendTable, TwoEntriesOnOneLine) {
  Legend legend;
  legend.symbol(0xF041, 50);
  legend.text("310 Black", 70);
  legend.symbol(0xF042, 150);
  legend.text("321 Red", 170);
  expect_rows(legend.read(), {{"310", "Black", 0xF041}, {"321", "Red", 0xF042}});
}

TEST(LegendTable, NumbersInBracketsAndDecimalsAreNoEntries) {
  const struct {
    const char* after_symbol;
    std::vector<Expected> rows;
  } cases[] = {
      {"Black (310)", {}},
      {"[310] Black", {}},
      {"310] Black", {{"310", "Black", 0xF041}}},  // "]" is symbol-like, so not in the name
      {"14.5 cm", {}},
      {"(310 Black", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after_symbol);
    Legend legend;
    legend.symbol(0xF041, 50);
    legend.text(c.after_symbol, 70);
    expect_rows(legend.read(), c.rows);
  }
}

TEST(LegendTable, SymbolTooFarLeftGivesNoEntry) {
  Legend legend;
  legend.symbol(0xF041, 50);
  legend.text("310 Black", 251);
  EXPECT_TRUE(legend.read().empty());
}

TEST(LegendTable, CopyrightLinesAreNoEntries) {
  Legend legend;
  legend.symbol(0xA9, 50);
  legend.text("2021 Stitch Studio", 70);
  legend.next_row();
  legend.symbol(0xF041, 50);
  legend.text("12 Copyright notice", 70);
  legend.next_row();
  legend.symbol(0xF041, 50);
  legend.text("2021 Pattern", 70);
  EXPECT_TRUE(legend.read().empty());
}

TEST(LegendTable, SingleGlyphRowAndEmptyRowsGiveNothing) {
  Legend legend;
  legend.text("7", 70);
  legend.next_row();
  legend.next_row();
  EXPECT_TRUE(legend.read().empty());
}

TEST(LegendTable, OneFontRowFindsSymbolLikeGlyphs) {
  Legend legend;
  legend.glyph('#', 50);
  legend.text("310 Black", 70);
  legend.next_row();
  legend.glyph('x', 50);  // a letter is no symbol in a one-font row
  legend.text("321 Red", 70);
  expect_rows(legend.read(), {{"310", "Black", '#'}});
}

TEST(LegendTable, StrandColumnReadsAsItsOwnNumber) {
  Legend legend;
  legend.symbol(0xF041, 50);
  legend.text("310", 70);
  legend.text("2", 120);
  legend.text("Black", 140);
  expect_rows(legend.read(), {{"310", "", 0xF041}, {"2", "Black", 0xF041}});
}

TEST(LegendTable, SlashBetweenTwoNumbers) {
  Legend legend;
  legend.symbol(0xF041, 50);
  legend.text("310 / 321 Red", 70);
  expect_rows(legend.read(), {{"310", "/", 0xF041}, {"321", "Red", 0xF041}});
}

TEST(LegendTable, LetteredCodesAndNamedCodes) {
  Legend legend;
  legend.symbol(0xF041, 50);
  legend.text("B5200 Snow White", 70);
  // White lies inside the name of 5200 with the same symbol: a word of the
  // name. Read as a code, it took the row's place in the page merge, which
  // keeps the later of two rows of one symbol and colour.
  expect_rows(legend.read(), {{"5200", "Snow White", 0xF041}, {"B5200", "Snow", 0xF041}});
}

TEST(LegendTable, NamedCodeInsideANameIsNoEntry) {
  const struct {
    const char* text;
    std::vector<std::string> numbers;
  } cases[] = {
      {"24 White Lavender", {"24"}},
      {"3865 Ecru Light", {"3865"}},
      {"White", {"White"}},          // a named code with no number before it
      {"310 Black White", {"310"}},  // inside the name, whatever its place
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Legend legend;
    legend.symbol(0xF041, 50);
    legend.text(c.text, 70);
    std::vector<std::string> numbers;
    for (const auto& row : legend.read()) numbers.push_back(row.number);
    EXPECT_EQ(numbers, c.numbers);
  }
}

TEST(LegendTable, BrandWordBeforeNamedCodeStartsTheNextEntry) {
  Legend legend;
  legend.symbol(0xF041, 50);
  legend.text("3865 Winter White DMC blanc", 70);
  const auto rows = legend.read();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].number, "3865");
  EXPECT_EQ(rows[0].name, "Winter White");
  // The lettered pass: blanc, after the name, is a code; DMC goes with it.
  // White, inside the name, is not.
  expect_rows(rows, {{"3865", "Winter White", 0xF041}, {"blanc", "", 0xF041}});
}

TEST(LegendTable, AnchorLegendWithLetteredCodes) {
  Legend legend;
  legend.text("Anchor", 50);
  legend.next_row();
  legend.symbol(0xF041, 50);
  legend.text("E3821 Gold", 70);
  legend.swatch(45, legend.y(), 0.9f);
  const auto rows = legend.read();
  expect_rows(rows, {{"3821", "Gold", 0xF041}, {"E3821", "Gold", 0xF041}});
  EXPECT_TRUE(rows[1].has_swatch);
}

TEST(LegendTable, SameInputSameRows) {
  const auto read = [] {
    Legend legend;
    legend.symbol(0xF041, 50);
    legend.text("310 Black", 70);
    legend.symbol(0xF042, 150);
    legend.text("B5200 Snow", 170);
    return legend.read();
  };
  const auto first = read();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read(), first);
}

}  // namespace
}  // namespace velmorin::pdf

namespace velmorin::pdf {
namespace {

// Some producers map the text font's space to a tab: a tab before a number
// is spacing, not the thread's symbol, as in this back-stitch line of a key.
TEST(LegendTable, TabInTheTextFontIsNoSymbol) {
  Legend legend;
  legend.text("DMC\t3829", 96);
  legend.text("French\tknot:\tOld\tGold", 166);
  legend.next_row();
  legend.text("DMC\tB5200", 96);
  legend.text("Backstitch:\tSnow", 166);
  EXPECT_TRUE(legend.read().empty());

  Legend with_symbol;  // the same line led by a symbol still reads
  with_symbol.symbol(0x25A0, 40);
  with_symbol.text("DMC\t3829", 96);
  with_symbol.text("Old\tGold", 166);
  expect_rows(with_symbol.read(), {{"3829", "Old\tGold", 0x25A0}});
}

}  // namespace
}  // namespace velmorin::pdf

namespace velmorin::pdf {
namespace {

// Forms that pattern programs print in their legend tables: a one-digit code
// after the brand or its abbreviation, a blend of two threads on one row, and
// a symbol font's space as a thread's symbol (a filled square).
TEST(LegendTable, PatternProgramLegendForms) {
  const struct {
    const char* name;
    char32_t symbol;
    const char* number_column;
    const char* name_column;
    const char* blend_column;
    std::vector<Expected> rows;
  } cases[] = {
      {"OneDigitAfterAbbreviation", U'o', "ANC 1", "Snow White", "", {{"1", "Snow White", U'o'}}},
      {"OneDigitAfterBrandWord", U'%', "Anchor 2", "- White", "", {{"2", "- White", U'%'}}},
      {"OneDigitWithoutBrandIsNoCode", U'o', "1", "Snow White", "", {{"White", "", U'o'}}},
      {"Blend", U'W', "ANC 293", "ANC 293 blended ANC 95", "ANC 95", {{"293+95", "ANC 293 blended ANC 95", U'W'}}},
      {"SymbolFontSpace", U' ', "Anchor 1074", "- Darker Sea Green", "", {{"1074", "- Darker Sea Green", U' '}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Legend legend;
    legend.symbol(c.symbol, 40);
    legend.text(c.number_column, 60);
    legend.text(c.name_column, 130);
    legend.text(c.blend_column, 300);
    expect_rows(legend.read(), c.rows);
  }
}

// Named codes in the lettered pass: after a number sign, and a named code
// printed as the name of the code before it.
TEST(LegendTable, NamedCodesAfterANumberSignAndAsNames) {
  const struct {
    const char* text;
    std::vector<Expected> rows;
  } cases[] = {
      {"#Blanc White", {{"Blanc", "White", 0xF041}}},
      {"Blanc White", {{"Blanc", "White", 0xF041}}},
      {"#B5200 Snow White", {{"5200", "Snow White", 0xF041}, {"B5200", "Snow", 0xF041}}},
      {"DMC-Blanc White", {{"Blanc", "White", 0xF041}}},
      {"DMC-725 Topaz", {{"725", "Topaz", 0xF041}, {"DMC-725", "Topaz", 0xF041}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Legend legend;
    legend.symbol(0xF041, 50);
    legend.text(c.text, 70);
    expect_rows(legend.read(), c.rows);
  }
}

// A space of the text font at the start of a row stays spacing.
TEST(LegendTable, TextFontSpaceIsNoSymbol) {
  Legend legend;
  legend.text(" 310 Black", 40);
  EXPECT_TRUE(legend.read().empty());
}

}  // namespace
}  // namespace velmorin::pdf
