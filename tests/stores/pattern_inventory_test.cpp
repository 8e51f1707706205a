/*
 * Tests the pattern inventory from the making of ids to the JSON file on disk. The id tests call
 * the generator directly, and the rest go through pattern_upsert, pattern_remove and pattern_list
 * on a data folder with the clock held still. Many of them compare three views of one entry: what
 * was passed in, what the file holds and what the call returns. These differ on purpose, because
 * ids and times are filled in and paths are shortened for storage. Error cases also check that the
 * file keeps its old bytes.
 */
#include "engine/stores/pattern_inventory.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tests/stores/store_test_support.h"

namespace velmorin {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

PatternEntry pattern(std::string id, std::string title) {
  PatternEntry entry;
  entry.id = std::move(id);
  entry.title = std::move(title);
  return entry;
}

// Accepts 32 lowercase hex digits without dashes. Index 12 holds the version digit 4 and index 16
// the variant digit, one of 8, 9, a or b. In "ad763674ec794fea8b8e1503fd9e1fff" these are the 4 of
// "4fea" and the first 8 of "8b8e".
bool has_uuid_v4_shape(const std::string& id) {
  if (id.size() != 32) return false;
  for (const char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return id[12] == '4' && std::string_view("89ab").find(id[16]) != std::string_view::npos;
}

TEST(PatternIds, GrowFromTheSeedByXorshift) {
  // Fixed inputs pin the exact arithmetic: the same time and number must give the same seed, and
  // the same seed the same id. A change to the mixing fails here even if the ids still look valid.
  EXPECT_EQ(pattern_id_seed(std::nullopt, 0), 0x9E3779B97F4A7C15ULL);
  EXPECT_EQ(pattern_id_seed(1700000000123456789ULL, 5), 0x912a97b95511100fULL);
  EXPECT_EQ(pattern_id_from_seed(0x9E3779B97F4A7C15ULL), "ad763674ec794fea8b8e1503fd9e1fff");
  EXPECT_EQ(pattern_id_from_seed(0x912a97b95511100fULL), "ef8c9b5e60d24770ae563488dbe4abac");
}

TEST(PatternIds, CarryVersionAndVariantBits) {
  uint64_t seed = 1;
  for (int i = 0; i < 1000; ++i) {
    // Unsigned overflow wraps, which is well defined, so this walks through 1000 widely spread
    // seeds that are the same on each run. A failure prints its seed and can be repeated.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    EXPECT_TRUE(has_uuid_v4_shape(pattern_id_from_seed(seed))) << seed;
  }
}

TEST(PatternIds, SameInstantStillGivesDifferentIds) {
  // With the clock standing still, the time cannot tell two ids apart, so the generator needs
  // something else that changes between calls.
  test_support::FixedClock clock;
  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i) {
    const std::string id = new_pattern_id();
    EXPECT_TRUE(has_uuid_v4_shape(id)) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 100u);
}

class PatternInventory : public test_support::DataDirTest {
 protected:
  fs::path file() const { return dir() / "pattern_inventory.json"; }
  // Being a member, the fixed clock is in place before the test body runs and goes away with the
  // fixture, so each test sees the same time.
  test_support::FixedClock m_clock;
};

TEST_F(PatternInventory, BlankIdsGetFreshIdsAndTheClockStampsTheTime) {
  PatternEntry entry = pattern("", "Roses");
  // This stamp must not survive: the store overwrites the caller's time with its own clock.
  entry.updated_at_epoch = 1;
  ASSERT_TRUE(pattern_upsert(entry).ok());
  // The last three bytes are U+3000, the ideographic space. Blank thus covers Unicode white space
  // as well as ASCII, and such an id is replaced by a fresh one.
  auto entries = pattern_upsert(pattern(" \t\xE3\x80\x80", "Tulips"));
  ASSERT_TRUE(entries.ok()) << entries.error();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_TRUE(has_uuid_v4_shape((*entries)[0].id));
  EXPECT_TRUE(has_uuid_v4_shape((*entries)[1].id));
  EXPECT_NE((*entries)[0].id, (*entries)[1].id);
  EXPECT_EQ((*entries)[0].updated_at_epoch, test_support::kFixedSeconds);
  EXPECT_EQ(*pattern_list(), *entries);
}

TEST_F(PatternInventory, WritesTheDocumentPrettyPrinted) {
  PatternEntry entry = pattern("abc", "Roses");
  entry.tags = {"red"};
  ASSERT_TRUE(pattern_upsert(entry).ok());
  // The exact text pins the key order, the two-space indent, the writing of empty fields and the
  // missing newline at the end.
  EXPECT_EQ(read_file(file()),
            "{\n  \"version\": 1,\n  \"items\": [\n    {\n"
            "      \"id\": \"abc\",\n      \"title\": \"Roses\",\n      \"designer\": \"\",\n"
            "      \"source\": \"\",\n      \"status\": \"\",\n      \"tags\": [\n        \"red\"\n      ],\n"
            "      \"notes\": \"\",\n      \"oxs_path\": \"\",\n      \"photo_path\": \"\",\n"
            "      \"date_acquired\": \"\",\n      \"fabric\": \"\",\n      \"finished_size\": \"\",\n"
            "      \"updated_at_epoch\": 1700000000\n    }\n  ]\n}");
}

TEST_F(PatternInventory, IdsMatchWithoutCaseButWithTheirBlanks) {
  ASSERT_TRUE(pattern_upsert(pattern("abc", "Old")).ok());
  ASSERT_TRUE(pattern_upsert(pattern("other", "Other")).ok());
  auto entries = pattern_upsert(pattern("ABC", "New"));
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 2u);
  // The match replaces the entry in its old position, and the id takes on the new spelling.
  EXPECT_EQ((*entries)[0].id, "ABC");
  EXPECT_EQ((*entries)[0].title, "New");
  // An id with blanks around it is not blank itself and is not trimmed for the comparison, so this
  // adds a third entry.
  entries = pattern_upsert(pattern(" abc ", "Blanks"));
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[2].id, " abc ");
}

