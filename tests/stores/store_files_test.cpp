/*
 * Pins the JSON formats of the three stores, both the exact bytes written and the rules and
 * messages on reading. Inventory and pattern documents are strict: one bad field refuses the whole
 * document, with the line and column of the fault. The recent list is lenient: it keeps the good
 * rows and sets a flag when something could not be read. Text functions are tested on strings,
 * while the load and save functions use a scratch folder to check missing files, system errors and
 * failed saves. Tables of cases carry an expected error, where an empty string means that the text
 * must be accepted.
 */
#include "engine/stores/store_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "tests/stores/store_test_support.h"

namespace velmorin {
namespace {

using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;

// Values chosen to strain the writer: quotes and a line break need escaping, and 1.5e-7 has to
// come out in exponent form.
InventoryItem sample_item() {
  InventoryItem item;
  item.brand = "DMC";
  item.code = "310";
  item.name = "Black";
  item.color_hex = "000000";
  item.quantity_skeins = 2.0;
  item.storage_location = "Box \"A\"";
  item.low_stock_threshold = 1.5e-7;
  item.notes = "line\nbreak";
  item.wishlist = false;
  item.updated_at_epoch = 1700000000;
  return item;
}

TEST(StoreFiles, FreshInventorySaveWritesFourLines) {
  ScratchDir tmp;
  const auto path = tmp.path() / "inventory.json";
  // The file does not exist yet. Loading treats that as a first run and returns the default
  // document instead of an error.
  auto doc = load_inventory(path);
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(*doc, InventoryDoc{});
  ASSERT_TRUE(save_inventory(*doc, path).ok());
  EXPECT_EQ(read_file(path), "{\n  \"version\": 1,\n  \"items\": []\n}");
}

TEST(StoreFiles, WritesEveryItemKeyInOrderWithExactNumberForms) {
  InventoryDoc doc;
  doc.items.push_back(sample_item());
  // Large enough to be written as 1e16 and not as a row of digits. Compare 3, which is written as
  // 3.0 in a later test.
  doc.items.back().quantity_skeins = 1e16;
  auto text = write_inventory_json(doc);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "{\n"
            "  \"version\": 1,\n"
            "  \"items\": [\n"
            "    {\n"
            "      \"brand\": \"DMC\",\n"
            "      \"code\": \"310\",\n"
            "      \"name\": \"Black\",\n"
            "      \"color_hex\": \"000000\",\n"
            "      \"quantity_skeins\": 1e16,\n"
            "      \"storage_location\": \"Box \\\"A\\\"\",\n"
            "      \"low_stock_threshold\": 1.5e-7,\n"
            "      \"notes\": \"line\\nbreak\",\n"
            "      \"wishlist\": false,\n"
            "      \"updated_at_epoch\": 1700000000\n"
            "    }\n"
            "  ]\n"
            "}");
  // Reading the text back must give an equal document, so neither the escapes nor the exponent
  // forms lose anything.
  auto back = read_inventory_json(*text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, doc);
}

TEST(StoreFiles, WritesPatternEntriesWithTagArrays) {
  PatternInventoryDoc doc;
  PatternEntry entry;
  entry.id = "abc";
  entry.title = "Roses";
  entry.tags = {"red", "spring"};
  entry.oxs_path = "library/roses.oxs";
  // Times are signed in this document, so a moment before 1970 is written and read back like any
  // other.
  entry.updated_at_epoch = -5;
  doc.items.push_back(entry);
  // The same object is used again, so the second entry differs from the first only in its id and
  // its empty tags.
  entry.id = "def";
  entry.tags.clear();
  doc.items.push_back(entry);
  auto text = write_pattern_inventory_json(doc);
  ASSERT_TRUE(text.ok());
  const std::string first =
      "    {\n"
      "      \"id\": \"abc\",\n"
      "      \"title\": \"Roses\",\n"
      "      \"designer\": \"\",\n"
      "      \"source\": \"\",\n"
      "      \"status\": \"\",\n"
      "      \"tags\": [\n"
      "        \"red\",\n"
      "        \"spring\"\n"
      "      ],\n"
      "      \"notes\": \"\",\n"
      "      \"oxs_path\": \"library/roses.oxs\",\n"
      "      \"photo_path\": \"\",\n"
      "      \"date_acquired\": \"\",\n"
      "      \"fabric\": \"\",\n"
      "      \"finished_size\": \"\",\n"
      "      \"updated_at_epoch\": -5\n"
      "    },\n";
  const std::string head = "{\n  \"version\": 1,\n  \"items\": [\n" + first;
  EXPECT_EQ(text->substr(0, head.size()), head);
  // An empty array stays on one line, while one with content is spread over several. This comes
  // from the second entry, since the first has tags.
  EXPECT_NE(text->find("      \"tags\": [],\n"), std::string::npos);
  auto back = read_pattern_inventory_json(*text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, doc);
}

TEST(StoreFiles, ReadsDocumentsByTheReadingRules) {
  struct Case {
    const char* text;
    const char* error;  // empty: reads
    size_t items;
    uint32_t version;
  };
  // An object may also come as an array of its fields in order, so "[3, []]" means version 3 and
  // no items. Missing trailing fields take their defaults where they have one, but extra elements
  // are refused. Unknown keys are skipped whatever they hold. Keys are case sensitive, so "ITEMS":
  // 5 is merely unknown and its wrong type does no harm. The largest version is 4294967295, and
  // one more is an error.
  const Case cases[] = {
      {"{}", "", 0, 1},
      {"{\"items\": []}", "", 0, 1},
      {"{\"version\": 7}", "", 0, 7},
      {"{\"version\": 4294967295, \"extra\": {\"deep\": [1, 2]}}", "", 0, 4294967295u},
      {"[3, []]", "", 0, 3},
      {"[]", "", 0, 1},
      {"{\"items\": [{\"brand\": \"B\", \"code\": \"1\", \"name\": \"N\", \"color_hex\": \"FF0000\", "
       "\"quantity_skeins\": 3}]}",
       "", 1, 1},
      {"{\"items\": [[\"B\", \"1\", \"N\", \"FF0000\", 2.5]]}", "", 1, 1},
      {"", "EOF while parsing a value at line 1 column 0", 0, 0},
      {"[1, [], 3]", "invalid length 3, expected fewer elements in array at line 1 column 10", 0, 0},
      {"{\"items\": [{\"brand\": \"B\", \"code\": \"1\", \"name\": \"N\", \"color_hex\": \"F\"}]}",
       "missing field `quantity_skeins` at line 1 column 69", 0, 0},
      {"{\"items\": [[\"B\", \"1\", \"N\", \"FF0000\"]]}",
       "invalid length 4, expected struct InventoryItem with 10 elements at line 1 column 36", 0, 0},
      {"{\"version\": 1, \"version\": 2}", "duplicate field `version` at line 1 column 24", 0, 0},
      {"{\"version\": null}", "invalid type: null, expected u32 at line 1 column 16", 0, 0},
      {"{\"version\": 1.0}", "invalid type: floating point `1.0`, expected u32 at line 1 column 15", 0, 0},
      {"{\"version\": -1}", "invalid value: integer `-1`, expected u32 at line 1 column 14", 0, 0},
      {"{\"version\": 4294967296}", "invalid value: integer `4294967296`, expected u32 at line 1 column 22", 0, 0},
      {"{\"items\": {}}", "invalid type: map, expected a sequence at line 1 column 12", 0, 0},
      {"\"text\"", "invalid type: string \"text\", expected struct InventoryDoc at line 1 column 6", 0, 0},
      {"{\"Version\": 2, \"ITEMS\": 5}", "", 0, 1},
  };
  for (const Case& c : cases) {
    auto doc = read_inventory_json(c.text);
    // An empty error text marks a case that has to read. Only then do the expected item count and
    // version apply.
    if (*c.error == '\0') {
      ASSERT_TRUE(doc.ok()) << c.text << ": " << doc.error();
      EXPECT_EQ(doc->items.size(), c.items) << c.text;
      EXPECT_EQ(doc->version, c.version) << c.text;
    } else {
      ASSERT_FALSE(doc.ok()) << c.text;
      EXPECT_EQ(doc.error(), c.error) << c.text;
    }
  }
}

TEST(StoreFiles, ReadsItemFieldsWithTheirDefaultsAndTypes) {
  // Holds the required fields except quantity_skeins, so each case has to bring that one itself. A
  // case that repeats "brand" meets the duplicate check.
  const char* base = "\"brand\": \"B\", \"code\": \"1\", \"name\": \"N\", \"color_hex\": \"F\"";
  struct Case {
    std::string extra;
    const char* error;
  };
  // Whole-number fields refuse a fraction or exponent even when the value is whole, as in 1e3. The
  // lowest 64-bit integer, -9223372036854775808, still reads, while 9223372036854775808 is one
  // above the highest and fails. An explicit null is not the same as a missing key and does not
  // give the default.
  const Case cases[] = {
      {", \"quantity_skeins\": 1", ""},
      {", \"quantity_skeins\": 1, \"colour\": \"red\", \"notes\": \"n\"", ""},
      {", \"quantity_skeins\": \"1\"", "invalid type: string \"1\", expected f64"},
      {", \"quantity_skeins\": 1, \"wishlist\": 1", "invalid type: integer `1`, expected a boolean"},
      {", \"quantity_skeins\": 1, \"updated_at_epoch\": 1.5", "invalid type: floating point `1.5`, expected i64"},
      {", \"quantity_skeins\": 1, \"updated_at_epoch\": 1e3", "invalid type: floating point `1e3`, expected i64"},
      {", \"quantity_skeins\": 1, \"updated_at_epoch\": -9223372036854775808", ""},
      {", \"quantity_skeins\": 1, \"updated_at_epoch\": 9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {", \"quantity_skeins\": 1, \"notes\": null", "invalid type: null, expected a string"},
      {", \"quantity_skeins\": 1, \"brand\": \"C\"", "duplicate field `brand`"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("{\"items\": [{") + base + c.extra + "}]}";
    auto doc = read_inventory_json(text);
    if (*c.error == '\0') {
      ASSERT_TRUE(doc.ok()) << text << ": " << doc.error();
      ASSERT_EQ(doc->items.size(), 1u);
      // These keys appear in none of the accepted cases, so their values must be the defaults.
      EXPECT_EQ(doc->items[0].storage_location, "");
      EXPECT_EQ(doc->items[0].low_stock_threshold, 0.0);
      EXPECT_FALSE(doc->items[0].wishlist);
    } else {
      ASSERT_FALSE(doc.ok()) << text;
      // Only the start of the message is compared. The line and column that follow depend on the
      // length of the added text.
      EXPECT_EQ(doc.error().substr(0, std::strlen(c.error)), c.error) << text;
    }
  }
}

TEST(StoreFiles, PatternEntriesNeedIdAndTitleAndStringTags) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Only id and title are required. The columns show when a fault is noticed: a missing field at
  // the closing brace of its entry, a wrong tag at the tag itself, here column 47.
  const Case cases[] = {
      {"{\"items\": [{\"id\": \"a\", \"title\": \"T\"}]}", ""},
      {"{\"items\": [{\"id\": \"a\", \"title\": \"T\", \"tags\": [\"x\", \"y\"]}]}", ""},
      {"{\"items\": [{\"id\": \"a\"}]}", "missing field `title` at line 1 column 22"},
      {"{\"items\": [{\"title\": \"T\"}]}", "missing field `id` at line 1 column 25"},
      {"{\"items\": [{\"id\": \"a\", \"title\": \"T\", \"tags\": [1]}]}",
       "invalid type: integer `1`, expected a string at line 1 column 47"},
  };
  for (const Case& c : cases) {
    auto doc = read_pattern_inventory_json(c.text);
    if (*c.error == '\0') {
      EXPECT_TRUE(doc.ok()) << c.text << ": " << doc.error();
    } else {
      ASSERT_FALSE(doc.ok()) << c.text;
      EXPECT_EQ(doc.error(), c.error) << c.text;
    }
  }
}

TEST(StoreFiles, EmptyFileIsAParseErrorNotAnEmptyStash) {
  ScratchDir tmp;
  const auto path = tmp.path() / "inventory.json";
  // An existing file without content is treated differently from a missing one. If it loaded as an
  // empty stash, the next save would make the loss permanent.
  write_file(path, "");
  auto doc = load_inventory(path);
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error(), "parsing inventory JSON: EOF while parsing a value at line 1 column 0");
  const auto pattern_path = tmp.path() / "pattern_inventory.json";
  write_file(pattern_path, "{\"items\": [{\"id\": \"a\"}]}");
  auto patterns = load_pattern_inventory(pattern_path);
  ASSERT_FALSE(patterns.ok());
  // The prefix names the kind of document, so the two stores' messages can be told apart.
  EXPECT_EQ(patterns.error(), "parsing pattern inventory JSON: missing field `title` at line 1 column 22");
}

