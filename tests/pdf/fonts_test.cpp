// Font decoding over plain values: ToUnicode CMaps, glyph names, W and
// Widths arrays, Differences, the reading of codes, and the coverage of an
// embedded font program's character maps.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/pdf/content/op_count.h"
#include "engine/pdf/font_data/decoded_font.h"
#include "engine/pdf/font_data/font_program.h"
#include "engine/pdf/font_data/glyph_names.h"
#include "engine/pdf/font_data/tounicode_cmap.h"
#include "tests/pdf/content_test_support.h"
#include "tests/render/test_font.h"

namespace velmorin::pdf {
namespace {

using test::bytes_of;

// Gathers the entries in an ordered map, so that a case fails for a code that should not be mapped
// as well as for one missing.
std::map<std::uint32_t, char32_t> cmap_of(const std::string& text) {
  std::map<std::uint32_t, char32_t> out;
  const CharMap map = parse_tounicode_cmap(bytes_of(text));
  for (const auto& [code, ch] : map.entries()) out[code] = ch;
  return out;
}

// The operands of one content operation, to write font arrays as PDF text.
std::vector<PdfValue> array_of(const std::string& text) {
  // The operator x closes the operation, which leaves the array as its one operand.
  const std::string content = text + " x";
  ContentOperationIter iter(bytes_of(content));
  auto op = next_content_operation(iter);
  if (!op || op->operands.size() != 1 || !op->operands[0].is<PdfArray>()) {
    ADD_FAILURE() << "not one array: " << text;
    return {};
  }
  return op->operands[0].get<PdfArray>()->items;
}

struct CmapCase {
  std::string cmap;
  std::map<std::uint32_t, char32_t> expected;
};

// Each destination yields one character: <00660066> keeps only its first unit, <D83DDE00> joins a
// surrogate pair and a lone <DC00> maps nothing. The nine digits of <123456789> overflow a 32-bit
// code, so that pair is dropped and reading goes on at <06>. A range counts its destination up,
// leaves out surrogates and values past 0x10FFFF, and maps nothing when reversed or as wide as
// <00> <FFFFF>. An array is read past the high code, so its fourth destination lands on 0x13.
TEST(ToUnicodeCmapTest, ReadsBfcharAndBfrangeSections) {
  const std::string header =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /X def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n";
  const CmapCase cases[] = {
      {"1 beginbfchar <0041> <0042> endbfchar", {{0x41, 0x42}}},
      {"beginbfchar <01> <00660066> endbfchar", {{0x01, 0x66}}},
      {"beginbfchar <02> <D83DDE00> endbfchar", {{0x02, 0x1F600}}},
      {"beginbfchar <03> <DC00> endbfchar", {}},
      {"beginbfchar <04> <41> endbfchar", {{0x04, 0x41}}},
      {"beginbfchar <05> <1F600> endbfchar", {{0x05, 0x1F600}}},
      {"beginbfchar <123456789> <0041> <06> <0043> endbfchar", {{0x06, 0x43}}},
      {"beginbfchar <0 0 4\n1> <00 41> endbfchar", {{0x41, 0x41}}},
      {"beginbfchar <07> <0041> <07> <0042> endbfchar", {{0x07, 0x42}}},
      // The section ends at the first pair that is not two hex tokens.
      {"beginbfchar <08> <0041> <09> /x <0A> <0042> endbfchar", {{0x08, 0x41}}},
      {"beginbfrange <20> <22> <0041> endbfrange", {{0x20, 0x41}, {0x21, 0x42}, {0x22, 0x43}}},
      {"beginbfrange <10> <12> [<0041> <0042> <0043> <0044>] endbfrange",
       {{0x10, 0x41}, {0x11, 0x42}, {0x12, 0x43}, {0x13, 0x44}}},
      {"beginbfrange <10> <12> [<0041> <DC00> <0043>] endbfrange", {{0x10, 0x41}, {0x12, 0x43}}},
      {"beginbfrange <00> <FFFFF> <0041> endbfrange", {}},
      {"beginbfrange <01> <03> <D7FF> endbfrange", {{0x01, 0xD7FF}}},
      {"beginbfrange <05> <03> <0041> endbfrange", {}},
      {"beginbfrange <01> <02> <10FFFF> endbfrange", {{0x01, 0x10FFFF}}},
      // An array ended by a word: the word is read again as the next low.
      {"beginbfrange <30> <31> [<0041> endbfrange <40> <40> <0042>", {{0x30, 0x41}}},
      // A bad low ends the section; the scan for sections goes on from it.
      {"beginbfrange /x <01> <01> <0041> endbfrange beginbfchar <02> <0042> endbfchar", {{0x02, 0x42}}},
      // Both kinds of section, repeated, the later mapping winning.
      {"beginbfchar <01> <0041> endbfchar beginbfrange <01> <02> <0061> endbfrange", {{0x01, 0x61}, {0x02, 0x62}}},
      // Unterminated: what was read stays.
      {"beginbfchar <01> <0041> <02>", {{0x01, 0x41}}},
      {"beginbfrange <01> <02> [<0041>", {{0x01, 0x41}}},
      {"beginbfrange <01> <02>", {}},
      {"beginbfchar <01> <0041", {{0x01, 0x41}}},
      {"beginbfchar <01> <>", {}},
      // Byte 0 is not white space: it is part of a word.
      {std::string("beginbfchar\0 <01> <0041>", 24), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmap);
    // The header with its codespace range must change nothing, so both forms of the text give the
    // same map.
    EXPECT_EQ(cmap_of(header + c.cmap), c.expected);
    EXPECT_EQ(cmap_of(c.cmap), c.expected);
  }
}

// The cap is 262,144 insertions: codes 0 to 262,143 are kept in the order read, and the next one,
// 262,144, is not.
TEST(ToUnicodeCmapTest, StopsAtTheInsertionCap) {
  std::string cmap = "beginbfchar\n";
  for (std::uint32_t code = 0; code < 300'000; ++code) {
    char line[32];
    std::snprintf(line, sizeof line, "<%06X> <0041>\n", code);
    cmap += line;
  }
  cmap += "endbfchar";
  const CharMap map = parse_tounicode_cmap(bytes_of(cmap));
  EXPECT_EQ(map.size(), kCmapInsertionLimit);
  EXPECT_TRUE(map.find(262'143));
  EXPECT_FALSE(map.find(262'144));

  // A range counts one insertion per code.
  std::string ranges = "beginbfrange\n";
  // Four ranges of 65,536 codes would span 262,144, but their destinations, counting up from 0x41,
  // run through the surrogates, which map nothing. A fifth range is needed to reach the cap.
  for (int i = 0; i < 5; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "<%06X> <%06X> <0041>\n", i * 65'536, i * 65'536 + 65'535);
    ranges += line;
  }
  EXPECT_EQ(parse_tounicode_cmap(bytes_of(ranges)).size(), kCmapInsertionLimit);
}

struct DestCase {
  std::string digits;
  std::optional<char32_t> expected;
};

// Up to six digits are one number, so 041 is 0x41 and 110000 is refused as past 0x10FFFF. Eight
// digits are UTF-16 units of which the first character is taken: 00000041 gives 0, and D83DDE00
// gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner gives nothing.
TEST(ToUnicodeCmapTest, ReadsOneCharacterFromEachDestination) {
  const DestCase cases[] = {
      {"", std::nullopt},
      {"41", 0x41},
      {"041", 0x41},
      {"1F600", 0x1F600},
      {"110000", std::nullopt},
      {"D800", std::nullopt},
      {"0041", 0x41},
      {"00410042", 0x41},
      {"D83DDE00", 0x1F600},
      {"D83D0041", std::nullopt},
      {"D83D", std::nullopt},
      {"DE00D83D", std::nullopt},
      {"123456789", std::nullopt},
      {"00000041", 0x0},
      {"FFFF", 0xFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(tounicode_dest_char(c.digits), c.expected);
  }
}

struct NameCase {
  std::string name;
  std::optional<char32_t> expected;
};

// A symbol font that maps every symbol to "#": its codes read as their own.
TEST(ToUnicodeCmapTest, SignsSharedByThreeCodesReadAsTheCodes) {
  const auto map_of = [](std::vector<CharMap::Entry> entries) { return CharMap::from_insertions(std::move(entries)); };
  const CharMap shared = without_shared_signs(map_of({{3, U'#'}, {4, U'#'}, {9, U'#'}, {10, U'A'}}));
  EXPECT_EQ(*shared.find(3), kCompositeCodeBase + 3);
  EXPECT_EQ(*shared.find(9), kCompositeCodeBase + 9);
  EXPECT_EQ(*shared.find(10), U'A');
  // Two codes of one sign, or letters, digits and spaces shared, stay.
  for (const char32_t ch : {U'a', U'7', U' '}) {
    const CharMap letters = without_shared_signs(map_of({{1, ch}, {2, ch}, {3, ch}}));
    EXPECT_EQ(*letters.find(2), ch);
  }
  const CharMap two = without_shared_signs(map_of({{1, U'#'}, {2, U'#'}}));
  EXPECT_EQ(*two.find(1), U'#');
  // A text font with three hyphens among many letters keeps them.
  std::vector<CharMap::Entry> text = {{1, U'-'}, {2, U'-'}, {3, U'-'}};
  // Codes 10 to 19 become a to j, so the hyphens are 3 of 13 entries, where # was 3 of 4 above:
  // their share of the map matters, not just their number.
  for (std::uint32_t code = 10; code < 20; ++code) text.emplace_back(code, U'a' + (code - 10));
  EXPECT_EQ(*without_shared_signs(map_of(text)).find(2), U'-');
}

// A single ASCII letter or digit names itself. After uni come exactly four hex digits, in either
// case, and a surrogate is refused. Known names are matched by case, so Space finds nothing, and
// some typographic ones come out plain: quoteright is 0x27 and minus is 0x2D.
TEST(GlyphNameTest, MapsLettersUniNamesAndTheKnownNames) {
  const NameCase cases[] = {
      {"a", U'a'}, {"Z", U'Z'}, {"5", U'5'}, {"", std::nullopt}, {"_", std::nullopt},
      {"\xC3\xA9", std::nullopt}, {"\xE9", std::nullopt},
      {"uni0041", 0x41}, {"uni00e9", 0xE9}, {"uniD800", std::nullopt}, {"uni00411", std::nullopt},
      {"uni041", std::nullopt}, {"uni00G1", std::nullopt}, {"u1F600", std::nullopt},
      {"g12", std::nullopt}, {"cid123", std::nullopt}, {"Space", std::nullopt},
      {"space", 0x20}, {"quoteleft", 0x60}, {"quoteright", 0x27}, {"minus", 0x2D},
      {"bullet", 0x2022}, {"periodcentered", 0xB7}, {"trademark", 0x2122}, {"zero", 0x30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(glyph_name_char(c.name), c.expected);
  }
}

TEST(GlyphNameTest, KnowsAllFiftySevenNames) {
  const char* names[] = {
      "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
      "quoteright", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "minus",
      "period", "slash", "zero", "one", "two", "three", "four", "five", "six", "seven", "eight",
      "nine", "colon", "semicolon", "less", "equal", "greater", "question", "at", "bracketleft",
      "backslash", "bracketright", "asciicircum", "underscore", "grave", "quoteleft", "braceleft",
      "bar", "braceright", "asciitilde", "copyright", "registered", "degree", "periodcentered",
      "multiply", "endash", "emdash", "quotedblleft", "quotedblright", "bullet", "trademark",
  };
  // The count guards this list against a name lost from it; the loop then asks only that a
  // character is found, not which one.
  EXPECT_EQ(std::size(names), 57u);
  for (const char* name : names) EXPECT_TRUE(glyph_name_char(name)) << name;
}

struct WidthCase {
  std::string w;
  std::map<std::uint32_t, float> expected;
};

// W mixes two forms: a first code with an array of widths, and a first and last code, both
// included, with one width. An unfinished group at the end is dropped. A width that is no number
// counts as 0 but keeps its place, so in [7 [100 /x 2.5]] the 2.5 belongs to code 9. First codes
// are cut to whole numbers not below 0, and 4294967295 does not wrap: the second width lands on
// the same code and wins.
TEST(FontWidthsTest, ReadsCompositeWidthsFromW) {
  const WidthCase cases[] = {
      {"[1 [500 600] 10 20 300]", {{1, 500}, {2, 600}, {10, 300}, {11, 300}, {12, 300}, {13, 300}, {14, 300},
                                   {15, 300}, {16, 300}, {17, 300}, {18, 300}, {19, 300}, {20, 300}}},
      {"[5 3 400]", {}},
      {"[0 70000 500]", {}},
      {"[7 [100 /x 2.5]]", {{7, 100}, {8, 0}, {9, 2.5f}}},
      {"[-3 [100]]", {{0, 100}}},
      {"[2.9 [100]]", {{2, 100}}},
      {"[/x [100]]", {{0, 100}}},
      {"[4294967295 [1 2]]", {{4294967295u, 2}}},
      {"[1 [10] 1 [20]]", {{1, 20}}},
      {"[3 3 /x]", {{3, 0}}},
      {"[1 [100] 2]", {{1, 100}}},
      {"[1 [100] 2 3]", {{1, 100}}},
      {"[1]", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    std::map<std::uint32_t, float> got;
    const auto map = CodeMap<float>::from_insertions(cid_width_insertions(array_of(c.w)));
    for (const auto& [code, width] : map.entries()) {
      got[code] = width;
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(FontWidthsTest, StopsWAtTheInsertionCap) {
  std::vector<PdfValue> w;
  // Each range covers 65,537 codes and starts one past the end of the last, so the five ask for
  // 327,685 insertions without repeating a code.
  for (int i = 0; i < 5; ++i) {
    w.push_back(std::int64_t{i * 65'537});
    w.push_back(std::int64_t{i * 65'537 + 65'536});
    w.push_back(std::int64_t{500});
  }
  EXPECT_EQ(cid_width_insertions(w).size(), kWidthInsertionLimit);
}

// The list is indexed by code, with zeros below the first: 32 and three widths make 35 entries. A
// missing or negative first code counts as 0, and a huge one is held at 65,536, which keeps the
// list to 65,537 entries here.
TEST(FontWidthsTest, PlacesSimpleWidthsFromFirstChar) {
  auto widths = simple_font_widths(32, array_of("[500 600.5 /x]"));
  ASSERT_EQ(widths.size(), 35u);
  EXPECT_EQ(widths[31], 0.0f);
  EXPECT_EQ(widths[32], 500.0f);
  EXPECT_EQ(widths[33], 600.5f);
  EXPECT_EQ(widths[34], 0.0f);
  EXPECT_EQ(simple_font_widths(-5, array_of("[1]")).size(), 1u);
  EXPECT_EQ(simple_font_widths(std::nullopt, array_of("[1]")).size(), 1u);
  EXPECT_EQ(simple_font_widths(1'000'000, array_of("[1]")).size(), 65'537u);
}

TEST(FontWidthsTest, ReadsTheDefaultWidth) {
  const PdfValue integer = std::int64_t{750};
  const PdfValue real = 512.5f;
  const PdfValue name = PdfName{"x"};
  // Null stands for an absent entry and gives 1000; an entry that is present but no number gives
  // 0.
  EXPECT_EQ(default_width_from(nullptr), 1000.0f);
  EXPECT_EQ(default_width_from(&integer), 750.0f);
  EXPECT_EQ(default_width_from(&real), 512.5f);
  EXPECT_EQ(default_width_from(&name), 0.0f);
}

struct DifferencesCase {
  std::string differences;
  std::map<std::uint32_t, char32_t> expected;
};

// A number sets the code, 0 at the start, and each name takes the next. A name without a character
// still uses up its code: /g7 takes 201, so /bullet lands on 202. Numbers are held to 0 through
// 255, yet counting on from 255 reaches 256. Strings and arrays are passed over without moving the
// code.
TEST(FontDifferencesTest, MapsCodesByGlyphName) {
  const DifferencesCase cases[] = {
      {"[65 /A /B 200 /uni00E9 /g7 /bullet]", {{65, 'A'}, {66, 'B'}, {200, 0xE9}, {202, 0x2022}}},
      {"[300 /A]", {{255, 'A'}}},
      {"[255 /A /B]", {{255, 'A'}, {256, 'B'}}},
      {"[/space]", {{0, ' '}}},
      {"[-4 /A]", {{0, 'A'}}},
      {"[66.7 /A]", {{66, 'A'}}},
      {"[65 /A (s) [1] /B]", {{65, 'A'}, {66, 'B'}}},
      {"[65 /A 65 /B]", {{65, 'B'}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.differences);
    std::map<std::uint32_t, char32_t> got;
    const auto map = CharMap::from_insertions(differences_insertions(array_of(c.differences)));
    for (const auto& [code, ch] : map.entries()) {
      got[code] = ch;
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(DecodedFontTest, ReadsCharactersAndWidthsOfCodes) {
  DecodedFont simple;
  simple.widths = simple_font_widths(32, array_of("[500 0 -3]"));
  simple.to_unicode = CharMap::from_insertions({{65, U'Z'}});
  EXPECT_EQ(glyph_char(&simple, 65), U'Z');
  EXPECT_EQ(glyph_char(&simple, 66), U'B');
  // A surrogate is no character, so such a code reads as the replacement character, with or
  // without a font.
  EXPECT_EQ(glyph_char(&simple, 0xD800), 0xFFFDu);
  EXPECT_EQ(glyph_char(nullptr, 0xDFFF), 0xFFFDu);
  EXPECT_EQ(glyph_char(nullptr, 0x80), 0x80u);
  EXPECT_EQ(glyph_width(simple, 32), 500.0f);
  EXPECT_EQ(glyph_width(simple, 33), std::nullopt);  // 0 is no width
  EXPECT_EQ(glyph_width(simple, 34), std::nullopt);  // negative
  EXPECT_EQ(glyph_width(simple, 31), std::nullopt);
  EXPECT_EQ(glyph_width(simple, 35), std::nullopt);  // past the list

  DecodedFont composite;
  composite.composite = true;
  composite.code_bytes = 2;
  composite.cid_widths = CodeMap<float>::from_insertions({{0x41, 250.0f}});
  composite.default_width = 0.0f;
  // A composite code need not be a character code, so without a map 0x41 reads as a private-use
  // character built from it and not as A.
  EXPECT_EQ(glyph_char(&composite, 0x41), 0xF0041u);
  EXPECT_EQ(glyph_width(composite, 0x41), 250.0f);
  EXPECT_EQ(glyph_width(composite, 0x42), std::nullopt);
  composite.default_width = 1000.0f;
  EXPECT_EQ(glyph_width(composite, 0x42), 1000.0f);

  std::vector<std::uint32_t> codes;
  // The length is given because the text starts with a zero byte. Two bytes make a code, high byte
  // first, and the odd 0x56 at the end is dropped.
  for_each_glyph_code(&composite, std::string("\x00\x41\x12\x34\x56", 5), [&](std::uint32_t c) { codes.push_back(c); });
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{0x41, 0x1234}));
  codes.clear();
  for_each_glyph_code(nullptr, "AB", [&](std::uint32_t c) { codes.push_back(c); });
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{'A', 'B'}));
  EXPECT_EQ(composite.entry_count(), 1u);
  // The 35 width slots, padding included, and one character mapping.
  EXPECT_EQ(simple.entry_count(), 36u);
}

TEST(FontProgramTest, MeasuresCoverageThroughEveryCharacterMap) {
  test_support::TestFontLayout layout;
  layout.glyphs = {{}, {0, 0, 500, 500}, {0, 0, 400, 400}};
  layout.cmaps = {test_support::TestCmap{3, 0, 4, {{0xF041, 1}}}, test_support::TestCmap{3, 1, 4, {{0x42, 2}}}};
  const auto font = test_support::build_test_font(layout);
  // 0xF041 is only in the (3, 0) map and 0x42 only in the (3, 1) map, so 2 of 4 takes both; either
  // map alone would give 0.25.
  EXPECT_EQ(font_program_coverage(font, {0xF041, 0x42, 0x43, 0x44}), 0.5f);
  EXPECT_EQ(font_program_coverage(font, {0x43}), 0.0f);
  EXPECT_EQ(font_program_coverage(font, {}), std::nullopt);

  test_support::TestFontLayout bare = layout;
  bare.cmaps.clear();
  // Without a character map nothing can be measured, which is told apart from a coverage of 0.
  EXPECT_EQ(font_program_coverage(test_support::build_test_font(bare), {0x42}), std::nullopt);

  const std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
  EXPECT_EQ(font_program_coverage(junk, {0x42}), std::nullopt);
  EXPECT_EQ(font_program_coverage({}, {0x42}), std::nullopt);
  // A cut-off program is read as far as it goes, or not at all.
  for (std::size_t keep : {font.size() / 3, font.size() / 2, font.size() - 1}) {
    const std::vector<std::uint8_t> cut(font.begin(), font.begin() + static_cast<std::ptrdiff_t>(keep));
    (void)font_program_coverage(cut, {0x42});
  }
}

TEST(FontProgramTest, MeasuresARealFont) {
  const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "DejaVu Sans is not installed";
  const auto font = test_support::read_dejavu_sans();
  // The letter and the bullet are in the font and the two private-use characters are not: 2 of 4.
  // 0xF0041 is what glyph_char gives for composite code 0x41 without a map.
  EXPECT_EQ(font_program_coverage(font, {U'A', U'\u2022', 0xF0041, 0xE000}), 0.5f);
}

}  // namespace
}  // namespace velmorin::pdf
