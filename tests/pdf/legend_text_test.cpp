// Text helpers of the legend readers, over glyphs laid out in the tests.
#include "engine/pdf/legend/legend_text.h"

#include <gtest/gtest.h>

#include "tests/pdf/legend_test_support.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>

namespace velmorin::pdf {
namespace {

// Glyphs kept at stable addresses, handed out as references.
struct Glyphs {
  // A deque's push_back never moves the elements already stored, so every pointer from add stays
  // valid as long as this struct lives; a vector could reallocate and leave the earlier ones
  // dangling.
  std::deque<PageGlyph> store;
  GlyphRef add(char32_t cp, float x, float y = 0, float height = 10, std::string font = "F1") {
    store.push_back(test_support::legend_glyph(cp, x, y, height, std::move(font)));
    return &store.back();
  }
  GlyphRefs text(std::string_view s, float x, float step, float y = 0) {
    GlyphRefs out;
    for (const char c : s) {
      // The cast keeps a byte above 0x7F from being sign-extended into a huge code point where
      // char is signed.
      out.push_back(add(static_cast<unsigned char>(c), x, y));
      x += step;
    }
    return out;
  }
};

std::vector<std::string> texts(const std::vector<RowToken>& tokens) {
  std::vector<std::string> out;
  for (const auto& t : tokens) out.push_back(t.text);
  return out;
}

TEST(GlyphsToText, SpacesAtWideStepsByMedianOrHeight) {
  Glyphs g;
  // The steps 5, 5 and 20 have the median 5, and only the step of 20 is wide enough against it to
  // become a space.
  EXPECT_EQ(glyphs_to_text({g.add('a', 0), g.add('b', 5), g.add('c', 10), g.add('d', 30)}), "abc d");
  // A lone step is its own median, so the height decides here: at height 10 a step of 8 gives a
  // space and one of 7.9 does not.
  EXPECT_EQ(glyphs_to_text({g.add('a', 0), g.add('b', 8)}), "a b");
  EXPECT_EQ(glyphs_to_text({g.add('a', 0), g.add('b', 7.9f)}), "ab");
  EXPECT_EQ(glyphs_to_text({g.add('a', 0)}), "a");
  EXPECT_EQ(glyphs_to_text({}), "");
  // Right to left: no positive step, and the height rule never fires backwards.
  EXPECT_EQ(glyphs_to_text({g.add('a', 30), g.add('b', 20), g.add('c', 10)}), "abc");
  EXPECT_EQ(glyphs_to_text({g.add('a', 0), g.add(0xE9, 20)}), "a \xC3\xA9");
}

TEST(SortGlyphsByX, StableAndTotalOrder) {
  Glyphs g;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The glyphs c and d share x = 5 and must keep their input order, while -0.0 goes before 0.0.
  // The two NaNs differ in sign and belong at opposite ends of the row.
  GlyphRefs row{g.add('c', 5), g.add('n', nan), g.add('a', -0.0f), g.add('b', 0.0f), g.add('d', 5), g.add('m', -nan)};
  sort_glyphs_by_x(row);
  // Whether negating quiet_NaN sets or clears the sign bit depends on the platform's NaN, so the
  // expected text is picked at run time: the negative NaN comes first, the positive one last.
  EXPECT_EQ(glyph_list_text(row), std::string(std::signbit(-nan) ? "mabcdn" : "nabcdm"));
  EXPECT_TRUE(total_order_less(-0.0f, 0.0f));
  EXPECT_FALSE(total_order_less(0.0f, -0.0f));
  EXPECT_TRUE(total_order_less(-std::numeric_limits<float>::infinity(), -1e30f));
}

TEST(SortTotalOrder, KeepsEveryBitPatternInTotalOrder) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float payload_nan = std::bit_cast<float>(std::uint32_t{0x7FC0'1234});
  const std::vector<std::vector<float>> cases = {
      {},
      {1.5f},
      {3.0f, -2.0f, 0.0f, -0.0f, 2.0f, -3.0f},
      {nan, -nan, inf, -inf, tiny, -tiny, 0.0f, -0.0f, payload_nan, -payload_nan},
      {-1e30f, 1e-30f, -1e-30f, 1e30f, -1e30f, 5.0f, 5.0f, -0.0f, -0.0f},
  };
  // Bit patterns are compared because float equality calls two NaNs different and takes -0.0 for
  // 0.0, which would hide a misplaced zero.
  const auto bits = [](const std::vector<float>& values) {
    std::vector<std::uint32_t> out;
    for (const float value : values) out.push_back(std::bit_cast<std::uint32_t>(value));
    return out;
  };
  for (const std::vector<float>& values : cases) {
    std::vector<float> expected = values;
    // The standard sort with the comparator is the reference. Values that tie in the total order
    // have the same bits, so stability cannot make the two results differ.
    std::stable_sort(expected.begin(), expected.end(), [](float a, float b) { return total_order_less(a, b); });
    std::vector<float> sorted = values;
    sort_total_order(sorted);
    EXPECT_EQ(bits(sorted), bits(expected));
  }
}

TEST(SplitRowIntoTokens, GapFromMedianStepAndSpaceGlyphs) {
  Glyphs g;
  auto row = g.text("abc", 0, 5);
  row.push_back(g.add('d', 26));  // a 16 pt step against a median of 5: T = 15
  row.push_back(g.add('e', 31));
  EXPECT_EQ(texts(split_row_into_tokens(row)), (std::vector<std::string>{"abc", "de"}));
  // With one step the median is the step itself, so a limit of three times the median could never
  // cut. That 60 cuts and 40 does not shows that the limit is also bounded from above.
  EXPECT_EQ(texts(split_row_into_tokens({g.add('a', 0), g.add('b', 40)})), (std::vector<std::string>{"ab"}));
  EXPECT_EQ(texts(split_row_into_tokens({g.add('a', 0), g.add('b', 60)})), (std::vector<std::string>{"a", "b"}));
  // All steps are 4 here, so the cut comes from the space glyphs alone, and two spaces in a row
  // leave no empty token between them.
  EXPECT_EQ(texts(split_row_into_tokens(g.text("A  B", 0, 4))), (std::vector<std::string>{"A", "B"}));
  // Input order does not matter: the row is sorted by x first.
  EXPECT_EQ(texts(split_row_into_tokens({g.add('b', 4), g.add('a', 0)})), (std::vector<std::string>{"ab"}));
  EXPECT_TRUE(split_row_into_tokens({}).empty());
}

TEST(FindDigitRuns, GroupsDigitsOnOneBaseline) {
  Glyphs g;
  // A single glyph gives no run at all, yet the two digits 3 pt apart in y further down give two
  // runs, so the minimum applies to the input and not to a run.
  EXPECT_TRUE(find_digit_runs({g.add('1', 0)}).empty());
  auto runs = find_digit_runs({g.add('1', 0), g.add('2', 6)});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(glyph_list_text(runs[0]), "12");
  EXPECT_EQ(find_digit_runs({g.add('1', 0), g.add('2', 6, 3)}).size(), 2u);
  // 310 and 3865 on one line, letters between them ignored.
  auto line = g.text("310 Black", 0, 5);
  const auto more = g.text("3865", 80, 5);
  line.insert(line.end(), more.begin(), more.end());
  // The last digit of 310 lies at x = 10 and the first of 3865 at x = 80, and that distance parts
  // the runs.
  runs = find_digit_runs(line);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(glyph_list_text(runs[0]), "310");
  EXPECT_EQ(glyph_list_text(runs[1]), "3865");
}

TEST(ThreadNumbers, AcceptedAndRefusedTexts) {
  // Each lettered code in the table is also a thread number, but plain digits are a number only.
  // Outer spaces are ignored and inner ones refuse the text. Twelve letters before a digit still
  // pass, thirteen do not.
  const struct {
    const char* text;
    bool number;
    bool lettered;
  } cases[] = {
      {"310", true, false},        {"0", true, false},          {" 310 ", true, false},
      {"B5200", true, true},       {"E3821", true, true},       {"ECRU", true, true},
      {"blanc", true, true},       {"White", true, true},       {"DMC-310", true, true},
      {"kr.4", true, true},        {"SP01", true, true},        {"A", false, false},
      {"A-12", false, false},      {"ABC", false, false},       {"12a", false, false},
      {"3.5", false, false},       {"B 52", false, false},      {"DMC 310", false, false},
      {"", false, false},          {"ABCDEFGHIJKL1", true, true}, {"ABCDEFGHIJKLM1", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_thread_number(c.text), c.number) << c.text;
    EXPECT_EQ(is_lettered_thread_code(c.text), c.lettered) << c.text;
  }
}

TEST(BrandWords, FirstWordsOfPaletteNamesOnly) {
  for (const char* yes : {"dmc", "ANCHOR", "mill", "Madeira"}) EXPECT_TRUE(is_brand_word(yes)) << yes;
  // The whole word must match, though in any case: a prefix, a longer word and a leading space are
  // all refused, so callers have to pass a trimmed word.
  for (const char* no : {"hill", "Dm", " dmc", "Silk", "Au", "dmcx", ""}) EXPECT_FALSE(is_brand_word(no)) << no;
}

TEST(BrandWords, AbbreviationsNameTheirBrand) {
  EXPECT_EQ(brand_of_abbreviation("ANC"), "Anchor");
  EXPECT_EQ(brand_of_abbreviation("anc"), "Anchor");
  EXPECT_EQ(brand_of_abbreviation("AN"), "");
  EXPECT_TRUE(names_a_brand("ANC"));
  EXPECT_TRUE(names_a_brand("DMC"));
  EXPECT_FALSE(names_a_brand("Black"));
}

TEST(TidyRowNames, OneSpaceBetweenWordsAndNoLeadingDash) {
  const struct {
    const char* name;
    const char* tidy;
  } cases[] = {{"- Dark Surf Blue", "Dark Surf Blue"}, {" :  Black", "Black"},     {"Red\t- Dark", "Red - Dark"},
               {"-Black", "-Black"},                     {"\u2013 White", "White"}, {"", ""}};
  std::vector<LegendRow> rows;
  // One vector holds all cases, since tidying works in place and keeps the order, so that index i
  // still pairs a row with its case below. A dash goes only when a space follows it, which is why
  // -Black stays whole.
  for (const auto& c : cases) rows.push_back(LegendRow{"310", c.name, {}, 'x', 0, 0, 0, false});
  tidy_row_names(rows);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].name, cases[i].tidy) << cases[i].name;
}

TEST(SymbolLike, CodePointClasses) {
  // Letters, digits, spaces and the fraction U+2153 are no symbols, nor are the bracket, hyphen
  // and question mark. The private use code point U+F041 counts as one, and so does the control
  // code 0x1F, right beside the space that does not.
  const struct {
    std::uint32_t cp;
    bool symbol;
  } cases[] = {{0x23, true},   {0x2B, true},   {0x28, false}, {0x2D, false}, {'a', false},  {'7', false},
               {0xE9, false},  {0x25A0, true}, {0xF041, true}, {0x1F, true}, {0x20, false}, {0xA0, false},
               {0xA9, true},   {0x2153, false}, {0x40, true},  {0x3F, false}};
  for (const auto& c : cases) EXPECT_EQ(is_symbol_like(c.cp), c.symbol) << std::hex << c.cp;
}

TEST(LegendBoilerplate, CopyrightLinesAndYears) {
  EXPECT_TRUE(is_legend_boilerplate('*', "All Rights Reserved", "1"));
  EXPECT_TRUE(is_legend_boilerplate('*', "Reserved red", "321"));
  // Any one argument can condemn a row: here the number reads as a year, although symbol and name
  // are ordinary. 1899 is outside the accepted years and stays a thread number.
  EXPECT_TRUE(is_legend_boilerplate('*', "Black", "2024"));
  EXPECT_TRUE(is_legend_boilerplate(0xA9, "Black", "310"));
  EXPECT_TRUE(is_legend_boilerplate('*', "see my Etsy shop", "3"));
  EXPECT_FALSE(is_legend_boilerplate('*', "Black", "1899"));
  EXPECT_FALSE(is_legend_boilerplate('*', "Black", "310"));
}

TEST(NumberKey, AsciiLettersUpperAndDigits) {
  // Both spellings of DMC 310 give one key, which lets rows be compared by number whatever their
  // case and punctuation.
  EXPECT_EQ(number_key("dmc-310"), "DMC310");
  EXPECT_EQ(number_key("DMC 310"), "DMC310");
  EXPECT_EQ(number_key("ecru"), "ECRU");
  EXPECT_EQ(number_key("-- \xC3\xA9"), "");
}

TEST(SplitLineAtGaps, CutsOnlyAboveTheGap) {
  Glyphs g;
  const GlyphRefs line{g.add('c', 20), g.add('a', 0), g.add('b', 5)};
  // Sorted by x the glyphs lie at 0, 5 and 20, so the widest gap is 15: a limit of 12 cuts there,
  // and a limit of exactly 15 does not.
  auto segments = split_line_at_gaps(line, 12);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(glyph_list_text(segments[0]), "ab");
  EXPECT_EQ(glyph_list_text(segments[1]), "c");
  EXPECT_EQ(split_line_at_gaps(line, 15).size(), 1u);
  // An empty line gives one empty segment, unlike split_row_into_tokens, which gives no token, so
  // callers must cope with a segment without glyphs.
  segments = split_line_at_gaps({}, 12);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_TRUE(segments[0].empty());
}

LegendRow text_row(std::string number, std::string name, std::uint32_t cp, float r, std::vector<std::uint32_t> alt = {}) {
  LegendRow out;
  out.number = std::move(number);
  out.name = std::move(name);
  out.code_point = cp;
  out.r = r;
  out.alternate_code_points = std::move(alt);
  return out;
}

TEST(AppendNewLegendRows, DuplicateTest) {
  std::vector<LegendRow> rows;
  // The rows start empty, so the new ones are also tested against each other. The second repeats
  // the first by number and name despite its other colour, the fourth by symbol and colour despite
  // its other number. Only the third, with another symbol, is added.
  append_new_legend_rows(rows, {text_row("310", "Black", '*', 0.1f), text_row("310", " BLACK ", '*', 0.5f),
                                text_row("310", "Black", '+', 0.1f), text_row("321", "Red", '*', 0.1f)});
  // Same symbol and number key with the name in another case; same symbol and colour.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].code_point, static_cast<std::uint32_t>('+'));

  rows.clear();
  // The third row is dropped for its number 310 alone, although name, colour and alternates
  // differ, and 321 stays although it shares its colour with the first.
  append_new_legend_rows(rows, {text_row("310", "", kNoSymbol, 0.2f, {7}), text_row("321", "", kNoSymbol, 0.2f, {8}),
                                text_row("310", "Other", kNoSymbol, 0.9f, {9})});
  // Symbol-less rows with alternates are told apart by number alone.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].number, "321");

  rows.clear();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  append_new_legend_rows(rows, {text_row("", "", '*', nan), text_row("", "", '*', nan)});
  EXPECT_EQ(rows.size(), 2u);  // NaN colours are never equal, empty keys never match
}

}  // namespace
}  // namespace velmorin::pdf