TEST(StoreFiles, RefusesTextThatIsNotUtf8) {
  ScratchDir tmp;
  const auto path = tmp.path() / "inventory.json";
  // The bad byte sits under an unknown key that the parser would skip. The load still fails, and
  // without the "parsing" prefix, because the text as a whole has to be UTF-8.
  write_file(path, "{\"items\": [], \"x\": \"\xFF\"}");
  auto doc = load_inventory(path);
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error(), "stream did not contain valid UTF-8");
}

TEST(StoreFiles, ReportsTheSystemErrorForAFolderInPlaceOfTheFile) {
  ScratchDir tmp;
  const auto path = tmp.path() / "inventory.json";
  std::filesystem::create_directory(path);
  auto doc = load_inventory(path);
  ASSERT_FALSE(doc.ok());
  // The load passes on the bare system text. The path and the operation are added further up, as
  // the pattern inventory's messages show.
  EXPECT_EQ(doc.error(), "Is a directory");
}

TEST(StoreFiles, KeepsVersionAndDropsUnknownKeysOnRewrite) {
  ScratchDir tmp;
  const auto path = tmp.path() / "inventory.json";
  // Holds a version other than the default, an unknown key and a whole number without a decimal
  // point, so that one load and save shows what happens to each.
  write_file(path,
             "{\"version\": 7, \"items\": [{\"brand\": \"B\", \"code\": \"1\", \"name\": \"N\", "
             "\"color_hex\": \"F\", \"quantity_skeins\": 3, \"colour\": \"red\"}]}");
  auto doc = load_inventory(path);
  ASSERT_TRUE(doc.ok()) << doc.error();
  ASSERT_TRUE(save_inventory(*doc, path).ok());
  const auto text = read_file(path).value();
  // The version is carried through and not set back to 1. The unknown "colour" is lost, because
  // the document has no place to keep it.
  EXPECT_EQ(text.rfind("{\n  \"version\": 7,\n", 0), 0u);
  EXPECT_EQ(text.find("colour"), std::string::npos);
  // The quantity is a floating-point value and is written with a decimal point, so 3 turns into
  // 3.0 on the first rewrite.
  EXPECT_NE(text.find("\"quantity_skeins\": 3.0,"), std::string::npos);
}

