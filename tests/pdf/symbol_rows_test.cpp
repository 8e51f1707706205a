// Symbol-led legend rows: a symbol, then the number and the name.
#include "engine/pdf/legend/symbol_rows.h"

#include <gtest/gtest.h>

#include "tests/pdf/legend_test_support.h"

#include <deque>
#include <string>

namespace velmorin::pdf {
namespace {

struct Line {
  std::deque<PageGlyph> store;
  GlyphRefs glyphs;
  std::vector<FilledRect> rects;

  void glyph(char32_t cp, float x, float r = 0.3f) {
    store.push_back(test_support::legend_glyph(cp, x, 500, 8, "", r));
    glyphs.push_back(&store.back());
  }
  // A symbol at x, then the text from text_x on with 5 pt steps.
  Line(char32_t symbol, float x, std::string_view text, float text_x) {
    glyph(symbol, x, 0.7f);
    for (const char c : text) {
      glyph(static_cast<unsigned char>(c), text_x);
      text_x += 5;
    }
  }
  void rect(float cx, float cy, float w, float r, float g = 0, float b = 0) {
    rects.push_back({kPathFillSource, cx - w / 2, cy - w / 2, w, w, r, g, b});
  }
  std::optional<LegendRow> parse() const { return parse_symbol_row(glyphs, rect_refs(rects)); }
};

TEST(SymbolRows, ReadsOrRefusesTheText) {
  const struct {
    char32_t symbol;
    const char* text;
    float text_x;
    const char* number;  // nullptr: no row
    const char* name;
  } cases[] = {
      {0x2605, "310 Black", 110, "310", "Black"},
      {0x2605, "310 Black", 104, nullptr, nullptr},  // closer than 0.6 x height
      {0x2605, " 310 Black", 104, "310", "Black"},   // unless a space follows the symbol
      {'1', "20 Black", 105, nullptr, nullptr},      // 1 begins the printed number 120
      {'5', "20 x 30 stitches", 140, nullptr, nullptr},
      {'5', "20 Black", 140, "20", "Black"},
      {'5', "20 x 30", 140, "20", "x 30"},
      {'5', "20w x 30h", 140, nullptr, nullptr},
      {'5', "20W X 30H", 140, nullptr, nullptr},
      {0x2605, "310", 110, nullptr, nullptr},
      {0x2605, "310 123", 110, nullptr, nullptr},
      {0x2605, "0 Ecru", 110, nullptr, nullptr},
      {0x2605, "01 White", 110, nullptr, nullptr},
      {0x2605, "012 Red", 110, nullptr, nullptr},
      {0x2605, "0403 Black", 110, "0403", "Black"},
      {0x2605, "3684* Mauve", 110, "3684", "Mauve"},  // the number's asterisk mark
      {0x2605, "123456 Black", 110, nullptr, nullptr},
      {0x2605, "2 DMC 310 Black", 110, "310", "Black"},
      {0x2605, "2 dmc. 310 Black", 110, "310", "Black"},
      {0x2605, "2DMC-310 Black", 110, "310", "Black"},
      {0x2605, "1 anchor 403 Black", 110, "403", "Black"},
      {0x2605, "2 XYZ 310 Black", 110, "2", "XYZ 310 Black"},
      {0x2605, "2 DMC 000 Black", 110, "2", "DMC 000 Black"},
      {' ', "310 Black", 110, nullptr, nullptr},    // a space is no symbol
      {'\t', "310 Black", 110, "310", "Black"},     // a control character is
      {0x2605, "310 Bl\xC3\xA9", 110, "310", "Bl\xC3\x83\xC2\xA9"},  // bytes as glyphs: Latin-1 code points
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Line line(c.symbol, 100, c.text, c.text_x);
    const auto row = line.parse();
    if (!c.number) {
      EXPECT_FALSE(row.has_value());
      continue;
    }
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->number, c.number);
    EXPECT_EQ(row->name, c.name);
    EXPECT_EQ(row->code_point, static_cast<std::uint32_t>(c.symbol));
    EXPECT_TRUE(row->alternate_code_points.empty());
  }
}

TEST(SymbolRows, SwatchColourFromTheNearestSmallColouredRectangle) {
  Line line(0x2605, 100, "310 Black", 110);
  line.rect(100, 500, 6, 1, 1, 1);  // near-white
  line.rect(100, 500, 40, 0.2f);     // too large
  line.rect(74, 500, 6, 0.4f);       // centre 26 pt to the left
  auto row = line.parse();
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->has_swatch);
  EXPECT_FLOAT_EQ(row->r, 0.7f);