TEST_F(PatternInventory, RemovesEveryMatchAndWritesOnlyWhenSomethingWent) {
  // The file is written by hand because upserts would merge "abc" and "ABC" into one entry.
  // Removal has to cope with such duplicates and drop both.
  write_file(file(),
             "{\"items\": [{\"id\": \"abc\", \"title\": \"1\"}, {\"id\": \"x\", \"title\": \"2\"}, "
             "{\"id\": \"ABC\", \"title\": \"3\"}]}");
  const auto mtime = fs::last_write_time(file());
  auto entries = pattern_remove("nothing");
  ASSERT_TRUE(entries.ok());
  EXPECT_EQ(entries->size(), 3u);
  // An unchanged time stamp shows that no write took place, which comparing the content could not
  // show.
  EXPECT_EQ(fs::last_write_time(file()), mtime);
  entries = pattern_remove("ABC");
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].id, "x");
  EXPECT_EQ(pattern_list()->size(), 1u);
}

TEST_F(PatternInventory, StoresPathsInsideTheDataDirectoryRelatively) {
  const fs::path chart = dir() / "velmorin" / "library" / "roses.oxs";
  write_file(chart, "x");
  test_support::ScratchDir elsewhere;
  const fs::path outside = elsewhere.path() / "tulips.oxs";
  write_file(outside, "x");
  PatternEntry entry = pattern("a", "Roses");
  entry.oxs_path = chart.string();
  entry.photo_path = outside.string();
  auto entries = pattern_upsert(entry);
  ASSERT_TRUE(entries.ok()) << entries.error();
  const std::string text = *read_file(file());
  // The stored form is relative to the data folder and uses forward slashes, so the entry stays
  // valid when the whole folder moves. A path outside the folder stays absolute.
  EXPECT_NE(text.find("\"oxs_path\": \"velmorin/library/roses.oxs\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"photo_path\": \"" + outside.string() + "\""), std::string::npos) << text;
  // Callers get the full path back, not the stored form.
  EXPECT_EQ((*entries)[0].oxs_path, chart.string());
  EXPECT_EQ((*entries)[0].photo_path, outside.string());
}