TEST(StoreFiles, SaveCreatesMissingFoldersAndLeavesNoTemporaryFile) {
  ScratchDir tmp;
  const auto path = tmp.path() / "a" / "b" / "inventory.json";
  ASSERT_TRUE(save_inventory(InventoryDoc{}, path).ok());
  EXPECT_TRUE(read_file(path).has_value());
  // Counts whatever is left in the folder. One entry means only the inventory itself, so a
  // temporary file left behind would make it two.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST(StoreFiles, SerialisationFailureIsAnErrorAndLeavesTheFile) {
  ScratchDir tmp;
  const auto path = tmp.path() / "inventory.json";
  // Puts a known good file in place first, so that the last check can show that the failed saves
  // did not change it.
  ASSERT_TRUE(save_inventory(InventoryDoc{}, path).ok());
  InventoryDoc doc;
  doc.items.push_back(sample_item());
  // The byte 0xFF cannot occur in UTF-8, so this name has no valid JSON form.
  doc.items.back().name = "bad \xFF";
  auto saved = save_inventory(doc, path);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "serializing inventory: text is not valid UTF-8");
  // Repairs the name so that the second failure can come only from the number.
  doc.items.back().name = "ok";
  // JSON has no way to write NaN. Refusing it keeps a file from being saved that could not be read
  // again.
  doc.items.back().quantity_skeins = std::numeric_limits<double>::quiet_NaN();
  saved = save_inventory(doc, path);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "serializing inventory: number is not finite");
  // Both saves failed while building the text, so the file still holds the bytes of the first
  // save.
  EXPECT_EQ(read_file(path), "{\n  \"version\": 1,\n  \"items\": []\n}");
}

