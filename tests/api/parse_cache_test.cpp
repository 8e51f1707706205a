// The parse cache: keys, recency order and eviction, generations.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "api_test_support.h"
#include "engine/api/file_access.h"
#include "engine/api/loader.h"
#include "engine/api/parse_cache.h"
#include "import_fixtures.h"

namespace velmorin {
namespace {

using namespace apitest;

// Exercises the parse cache at two levels. The fixture tests make keys from real scratch files,
// store blank charts told apart by their titles in a cache of their own, and watch which entries
// survive. A generation read before a parse is handed back on insert, so that an invalidation in
// between makes the insert drop its value. The last tests go through the loading functions and the
// process-wide cache instead, where a changed title or a count of importer calls shows whether a
// file was read again.
UserGrid grid_at(float first_x) {
  return user_grid_from_corners({{first_x, 0}, {10, 0}, {10, 10}, {0, 10}}, 5, 5);
}

// The defaults are the base key, so a test names just the option it varies. Designated
// initializers must follow the order of these fields: .page comes before .grid.
struct KeyArgs {
  std::string brand = "DMC";
  std::uint32_t overlap = 0;
  bool lab_user_grid_cells = false;
  std::uint32_t page = 0;
  std::optional<UserGrid> grid = std::nullopt;
  bool has_report = false;
};

// Empty when the path names no file. Tests that dereference the result at once therefore need the
// file on disk first. has_report travels beside the load options, not inside them, yet is part of
// the key.
std::optional<ChartCacheKey> key_for(const std::string& path, const KeyArgs& a) {
  return cache_key({.path = path,
                    .overlap_rows = a.overlap,
                    .brand = a.brand,
                    .user_grid = a.grid,
                    .page = a.page,
                    .lab_user_grid_cells = a.lab_user_grid_cells},
                   a.has_report);
}

// The title is the marker by which a test recognises which insert a looked-up value came from.
CachedChart value_titled(const std::string& title) {
  CachedChart v{blank_chart(1, 1), nullptr};
  v.chart.properties.charttitle = title;
  return v;
}

class ParseCacheTest : public ::testing::Test {
 protected:
  // The file must exist before key_for is called on it. Its content hardly matters, as the
  // fixture's tests never parse it.
  void SetUp() override {
    path = dir.file("rose.pdf");
    write_bytes(path, "%PDF");
  }
  ScratchDir dir;
  std::string path;
  // Each test gets a new fixture and so an empty cache with generations at 0, separate from the
  // process-wide one that load_chart uses.
  ChartCache cache;
};

// Each case changes one field of the base. The three that must still match spell DMC with other
// letter case or with surrounding white space, including the non-ASCII U+3000 and U+00A0.
TEST_F(ParseCacheTest, KeysEqualOnlyWhenEveryOptionAgrees) {
  struct Case {
    const char* what;
    KeyArgs args;
    bool same_as_base;
  };
  KeyArgs base;
  const Case cases[] = {
      {"brand in lower case after a space", {.brand = " dmc"}, true},
      {"brand in mixed case with a trailing tab", {.brand = "Dmc\t"}, true},
      {"brand behind an ideographic space", {.brand = "\u3000DMC\u00a0"}, true},
      {"other brand", {.brand = "Anchor"}, false},
      {"overlap", {.overlap = 1}, false},
      {"page", {.page = 1}, false},
      {"user grid", {.grid = grid_at(0.0f)}, false},
      {"alternative cell reader on user grids", {.lab_user_grid_cells = true}, false},
      {"automatic import entry", {.has_report = true}, false},
  };
  const auto base_key = key_for(path, base);
  ASSERT_TRUE(base_key);
  for (const Case& c : cases) {
    const auto key = key_for(path, c.args);
    // Has to be an ASSERT: the next line dereferences the key.
    ASSERT_TRUE(key) << c.what;
    EXPECT_EQ(*key == *base_key, c.same_as_base) << c.what;
  }
}

// Float comparison would get both cases the other way round: 0.0 equals -0.0, and a NaN equals
// nothing, not even itself. With it, a key holding a NaN corner could never be found again.
TEST_F(ParseCacheTest, GridCornersCompareByBitPattern) {
  EXPECT_FALSE(key_for(path, {.grid = grid_at(0.0f)}) == key_for(path, {.grid = grid_at(-0.0f)}));
  EXPECT_TRUE(key_for(path, {.grid = grid_at(std::nanf(""))}) == key_for(path, {.grid = grid_at(std::nanf(""))}));
}

TEST_F(ParseCacheTest, SpellingsOfOnePathShareOneKey) {
  // The dotted spelling below steps through this directory, so it has to exist for the path to
  // resolve.
  std::filesystem::create_directory(dir.path() / "sub");
  // The working directory belongs to the whole process. It is changed just for the two relative
  // spellings and put back before any key is compared, so a failed comparison cannot leave later
  // tests in the scratch directory.
  const std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  const auto relative = key_for("rose.pdf", {});
  const auto dotted = key_for("./sub/../rose.pdf", {});
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  const auto doubled = key_for(dir.path().string() + "//rose.pdf", {});
  const auto absolute = key_for(path, {});
  ASSERT_TRUE(relative && dotted && doubled && absolute);
  EXPECT_TRUE(*relative == *absolute);
  EXPECT_TRUE(*dotted == *absolute);
  EXPECT_TRUE(*doubled == *absolute);
  // A symbolic link is resolved to its target, so loading through the link and through the real
  // name share one entry.
  const std::string link = dir.file("link.pdf");
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  EXPECT_TRUE(*key_for(link, {}) == *absolute);
}

TEST_F(ParseCacheTest, NoKeyForAMissingFile) { EXPECT_FALSE(key_for(dir.file("missing.pdf"), {})); }

// Order of use, latest first: after eight inserts and the lookup of 0 it is 0 7 6 5 4 3 2 1.
// Inserting 8 pushes out 1. The checks are lookups too: finding 0 and then 2 leaves 2 0 8 7 6 5 4
// 3, so inserting 9 pushes out 3. Adding or reordering a check changes which key goes next.
TEST_F(ParseCacheTest, NinthKeyEvictsTheLeastRecentlyUsed) {
  std::vector<ChartCacheKey> keys;
  // One file gives ten distinct keys because the overlap differs.
  for (std::uint32_t i = 0; i < 10; ++i) keys.push_back(*key_for(path, {.overlap = i}));
  for (std::uint32_t i = 0; i < 8; ++i) cache.insert(keys[i], value_titled(std::to_string(i)), 0);
  EXPECT_EQ(cache.keys().size(), 8u);
  // Looking up the oldest saves it; the next oldest goes instead.
  ASSERT_TRUE(cache.lookup(keys[0]));
  cache.insert(keys[8], value_titled("8"), 0);
  EXPECT_TRUE(cache.lookup(keys[0]));
  EXPECT_FALSE(cache.lookup(keys[1]));
  EXPECT_TRUE(cache.lookup(keys[2]));
  cache.insert(keys[9], value_titled("9"), 0);
  EXPECT_EQ(cache.keys().size(), 8u);
  EXPECT_FALSE(cache.lookup(keys[3]));
  EXPECT_TRUE(cache.keys().front() == keys[9]);
}

TEST_F(ParseCacheTest, StoringAnEqualKeyLeavesOneEntryWithTheNewValue) {
  const auto a = *key_for(path, {});
  const auto b = *key_for(path, {.overlap = 3});
  cache.insert(a, value_titled("old"), 0);
  cache.insert(b, value_titled("other"), 0);
  // Trimmed and case-folded, this brand gives a key equal to a, so the value is replaced and the
  // entry moves ahead of b.
  cache.insert(*key_for(path, {.brand = "dmc "}), value_titled("new"), 0);
  // Taken before the lookup below, which would itself bring a to the front and hide an insert that
  // failed to.
  const auto keys = cache.keys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_TRUE(keys.front() == a);
  EXPECT_EQ(cache.lookup(a)->chart.properties.charttitle, "new");
}

TEST_F(ParseCacheTest, LookedUpValueOutlivesItsEviction) {
  const auto a = *key_for(path, {});
  cache.insert(a, value_titled("kept"), 0);
  // What lookup returns must stay readable after its entry is gone, since an edit may invalidate
  // the path while a caller still works with the chart.
  auto held = cache.lookup(a);
  cache.invalidate(path);
  EXPECT_FALSE(cache.lookup(a));
  EXPECT_EQ(held->chart.properties.charttitle, "kept");
}

TEST_F(ParseCacheTest, InvalidationDropsEveryEntryOfThePathAndRaisesItsGeneration) {
  const std::string other = dir.file("other.pdf");
  write_bytes(other, "%PDF");
  EXPECT_EQ(cache.generation(path), 0u);
  cache.insert(*key_for(path, {}), value_titled("a"), 0);
  cache.insert(*key_for(path, {.page = 4, .grid = grid_at(1)}), value_titled("b"), 0);
  // store_import takes the optional key as key_for returns it, and no generation.
  cache.store_import(key_for(path, {.has_report = true}), blank_chart(2, 2), nullptr);
  cache.insert(*key_for(other, {}), value_titled("c"), 0);
  EXPECT_EQ(cache.keys().size(), 4u);
  // Named another way, it is still the same file.
  cache.invalidate(dir.path().string() + "/./rose.pdf");
  ASSERT_EQ(cache.keys().size(), 1u);
  EXPECT_EQ(cache.keys().front().canonical_path, *canonical_path(other));
  // One call raises the generation by one, however many entries it drops: three here.
  EXPECT_EQ(cache.generation(path), 1u);
  EXPECT_EQ(cache.generation(other), 0u);
}

TEST_F(ParseCacheTest, InsertAfterAnInterveningEditStoresNothing) {
  // Stands for a load that notes the generation, 0, before it parses. The invalidation raises it
  // to 1, so the insert that brings 0 is refused, while one that brings the current value is
  // stored.
  const std::uint64_t before = cache.generation(path);
  cache.invalidate(path);
  cache.insert(*key_for(path, {}), value_titled("stale"), before);
  EXPECT_TRUE(cache.keys().empty());
  cache.insert(*key_for(path, {}), value_titled("fresh"), cache.generation(path));
  EXPECT_EQ(cache.keys().size(), 1u);
}

// A missing file has no canonical path, so the generation is counted under the path as given. Each
// call counts, even with no entry to drop.
TEST_F(ParseCacheTest, InvalidatingAMissingPathBumpsThePathAsWritten) {
  const std::string missing = dir.file("nothing-here.oxs");
  cache.invalidate(missing);
  cache.invalidate(missing);
  EXPECT_EQ(cache.generation(missing), 2u);
}

TEST_F(ParseCacheTest, TouchedFileMissesAndKeepsTheOldEntryUntilPushedOut) {
  set_old_mtime(path, 1'000'000'000);
  const auto before = *key_for(path, {});
  cache.insert(before, value_titled("before"), 0);
  // One second later is enough for another key, although the bytes are the same.
  set_old_mtime(path, 1'000'000'001);
  const auto after = *key_for(path, {});
  EXPECT_FALSE(cache.lookup(after));
  cache.insert(after, value_titled("after"), 0);
  // Nothing sweeps out the entry for the old state of the file. It keeps its place until newer
  // keys push it out.
  EXPECT_EQ(cache.keys().size(), 2u);
}

TEST_F(ParseCacheTest, DisabledCacheMissesAndStoresNothing) {
  const auto a = *key_for(path, {});
  cache.insert(a, value_titled("a"), 0);
  // Raises the generation to 1, so the 0 expected further down shows that a disabled cache reports
  // 0 whatever was counted before.
  cache.invalidate(path);
  cache.disable();
  EXPECT_FALSE(cache.lookup(a));
  cache.insert(a, value_titled("b"), 0);
  cache.store_import(a, blank_chart(1, 1), nullptr);
  EXPECT_TRUE(cache.keys().empty());
  EXPECT_EQ(cache.generation(path), 0u);
  // Still allowed once disabled, and does not switch the cache on again.
  cache.invalidate(path);
  EXPECT_TRUE(cache.disabled());
}

// Another program puts a chart of the same size under the name and sets the
// modification time back to the one that was read: the next load reads the
// new chart, not the cached one.
TEST(ReplacedChartFile, SameSizeAndModificationTimeIsReadAgain) {
  // Rewriting keeps the file's inode, renaming puts another one under the name. Both must be
  // noticed.
  const struct {
    const char* what;
    bool by_rename;
  } cases[] = {{"rewritten in place", false}, {"another file renamed onto the name", true}};
  // Uses EXPECT because an ASSERT cannot stand in a function that returns a value.
  const auto stat_of = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
  };
  // Nanoseconds count only between equal seconds: 5 s 1 ns is later than 4 s 9 ns.
  const auto later_than = [](const struct timespec& a, const struct timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir.file("rose.oxs");
    // "first" and "later" have five letters each, which keeps the two files the same size.
    Chart first = blank_chart(2, 2);
    first.properties.charttitle = "first";
    Chart later = first;
    later.properties.charttitle = "later";
    write_chart(path, first);
    set_old_mtime(path);
    // Fills the process-wide cache; without this load there would be no old chart to return by
    // mistake.
    auto loaded = load_chart({.path = path, .brand = "DMC"});
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    ASSERT_EQ(loaded->properties.charttitle, "first");
    const struct stat before = stat_of(path);
    // Until a change made now is dated after the one read, so that the two
    // are told apart even where the file system's clock is coarse.
    const std::string probe = dir.file("clock-probe");
    write_bytes(probe, "");
    // Setting the probe's times to now also moves its status change time, which, unlike the
    // modification time, a program cannot set back through utimensat. With a sleep of 1 ms a
    // round, the wait gives up after 5000 rounds, about five seconds or somewhat more.
    for (int round = 0; round < 5000 && !later_than(stat_of(probe).st_ctim, before.st_ctim); ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_EQ(::utimensat(AT_FDCWD, probe.c_str(), nullptr, 0), 0);
    }
    ASSERT_TRUE(later_than(stat_of(probe).st_ctim, before.st_ctim)) << "the file system's clock did not move";

    const std::string incoming = c.by_rename ? dir.file("incoming.oxs") : path;
    write_chart(incoming, later);
    // Writing has just dated the file now, so the old time must be set after it. The rename below
    // keeps that time.
    set_old_mtime(incoming);
    if (c.by_rename) {
      ASSERT_EQ(::rename(incoming.c_str(), path.c_str()), 0);
    }
    const struct stat after = stat_of(path);
    // Preconditions of the case: were size or modification time to differ, the reload would prove
    // nothing about a replacement that hides both.
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    auto again = load_chart({.path = path, .brand = "DMC"});
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->properties.charttitle, "later");
  }
}

// A load that overlaps an edit's write of the same file keeps its result out
// of the process-wide cache; the next load stores.
class OverlappingLoad : public apitest::WithFakeImporters {};

TEST_F(OverlappingLoad, StoresNothingWhenAnEditWroteDuringTheLoad) {
  const std::string path = dir.file("busy.pdf");
  write_bytes(path, "%PDF");
  // What an edit's write does while the first load is under way.
  pdf->chart = blank_chart(2, 2);
  pdf->chart.fullstitches.stitch = {full(0, 0, 1)};
  // The hook gets the number of imports made before this one. At 0 it invalidates in the middle of
  // the first load, after its generation was noted and before its result is offered to the cache.
  pdf->on_import = [&](int earlier) {
    if (earlier == 0) cache_invalidate(path);
  };
  ASSERT_TRUE(load_chart({.path = path, .brand = "DMC"}).ok());
  ASSERT_TRUE(load_chart({.path = path, .brand = "DMC"}).ok());
  // The count goes 1, 2, 2: the first load is not stored, the second imports again and is, and the
  // third is served from the cache.
  EXPECT_EQ(pdf->import_calls, 2) << "the first result must not have been stored";
  ASSERT_TRUE(load_chart({.path = path, .brand = "DMC"}).ok());
  EXPECT_EQ(pdf->import_calls, 2) << "the second load, after the edit, stores";
}

// A reader's load shares the cached chart: the first load stores it, the
// loads after it are the same chart, and a load overlapping an edit of the
// file stores nothing, as with a copying load.
TEST_F(OverlappingLoad, SharedLoadsHoldTheCachedChart) {
  const std::string path = dir.file("shared.pdf");
  write_bytes(path, "%PDF");
  pdf->chart = blank_chart(2, 2);
  pdf->chart.fullstitches.stitch = {full(0, 0, 1)};
  auto first = load_shared_chart({.path = path, .brand = "DMC"});
  ASSERT_TRUE(first.ok()) << first.error();
  auto second = load_shared_chart({.path = path, .brand = "DMC"});
  ASSERT_TRUE(second.ok()) << second.error();
  // Equal pointers, not just equal charts: both readers hold the same object.
  EXPECT_EQ(first->get(), second->get());
  auto copied = load_chart({.path = path, .brand = "DMC"});
  ASSERT_TRUE(copied.ok()) << copied.error();
  EXPECT_EQ(copied->fullstitches.stitch.size(), (*first)->fullstitches.stitch.size());
  // The copying load found the entry stored by the shared one, so a single import served all
  // three.
  EXPECT_EQ(pdf->import_calls, 1);

  const std::string edited = dir.file("edited.pdf");
  write_bytes(edited, "%PDF");
  pdf->on_import = [&](int earlier) {
    // One import has already run for shared.pdf, so the first load of edited.pdf sees 1 here.
    if (earlier == 1) cache_invalidate(edited);
  };
  ASSERT_TRUE(load_shared_chart({.path = edited, .brand = "DMC"}).ok());
  ASSERT_TRUE(load_shared_chart({.path = edited, .brand = "DMC"}).ok());
  // One import for shared.pdf and two for edited.pdf, whose second load found nothing stored.
  EXPECT_EQ(pdf->import_calls, 3) << "the load that overlapped the edit must not have been stored";
}

}  // namespace
}  // namespace velmorin