TEST_F(PatternInventory, RelinksMissingFilesOnlyInTheListing) {
  // Covers three kinds of path. The absolute ones are gone but have a namesake in the library or
  // photos folder, "lost.oxs" exists nowhere, and the second entry has no photo path.
  write_file(file(),
             "{\"items\": [{\"id\": \"a\", \"title\": \"T\", \"oxs_path\": \"/gone/roses.oxs\", "
             "\"photo_path\": \"/gone/roses.jpg\"}, {\"id\": \"b\", \"title\": \"U\", \"oxs_path\": \"lost.oxs\"}]}");
  const std::string before = *read_file(file());
  write_file(dir() / "velmorin" / "library" / "roses.oxs", "x");
  write_file(dir() / "velmorin" / "photos" / "roses.jpg", "x");
  auto entries = pattern_list();
  ASSERT_TRUE(entries.ok()) << entries.error();
  EXPECT_EQ((*entries)[0].oxs_path, (dir() / "velmorin" / "library" / "roses.oxs").string());
  EXPECT_EQ((*entries)[0].photo_path, (dir() / "velmorin" / "photos" / "roses.jpg").string());
  // With no file to relink to, a relative path is still joined to the data folder. An empty path
  // stays empty and does not turn into the folder itself.
  EXPECT_EQ((*entries)[1].oxs_path, (dir() / "lost.oxs").string());
  EXPECT_EQ((*entries)[1].photo_path, "");
  // The relinked paths exist only in the returned list. Reading must not write.
  EXPECT_EQ(*read_file(file()), before);
}

TEST_F(PatternInventory, AnEntryWithoutTitleStopsEveryFunction) {
  const std::string damaged = "{\"items\": [{\"id\": \"a\"}]}";
  write_file(file(), damaged);
  // Column 22 is the closing brace of the entry, the point at which the missing title becomes
  // certain.
  const std::string expected = "[io_error] loading pattern inventory " + file().string() +
                               ": parsing pattern inventory JSON: missing field `title` at line 1 column 22";
  // The braces run the three calls from left to right on the same damaged file. The two that would
  // write must fail on reading, or they would replace the user's entries with a partial list.
  const Result<std::vector<PatternEntry>, std::string> results[] = {
      pattern_list(), pattern_upsert(pattern("b", "B")), pattern_remove("a")};
  for (const auto& r : results) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), expected);
  }
  EXPECT_EQ(read_file(file()), damaged);
}

TEST_F(PatternInventory, AFailedSerialisationIsAnErrorAndWritesNothing) {
  ASSERT_TRUE(pattern_upsert(pattern("a", "A")).ok());
  const auto before = read_file(file());
  // 0xC3 opens a two-byte UTF-8 sequence that never ends, so the text cannot be serialised. The
  // failure has to come before the file is touched.
  auto entries = pattern_upsert(pattern("b", "bad \xC3"));
  ASSERT_FALSE(entries.ok());
  EXPECT_EQ(entries.error(), "[io_error] writing pattern inventory " + file().string() +
                                 ": serializing pattern inventory: text is not valid UTF-8");
  EXPECT_EQ(read_file(file()), before);
}

TEST_F(PatternInventory, ConcurrentUpsertsLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kEach = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      // The empty id makes each call an insert with a fresh id, so 8 threads with 8 calls each
      // must leave 64 entries.
      for (int k = 0; k < kEach; ++k) EXPECT_TRUE(pattern_upsert(pattern("", "P")).ok());
    });
  }
  for (auto& th : threads) th.join();
  auto entries = pattern_list();
  ASSERT_TRUE(entries.ok());
  std::set<std::string> ids;
  for (const auto& e : *entries) ids.insert(e.id);
  EXPECT_EQ(entries->size(), static_cast<size_t>(kThreads * kEach));
  // The list size alone would not show two entries sharing an id, so the distinct ids are counted
  // too.
  EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace velmorin