TEST(RecentJson, ReadsGoodRowsAndSkipsTheRest) {
  struct Case {
    const char* text;
    size_t rows;
    bool unreadable;
  };
  // The flag is set as soon as one row is skipped, even if others are returned, so a caller knows
  // the text holds more than the rows show. A row given as an array needs exactly three elements:
  // of the three such rows here, the one with two and the one with four are dropped. Times are
  // unsigned, so -1 is skipped while 18446744073709551615, the largest 64-bit value, is kept. Text
  // that is not an array yields no rows and sets the flag.
  const Case cases[] = {
      {"[]", 0, false},
      {"{\"path\": \"a\"}", 0, true},
      {"not json", 0, true},
      {"[{\"path\": \"a\", \"display_name\": \"a\", \"opened_at_epoch\": 5}]", 1, false},
      {"[[\"a\", \"a\", 5], [\"b\", \"b\"], [\"c\", \"c\", 5, 6]]", 1, true},
      {"[{\"path\": \"a\", \"display_name\": \"a\"}, {\"path\": \"b\", \"display_name\": \"b\", \"opened_at_epoch\": 1}]", 1,
       true},
      {"[{\"path\": \"a\", \"display_name\": \"a\", \"opened_at_epoch\": -1}]", 0, true},
      {"[{\"path\": \"a\", \"display_name\": \"a\", \"opened_at_epoch\": 1.5}]", 0, true},
      {"[{\"path\": \"a\", \"display_name\": \"a\", \"opened_at_epoch\": 18446744073709551615}]", 1, false},
      {"[1, \"x\", null]", 0, true},
  };
  for (const Case& c : cases) {
    const RecentRows read = read_recent_json(c.text);
    EXPECT_EQ(read.rows.size(), c.rows) << c.text;
    EXPECT_EQ(read.unreadable, c.unreadable) << c.text;
  }
}

