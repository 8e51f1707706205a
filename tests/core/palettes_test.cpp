/*
 * Checks the built-in thread palettes from three sides: lookup by name and by code, expectations
 * written into the tests, and the text files the palettes are generated from. The lookups come
 * first, and the later tests use find_thread_palette to reach the palette they examine. The data
 * tests read a file with data_lines, cut its lines with split and compare the pieces with the
 * palette entries. Adding, removing or reordering palettes or entries therefore means changing the
 * expected tables here along with the data files. The last test covers the Unicode trimming helper
 * on its own.
 */
#include "engine/core/palettes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/text.h"

namespace velmorin {
namespace {

// Turns a lookup result into a 1-based position by pointer subtraction, with 0 for a null result,
// so a failed match prints as a plain number. The pointer must point into the array behind
// thread_palettes(); for another object the subtraction would be undefined.
int position_of(const ThreadPalette* palette) {
  if (palette == nullptr) return 0;
  return static_cast<int>(palette - thread_palettes().data()) + 1;
}

TEST(FindThreadPalette, MatchesWholeNameAfterTrimmingAndAsciiFolding) {
  // Positions follow the order of the expected table further down: "DMC Pearl Cotton" is its 26th
  // row. A hex escape swallows all hex digits after it, so the literals with "\xA0" and "\x8B" are
  // closed before "DMC", whose D would otherwise join the escape.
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

// Compares addresses, not contents: the lookup must return the element of the array itself.
// position_of depends on this. It also shows that no earlier palette answers to a later one's
// name.
TEST(FindThreadPalette, ReturnsTheOneInstanceOfThePalette) {
  for (const ThreadPalette& palette : thread_palettes()) {
    EXPECT_EQ(find_thread_palette(palette.name), &palette);
  }
}

// Codes are matched more strictly than palette names: " 310" finds nothing because white space is
// not trimmed. The result carries the stored spelling, so "ecru" gives "Ecru".
TEST(FindThreadCode, MatchesTheWholeCodeIgnoringAsciiCaseOnly) {
  const ThreadPalette& dmc = *find_thread_palette("DMC");
  struct Case {
    const char* code;
    const char* found;  // the entry's code; nullptr for none
  } cases[] = {
      {"310", "310"}, {"b5200", "B5200"}, {"B5200", "B5200"}, {"ecru", "Ecru"},
      {"3100", nullptr}, {"310x", nullptr}, {" 310", nullptr}, {"", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<ThreadEntry> entry = find_thread_code(dmc, c.code);
    if (c.found == nullptr) {
      EXPECT_FALSE(entry) << "code: " << c.code;
    } else {
      ASSERT_TRUE(entry) << "code: " << c.code;
      EXPECT_EQ(entry->code, c.found);
    }
  }
}

// Pins order, sizes and the numeric values of the kinds, so renumbering ThreadKind fails here as
// well.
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
  // Must stop the test on a mismatch, since the loop below indexes `expected` by palette position.
  ASSERT_EQ(palettes.size(), std::size(expected));
  std::size_t total = 0;
  for (std::size_t i = 0; i < palettes.size(); ++i) {
    EXPECT_EQ(palettes[i].name, expected[i].name);
    EXPECT_EQ(palettes[i].entries.size(), expected[i].rows) << palettes[i].name;
    EXPECT_EQ(static_cast<int>(palettes[i].kind), expected[i].kind) << palettes[i].name;
    total += palettes[i].entries.size();
  }
  // The sum of the thirty row counts above; a changed count has to be updated in both places.
  EXPECT_EQ(total, 2212u);
}

// Rules that lookup and the data files rest on: unique names, unique codes within a palette, no
// empty strings, and colours of six upper-case hex digits.
TEST(ThreadPalettes, KeepTheirInvariants) {
  std::set<std::string> folded_names;
  for (const ThreadPalette& palette : thread_palettes()) {
    std::string folded(palette.name);
    // Folds only A to Z, as the name lookup does, so two names that differ just in ASCII case
    // count as duplicates, while "DMC Etoile" and "DMC Étoile" remain distinct.
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    EXPECT_TRUE(folded_names.insert(folded).second) << "duplicate name " << palette.name;
    EXPECT_FALSE(palette.entries.empty()) << palette.name;
    // Holds views, not copies, so the code strings must outlive the loop variable they are taken
    // from.
    std::set<std::string_view> codes;
    for (const ThreadEntry& entry : palette.entries) {
      EXPECT_TRUE(codes.insert(entry.code).second) << palette.name << " repeats " << entry.code;
      EXPECT_FALSE(entry.code.empty()) << palette.name;
      EXPECT_FALSE(entry.name.empty()) << palette.name << " " << entry.code;
      // A comma inside a code would break the reading of both data files, which use it as their
      // separator.
      EXPECT_EQ(entry.code.find(','), std::string_view::npos) << palette.name << " " << entry.code;
      ASSERT_EQ(entry.hex.size(), 6u) << palette.name << " " << entry.code;
      for (char c : entry.hex) {
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))
            << palette.name << " " << entry.code << " hex " << entry.hex;
      }
    }
  }
}

// Entries at the ends of palettes, where the packed tables start and stop a
// palette, and entries whose strings carry apostrophes or non-ASCII letters.
TEST(ThreadPalettes, GiveKnownEntriesAtTheEndsOfTheirPalettes) {
  struct Case {
    const char* palette;
    std::size_t index;  // SIZE_MAX: the last entry
    const char* code;
    const char* name;
    const char* hex;
  } cases[] = {
      {"DMC", 0, "Ecru", "Ecru/off-white", "FFF7E7"},
      {"DMC", SIZE_MAX, "5283", "Metallic Pearl - Silver", "C5C4C9"},
      {"Anchor", 0, "1", "White", "FFFFFF"},
      {"Anchor", SIZE_MAX, "403", "Black", "121312"},
      {"Classic Colorworks", 1, "Bee's Knees", "Bee's Knees", "E3B64F"},
      {"DMC \xC3\x89toile", 0, "CBlanc", "\xC3\x89toile -  White", "FFFFFF"},
      {"DMC (discontinued)", 0, "30300", "Discontinued Rayon - Very Dark Mahogany", "6C3116"},
      {"DMC (discontinued)", SIZE_MAX, "33814", "Discontinued Rayon - Aquamarine", "0B8673"},
  };
  for (const Case& c : cases) {
    const ThreadPalette* palette = find_thread_palette(c.palette);
    ASSERT_NE(palette, nullptr) << c.palette;
    // SIZE_MAX stands for the last entry, whatever the palette's length: for the 512 rows of "DMC"
    // it becomes index 511.
    const std::size_t i = c.index == SIZE_MAX ? palette->entries.size() - 1 : c.index;
    const ThreadEntry entry = palette->entries[i];
    EXPECT_EQ(entry.code, c.code) << c.palette << " " << i;
    EXPECT_EQ(entry.name, c.name) << c.palette << " " << i;
    EXPECT_EQ(entry.hex, c.hex) << c.palette << " " << i;
    // Walking the entries gives the same strings, at the same addresses.
    const ThreadEntry walked = *(palette->entries.begin() + static_cast<std::ptrdiff_t>(i));
    EXPECT_EQ(walked.code.data(), entry.code.data()) << c.palette << " " << i;
    EXPECT_EQ(walked.name.data(), entry.name.data()) << c.palette << " " << i;
    EXPECT_EQ(walked.hex.data(), entry.hex.data()) << c.palette << " " << i;
  }
}

// A palette of the caller's own views its array: entries and their strings
// are the array's.
TEST(ThreadPalettes, ViewTheArrayOfAPaletteOfTheCallersOwn) {
  // The array is static because a constexpr palette may only refer to storage with a fixed
  // address.
  static constexpr ThreadEntry kOwn[] = {{"1", "Red", "FF0000"}, {"2", "Blue", "0000FF"}};
  constexpr ThreadPalette own{"Own", kOwn, ThreadKind::Stranded};
  ASSERT_EQ(own.entries.size(), 2u);
  std::size_t i = 0;
  for (const ThreadEntry& entry : own.entries) {
    EXPECT_EQ(entry.code.data(), kOwn[i].code.data());
    EXPECT_EQ(entry.hex, kOwn[i].hex);
    ++i;
  }
  EXPECT_EQ(i, 2u);
  // identity() gives the address of the array's first element, which shows that nothing was
  // copied.
  EXPECT_EQ(own.entries.identity(), kOwn);
  EXPECT_TRUE(ThreadEntries().empty());
}

// The thread data the palettes are generated from (data/threads), read as
// text: the built-in palettes must hold what it says.
std::vector<std::string> data_lines(const std::string& file) {
  // Opened in binary mode, so a carriage return before the line feed can reach the loop on any
  // platform and is removed there. Blank lines and lines starting with # are dropped. A file that
  // cannot be opened records a failure and yields no lines, which the callers then reject.
  std::ifstream in(std::string(VELMORIN_THREAD_DATA_DIR) + "/" + file, std::ios::binary);
  EXPECT_TRUE(in) << file;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() != '#') lines.push_back(line);
  }
  return lines;
}

