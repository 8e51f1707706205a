#include "engine/core/palettes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "engine/core/text.h"

namespace velmorin {
namespace {

int position_of(const ThreadPalette* palette) {
  if (palette == nullptr) return 0;
  return static_cast<int>(palette - thread_palettes().data()) + 1;
}

TEST(FindThreadPalette, MatchesWholeNameAfterTrimmingAndAsciiFolding) {
  struct Case {
    const char* query;
    int position;  // 1-based; 0 for none
  } cases[] = {
      {"DMC", 1},
      {"dmc", 1},
      {"  DMC\t", 1},
      {"\xC2\xA0" "DMC\xE3\x80\x80", 1},  // no-break and ideographic spaces
      {"\xE2\x80\x8B" "DMC", 0},          // a zero-width space is not white space
      {"Dmc Pearl Cotton", 26},
      {"DMC pearl", 0},
      {"DMC", 1},
      {"DMC \xC3\x89TOILE", 28},  // capital É as stored
      {"DMC \xC3\xA9toile", 0},   // lower-case é is not folded
      {"DMC Etoile", 17},
      {"j.&p. coats", 15},
      {"PEARSALL'S FILOSELLE", 24},
      {"dmc (discontinued)", 30},
      {"", 0},
      {"   ", 0},
      {"DMCX", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(position_of(find_thread_palette(c.query)), c.position) << "query: " << c.query;
  }
}

TEST(FindThreadPalette, ReturnsTheOneInstanceOfThePalette) {
  for (const ThreadPalette& palette : thread_palettes()) {
    EXPECT_EQ(find_thread_palette(palette.name), &palette);
  }
}

TEST(ThreadPalettes, HaveTheThirtyNamesCountsAndKindsInOrder) {
  struct Expected {
    const char* name;
    std::size_t rows;
    int kind;
  } expected[] = {
      {"DMC", 512, 0},
      {"Anchor", 75, 0},
      {"Madeira", 74, 0},
      {"Sullivans", 58, 0},
      {"Cosmo", 57, 0},
      {"Presencia", 54, 0},
      {"Kreinik", 63, 4},
      {"Mill Hill", 61, 5},
      {"Weeks Dye Works", 52, 6},
      {"Gentle Art Sampler", 76, 6},
      {"Classic Colorworks", 45, 6},
      {"Olympus", 68, 0},
      {"DMC Light Effects", 46, 4},
      {"Caron Watercolours", 47, 6},
      {"J.&P. Coats", 63, 0},
      {"DMC Coloris", 24, 6},
      {"DMC Etoile", 35, 4},
      {"Anchor Marlitt", 89, 2},
      {"Au Ver a Soie", 65, 1},
      {"Eterna Silk", 66, 1},
      {"Crescent Colours", 49, 6},
      {"Splendor", 73, 2},
      {"Caron Wildflowers", 57, 6},
      {"Pearsall's Filoselle", 49, 1},
      {"Rainbow Gallery Petite Treasure Braid", 61, 4},
      {"DMC Pearl Cotton", 87, 3},
      {"DMC Satin", 59, 2},
      {"DMC \xC3\x89toile", 35, 4},
      {"DMC Metallic", 44, 4},
      {"DMC (discontinued)", 68, 2},
  };
  const auto palettes = thread_palettes();
  ASSERT_EQ(palettes.size(), std::size(expected));
  std::size_t total = 0;
  for (std::size_t i = 0; i < palettes.size(); ++i) {
    EXPECT_EQ(palettes[i].name, expected[i].name);
    EXPECT_EQ(palettes[i].entries.size(), expected[i].rows) << palettes[i].name;
    EXPECT_EQ(static_cast<int>(palettes[i].kind), expected[i].kind) << palettes[i].name;
    total += palettes[i].entries.size();
  }
  EXPECT_EQ(total, 2212u);
}

TEST(ThreadPalettes, KeepTheirInvariants) {
  std::set<std::string> folded_names;
  for (const ThreadPalette& palette : thread_palettes()) {
    std::string folded(palette.name);
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    EXPECT_TRUE(folded_names.insert(folded).second) << "duplicate name " << palette.name;
    EXPECT_FALSE(palette.entries.empty()) << palette.name;
    std::set<std::string_view> codes;
    for (const ThreadEntry& entry : palette.entries) {
      EXPECT_TRUE(codes.insert(entry.code).second) << palette.name << " repeats " << entry.code;
      EXPECT_FALSE(entry.code.empty()) << palette.name;
      EXPECT_FALSE(entry.name.empty()) << palette.name << " " << entry.code;
      EXPECT_EQ(entry.code.find(','), std::string_view::npos) << palette.name << " " << entry.code;
      ASSERT_EQ(entry.hex.size(), 6u) << palette.name << " " << entry.code;
      for (char c : entry.hex) {
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))
            << palette.name << " " << entry.code << " hex " << entry.hex;
      }
    }
  }
}

TEST(ThreadPalettes, HoldTheFixedRowsAtTheirPositions) {
  struct Row {
    const char* palette;
    std::size_t position;  // 1-based
    const char* code;
    const char* name;
    const char* hex;
  } rows[] = {
      {"DMC", 1, "Ecru", "Ecru/off-white", "FFF7E7"},
      {"DMC", 2, "Blanc", "White", "FCFCFF"},
      {"DMC", 3, "White", "White", "FCFCFF"},
      {"DMC", 4, "B5200", "Snow White", "FFFFFF"},
      {"DMC", 5, "1", "White Tin", "EFEEF0"},
      {"DMC", 73, "310", "Black", "000000"},
      {"DMC", 512, "5283", "Metallic Pearl - Silver", "C5C4C9"},
      {"Anchor", 1, "1", "White", "FFFFFF"},
      {"Kreinik", 5, "202HL", "Aztec Gold HL", "B8862B"},
      {"Classic Colorworks", 1, "Apple Cider", "Apple Cider", "E8D7B0"},
      {"Au Ver a Soie", 1, "Blanc", "Blanc (White)", "FAFAF8"},
      {"DMC Satin", 1, "S5200", "Satin - Snow White", "FFFFFF"},
      {"DMC \xC3\x89toile", 1, "CBlanc", "\xC3\x89toile -  White", "FFFFFF"},
      {"DMC Metallic", 1, "E150*", "Metallic - Deep Water Blue", "D00153"},
      {"DMC (discontinued)", 1, "30300", "Discontinued Rayon - Very Dark Mahogany", "6C3116"},
  };
  for (const Row& row : rows) {
    const ThreadPalette* palette = find_thread_palette(row.palette);
    ASSERT_NE(palette, nullptr) << row.palette;
    ASSERT_GE(palette->entries.size(), row.position);
    const ThreadEntry& entry = palette->entries[row.position - 1];
    EXPECT_EQ(entry.code, row.code) << row.palette;
    EXPECT_EQ(entry.name, row.name) << row.palette;
    EXPECT_EQ(entry.hex, row.hex) << row.palette;
  }
}

TEST(TrimUnicodeSpace, TrimsEveryWhiteSpaceCharacterAndNothingElse) {
  const char* spaces[] = {"\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0",
                          "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x85", "\xE2\x80\x8A",
                          "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                          "\xE3\x80\x80"};
  for (const char* space : spaces) {
    const std::string text = std::string(space) + "Blanc" + space + space;
    EXPECT_EQ(trim_unicode_white_space(text), "Blanc") << "space bytes " << space;
  }
  const char* kept[] = {"\xE2\x80\x8B", "\xC3\xA9", "\xA0", "\x85", "\xE2\x80"};
  for (const char* k : kept) {
    const std::string text = std::string(k) + "x" + k;
    EXPECT_EQ(trim_unicode_white_space(text), text);
  }
  EXPECT_EQ(trim_unicode_white_space(" \xC2\xA0 "), "");
}

}  // namespace
}  // namespace velmorin