TEST(RecentJson, LastRepeatedKeyCountsAndCompactFormHasNoWhitespace) {
  const RecentRows read = read_recent_json(
      "[{\"path\": \"a\", \"path\": \"b\", \"display_name\": \"d\", \"opened_at_epoch\": 3, \"x\": 1}]");
  ASSERT_EQ(read.rows.size(), 1u);
  // The second "path" wins and the unknown "x" is ignored. The inventory reader differs here and
  // refuses a repeated field as an error.
  EXPECT_EQ(read.rows[0], (StoredRecent{"b", "d", 3}));
  const StoredRecent rows[] = {{"library/x.oxs", "x", 1}, {"/abs/y z.oxs", "y z", 2}};
  auto text = write_recent_json(rows);
  ASSERT_TRUE(text.ok());
  // The space inside "y z" belongs to the value and stays. Only the spaces between the parts are
  // left out.
  EXPECT_EQ(*text,
            "[{\"path\":\"library/x.oxs\",\"display_name\":\"x\",\"opened_at_epoch\":1},"
            "{\"path\":\"/abs/y z.oxs\",\"display_name\":\"y z\",\"opened_at_epoch\":2}]");
  // An empty list is still written as an array, which the reader accepts without setting the flag.
  EXPECT_EQ(*write_recent_json({}), "[]");
}

}  // namespace
}  // namespace velmorin