  line.rect(90, 500, 6, 0.5f);
  line.rect(110, 500, 6, 0.6f);  // as near as the one before: the first stays
  line.rect(95, 500, 6, 0.8f);   // nearer
  row = line.parse();
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->has_swatch);
  EXPECT_FLOAT_EQ(row->r, 0.8f);
  line.rects.pop_back();
  EXPECT_FLOAT_EQ(line.parse()->r, 0.5f);
}

TEST(SymbolRows, LinesCutIntoStretchesAtWideGaps) {
  Line line(0x2605, 100, "310 Black", 110);
  line.glyph(0x25A0, 240);
  const std::string_view second = "321 Red";
  for (std::size_t i = 0; i < second.size(); ++i) line.glyph(static_cast<unsigned char>(second[i]), 250 + 5.0f * i);
  const auto rows = symbol_rows_from_lines({line.glyphs, {}}, rect_refs(line.rects));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].number, "310");
  EXPECT_EQ(rows[1].number, "321");
  EXPECT_EQ(rows[1].code_point, 0x25A0u);
}

// A table in columns: symbol at 40, number at 96, name at 166, skeins at
// 396, all in the text's font. A two-digit number leaves 64 pt before the
// name, more than the segment gap; the name is still the number's.
TEST(SymbolRows, NameInAColumnOfItsOwnBelongsToTheShortNumberBeforeIt) {
  const struct {
    const char* number;
    const char* name;    // at name_x
    float name_x;
    float other_x;       // a second stretch "★321 Red" from here; 0: none
    std::size_t rows;
    const char* read_name;  // of the first row; nullptr: no row
  } cases[] = {
      {"22", "Alizarian", 166, 0, 1, "Alizarian"},
      {"782", "Topaz", 166, 0, 1, "Topaz"},  // 58 pt: one stretch already
      {"22", "Alizarian", 166, 290, 2, "Alizarian"},
      {"22", "2", 166, 0, 0, nullptr},       // no letter: a count column, no name
      {"22", "Alizarian", 225, 0, 0, nullptr},  // beyond 120 pt
      {"22 Red", "Alizarian", 200, 0, 1, "Red"},  // named already: no join
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.number) + " " + c.name);
    Line line('A', 40, c.number, 96);
    float x = c.name_x;
    for (const char ch : std::string_view(c.name)) line.glyph(static_cast<unsigned char>(ch), x), x += 5;
    line.glyph('1', 396);
    if (c.other_x > 0) {
      line.glyph(0x2605, c.other_x);
      x = c.other_x + 10;
      for (const char ch : std::string_view("321 Red")) line.glyph(static_cast<unsigned char>(ch), x), x += 5;
    }
    const auto rows = symbol_rows_from_lines({line.glyphs}, rect_refs(line.rects));
    ASSERT_EQ(rows.size(), c.rows);
    if (!c.read_name) continue;
    EXPECT_EQ(rows[0].code_point, U'A');
    EXPECT_EQ(rows[0].name, c.read_name);
    if (c.rows == 2) {
      EXPECT_EQ(rows[1].number, "321");
    }
  }
}

}  // namespace
}  // namespace velmorin::pdf