// Cuts `text` at each separator and keeps empty parts: "a,,b" gives "a", "" and "b", and an empty
// text gives one empty part. The separator must not be empty, or the search would find it at the
// same place forever.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size()) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Each palette's entries carry the codes of palette_codes.txt in its order.
TEST(ThreadPalettes, ListTheDataCodesInTheirOrder) {
  const auto lines = data_lines("palette_codes.txt");
  ASSERT_FALSE(lines.empty());
  std::set<std::string> listed;
  for (const std::string& line : lines) {
    // A line has the form "title: code, code". The first ": " ends the title, and the + 2 below
    // skips those two characters.
    const auto title_end = line.find(": ");
    ASSERT_NE(title_end, std::string::npos) << line.substr(0, 40);
    const std::string title = line.substr(0, title_end);
    const auto codes = split(line.substr(title_end + 2), ", ");
    const ThreadPalette* palette = find_thread_palette(title);
    ASSERT_NE(palette, nullptr) << title;
    // Records the stored name, not the title as typed, so spellings that differ in case count
    // once. Names are unique, so equal sizes at the end mean that each palette has a line.
    listed.insert(std::string(palette->name));
    ASSERT_EQ(palette->entries.size(), codes.size()) << title;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      EXPECT_EQ(palette->entries[i].code, codes[i]) << title << " entry " << i + 1;
    }
  }
  EXPECT_EQ(listed.size(), thread_palettes().size());
}

// The rows of fixed_rows.csv win over every colour card: their names and
// colours stand in the palettes as written.
TEST(ThreadPalettes, HoldTheFixedRowsAsWritten) {
  const auto lines = data_lines("fixed_rows.csv");
  ASSERT_GT(lines.size(), 1u);
  ASSERT_EQ(lines.front(), "palette,code,name,hex");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto cells = split(lines[i], ",");
    // split knows nothing of quoting, so a name containing a comma would give five cells and stop
    // the test here.
    ASSERT_EQ(cells.size(), 4u) << "fixed_rows.csv line " << i + 1 << " (no quoted cells are expected)";
    const ThreadPalette* palette = find_thread_palette(cells[0]);
    ASSERT_NE(palette, nullptr) << cells[0];
    // Compares codes exactly instead of calling find_thread_code, which would let a difference in
    // letter case pass.
    const auto entry = std::find_if(palette->entries.begin(), palette->entries.end(),
                                    [&](const ThreadEntry& e) { return e.code == cells[1]; });
    ASSERT_NE(entry, palette->entries.end()) << cells[0] << " " << cells[1];
    EXPECT_EQ(entry->name, cells[2]) << cells[0] << " " << cells[1];
    EXPECT_EQ(entry->hex, cells[3]) << cells[0] << " " << cells[1];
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
  // Near misses that must stay: the zero-width space, a letter, the bytes A0 and 85 alone, which
  // are only the second halves of encoded spaces, and a cut-off three-byte sequence. Trimming byte
  // by byte would remove some of them.
  const char* kept[] = {"\xE2\x80\x8B", "\xC3\xA9", "\xA0", "\x85", "\xE2\x80"};
  for (const char* k : kept) {
    const std::string text = std::string(k) + "x" + k;
    EXPECT_EQ(trim_unicode_white_space(text), text);
  }
  EXPECT_EQ(trim_unicode_white_space(" \xC2\xA0 "), "");
}

}  // namespace
}  // namespace velmorin
