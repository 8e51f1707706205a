/*
 * Tests the recent-files list, kept newest first in recent.json. A push normalises the path, moves
 * or inserts its entry at the front, cuts the list to twenty and writes it back, while listing
 * turns stored relative paths into full ones. The fixture replaces the store clock with one the
 * tests set by hand, so opening times are exact. Several tests separate damage that is tolerated,
 * where the old text is kept in recent.json.bad, from read errors, which stop the call and leave
 * the file as it was.
 */
#include "engine/stores/recent_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/stores/store_paths.h"
#include "tests/stores/store_test_support.h"

namespace velmorin {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// The store takes its clock as the address of a plain function, so the time has to live in a
// global. It is atomic because the concurrent test pushes from several threads.
std::atomic<int64_t> g_seconds{1000};

std::chrono::system_clock::time_point settable_now() {
  return std::chrono::system_clock::time_point(std::chrono::seconds(g_seconds.load()));
}

class RecentFiles : public test_support::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    // The earlier clock is remembered so that TearDown can put it back and later tests in this
    // process are not left with this one.
    m_previous = set_store_clock(&settable_now);
    // Clears the value an earlier test may have left, so each test starts at 1000 whatever the
    // order.
    g_seconds = 1000;
  }
  void TearDown() override { set_store_clock(m_previous); }

  // A chart file that exists, outside the data directory.
  std::string chart(const std::string& name) {
    const fs::path path = m_charts.path() / name;
    write_file(path, "<chart/>");
    return path.string();
  }

  fs::path recent_path() const { return dir() / "recent.json"; }

  // Uses EXPECT with a check of its own because ASSERT returns without a value and cannot stand in
  // a function that returns one. Listing may rewrite recent.json when it relinks a file, so
  // calling this is not always without effect.
  std::vector<std::string> listed_paths() {
    auto rows = recent_files_list();
    EXPECT_TRUE(rows.ok()) << rows.error();
    std::vector<std::string> paths;
    if (rows.ok()) {
      for (const auto& row : *rows) paths.push_back(row.path);
    }
    return paths;
  }

  test_support::ScratchDir m_charts;
  StoreClock m_previous = nullptr;
};

TEST_F(RecentFiles, PushingTheSameFileTwiceKeepsOneEntryAtTheFrontWithTheNewerTime) {
  const std::string a = chart("a.oxs");
  const std::string b = chart("b.oxs");
  ASSERT_TRUE(recent_files_push(a).ok());
  g_seconds = 2000;
  ASSERT_TRUE(recent_files_push(b).ok());
  g_seconds = 3000;
  auto rows = recent_files_push(a);
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  // The second push of a.oxs moves its entry ahead of b and replaces the time 1000 with 3000. The
  // path is the canonical one and the name drops the extension.
  EXPECT_EQ((*rows)[0], (RecentFileEntry{fs::canonical(a).string(), "a", 3000}));
  EXPECT_EQ((*rows)[1].display_name, "b");
  EXPECT_EQ(*recent_files_list(), *rows);
}

TEST_F(RecentFiles, TwentyOnePushesLeaveTwentyEntries) {
  std::vector<std::string> files;
  for (int i = 0; i < 21; ++i) files.push_back(chart("chart" + std::to_string(i) + ".oxs"));
  // The clock does not move between the pushes, so the order rests on the pushes alone. The 21st
  // puts chart20 in front and drops chart0, the oldest, leaving chart1 last.
  for (const auto& f : files) ASSERT_TRUE(recent_files_push(f).ok());
  const auto paths = listed_paths();
  ASSERT_EQ(paths.size(), 20u);
  EXPECT_EQ(paths.front(), files[20]);
  EXPECT_EQ(paths.back(), files[1]);
}

TEST_F(RecentFiles, WritesTheCompactFormWithPathsInsideTheDataDirectoryRelative) {
  write_file(dir() / "velmorin" / "library" / "in.oxs", "x");
  const std::string outside = chart("out side.oxs");
  ASSERT_TRUE(recent_files_push(outside).ok());
  g_seconds = 1001;
  auto rows = recent_files_push((dir() / "velmorin" / "library" / "in.oxs").string());
  ASSERT_TRUE(rows.ok()) << rows.error();
  // Only the chart below the data folder is shortened. The other keeps its full path, and the file
  // holds one line without spaces between its parts.
  EXPECT_EQ(read_file(recent_path()),
            "[{\"path\":\"velmorin/library/in.oxs\",\"display_name\":\"in\",\"opened_at_epoch\":1001},"
            "{\"path\":\"" + fs::canonical(outside).string() +
                "\",\"display_name\":\"out side\",\"opened_at_epoch\":1000}]");
  // The caller gets the full path, built on the canonical data folder because the pushed path was
  // resolved before it was stored.
  EXPECT_EQ((*rows)[0].path, (fs::canonical(dir()) / "velmorin" / "library" / "in.oxs").string());
}

TEST_F(RecentFiles, DisplayNames) {
  struct Case {
    const char* path;
    const char* name;
  };
  // Only the last extension goes, so "rose.garden.oxs" keeps "rose.garden", and a leading dot does
  // not start an extension. Paths without a usable file name, such as "/" or one ending in "..",
  // fall back to "chart".
  const Case cases[] = {
      {"/c/rose.garden.oxs", "rose.garden"}, {"/c/.hidden", ".hidden"}, {"/c/README", "README"},
      {"", "chart"},                          {"/c/..", "chart"},         {"/", "chart"},
      {"/c/trail.", "trail"},
  };
  for (const Case& c : cases) EXPECT_EQ(recent_display_name(c.path), c.name) << c.path;
}

TEST_F(RecentFiles, SpellingsOfAnExistingFileMeetButMissingFilesKeepTheirText) {
  const std::string a = chart("a.oxs");
  ASSERT_TRUE(recent_files_push(a).ok());
  // The doubled slash and the "." lead to the same existing file, so resolving the path finds the
  // first entry again.
  const std::string other_spelling = m_charts.text() + "//./a.oxs";
  ASSERT_TRUE(recent_files_push(other_spelling).ok());
  EXPECT_EQ(listed_paths(), std::vector<std::string>{fs::canonical(a).string()});

  const std::string missing = m_charts.text() + "/gone.oxs";
  ASSERT_TRUE(recent_files_push(missing).ok());
  // A missing file cannot be resolved on disk, so "/gone.oxs" and "//gone.oxs" are compared as
  // text and stay two entries. With a.oxs that makes three.
  ASSERT_TRUE(recent_files_push(m_charts.text() + "//gone.oxs").ok());
  EXPECT_EQ(listed_paths().size(), 3u);
}

TEST_F(RecentFiles, StoresAPathWithoutTheVerbatimPrefix) {
  // With the C++ escapes undone, the path is \\?\C:\charts\x.oxs, and its first four characters
  // are the Windows verbatim prefix that gets dropped.
  auto rows = recent_files_push("\\\\?\\C:\\charts\\x.oxs");
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ((*rows)[0].path, "C:\\charts\\x.oxs");
  // Outside Windows a backslash is an ordinary character. The whole text then counts as the file
  // name, and only ".oxs" is cut off.
  EXPECT_EQ((*rows)[0].display_name, kHostPathSyntax == PathSyntax::windows ? "x" : "C:\\charts\\x");
}

TEST_F(RecentFiles, StoresAPathThatIsNotUtf8AsText) {
  auto rows = recent_files_push("/gone/\xFF.oxs");
  ASSERT_TRUE(rows.ok()) << rows.error();
  // The invalid byte 0xFF becomes U+FFFD, written as the bytes EF BF BD, because JSON text has to
  // be valid UTF-8. The path no longer names the original file but can be stored and read back.
  EXPECT_EQ((*rows)[0].path, "/gone/\xEF\xBF\xBD.oxs");
  EXPECT_EQ(listed_paths(), std::vector<std::string>{"/gone/\xEF\xBF\xBD.oxs"});
}

TEST_F(RecentFiles, RemovingAnAbsentPathLeavesTheFileUntouched) {
  ASSERT_TRUE(recent_files_push(chart("a.oxs")).ok());
  const auto before = read_file(recent_path());
  const auto mtime = fs::last_write_time(recent_path());
  auto rows = recent_files_remove("/not/listed.oxs");
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(rows->size(), 1u);
  EXPECT_EQ(read_file(recent_path()), before);
  // Equal bytes could also come from rewriting the same list. The unchanged time stamp rules that
  // out.
  EXPECT_EQ(fs::last_write_time(recent_path()), mtime);
}

TEST_F(RecentFiles, RemovesByTheStoredRelativeForm) {
  write_file(dir() / "library" / "x.oxs", "x");
  ASSERT_TRUE(recent_files_push(chart("keep.oxs")).ok());
  ASSERT_TRUE(recent_files_push((dir() / "library" / "x.oxs").string()).ok());
  // Makes sure the entry really is stored in relative form. Otherwise the removal below would not
  // test what it is meant to.
  ASSERT_NE(read_file(recent_path())->find("\"library/x.oxs\""), std::string::npos);
  auto rows = recent_files_remove("library/x.oxs");
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].display_name, "keep");
  EXPECT_EQ(listed_paths().size(), 1u);
}

TEST_F(RecentFiles, ClearDeletesTheFileAndSucceedsWithoutOne) {
  // With no file there is nothing to delete, and that counts as success, so callers need not check
  // first.
  EXPECT_TRUE(recent_files_clear().ok());
  ASSERT_TRUE(recent_files_push(chart("a.oxs")).ok());
  EXPECT_TRUE(recent_files_clear().ok());
  EXPECT_FALSE(fs::exists(recent_path()));
  EXPECT_TRUE(listed_paths().empty());
}

TEST_F(RecentFiles, AFileThatIsNotAnArrayListsEmptyAndIsKeptAsBadOnTheNextPush) {
  // This is valid JSON but an object instead of an array, so it has no rows to take over.
  write_file(recent_path(), "{\"path\": \"hand edited\"}");
  EXPECT_TRUE(listed_paths().empty());
  EXPECT_FALSE(fs::exists(dir() / "recent.json.bad"));  // listing changes nothing
  const std::string a = chart("a.oxs");
  auto rows = recent_files_push(a);
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(rows->size(), 1u);
  // The push is about to replace recent.json, so the old text is kept beside it first and a hand
  // edit is not lost.
  EXPECT_EQ(read_file(dir() / "recent.json.bad"), "{\"path\": \"hand edited\"}");
  EXPECT_EQ(listed_paths().size(), 1u);
  // Once the file reads again, later pushes leave the kept copy alone.
  ASSERT_TRUE(recent_files_push(chart("b.oxs")).ok());
  EXPECT_EQ(read_file(dir() / "recent.json.bad"), "{\"path\": \"hand edited\"}");
}

TEST_F(RecentFiles, SkippedRowsAreKeptAsBadWhileGoodNeighboursStay) {
  // The middle row has a negative time, which the store cannot hold, so only that row is skipped
  // and its neighbours are still listed.
  const std::string text =
      "[{\"path\":\"/x/a.oxs\",\"display_name\":\"a\",\"opened_at_epoch\":1},"
      "{\"path\":\"/x/b.oxs\",\"display_name\":\"b\",\"opened_at_epoch\":-1},"
      "{\"path\":\"/x/c.oxs\",\"display_name\":\"c\",\"opened_at_epoch\":3}]";
  write_file(recent_path(), text);
  EXPECT_EQ(listed_paths(), (std::vector<std::string>{"/x/a.oxs", "/x/c.oxs"}));
  auto rows = recent_files_remove("/x/c.oxs");
  ASSERT_TRUE(rows.ok());
  // The kept copy is the complete old text and not just the skipped row, because the rewrite after
  // the removal would drop row b for good.
  EXPECT_EQ(read_file(dir() / "recent.json.bad"), text);
  EXPECT_EQ(listed_paths(), std::vector<std::string>{"/x/a.oxs"});
}

TEST_F(RecentFiles, RelinksAChartMovedIntoTheLibraryAndRewritesTheFile) {
  write_file(recent_path(),
             "[{\"path\":\"/nowhere/moved.oxs\",\"display_name\":\"moved\",\"opened_at_epoch\":7},"
             "{\"path\":\"/nowhere/lost.oxs\",\"display_name\":\"lost\",\"opened_at_epoch\":8}]");
  write_file(dir() / "velmorin" / "library" / "moved.oxs", "x");
  // The moved chart is found in the library by its file name. The lost one has no namesake there
  // and keeps its old path instead of leaving the list.
  EXPECT_EQ(listed_paths(), (std::vector<std::string>{(dir() / "velmorin" / "library" / "moved.oxs").string(),
                                                      "/nowhere/lost.oxs"}));
  // Unlike pattern_list, listing recent files saves what it relinked. Order, names and times stay
  // as they were.
  EXPECT_EQ(read_file(recent_path()),
            "[{\"path\":\"velmorin/library/moved.oxs\",\"display_name\":\"moved\",\"opened_at_epoch\":7},"
            "{\"path\":\"/nowhere/lost.oxs\",\"display_name\":\"lost\",\"opened_at_epoch\":8}]");
}

TEST_F(RecentFiles, AnUnreadableFileIsAnError) {
  // A folder in place of the file makes the read itself fail. This must not pass for an empty
  // list, as a missing file does.
  fs::create_directory(recent_path());
  auto rows = recent_files_list();
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error(), "[io_error] reading recent-files cache " + recent_path().string() + ": Is a directory");
  fs::remove(recent_path());
  // Text that is not UTF-8 counts as a failed read, not as damaged rows. The push therefore stops
  // and leaves the file alone, and does not start a new list.
  write_file(recent_path(), "[\"\xFF\"]");
  auto pushed = recent_files_push(chart("a.oxs"));
  ASSERT_FALSE(pushed.ok());
  EXPECT_EQ(pushed.error(), "[io_error] reading recent-files cache " + recent_path().string() +
                                ": stream did not contain valid UTF-8");
  EXPECT_EQ(read_file(recent_path()), "[\"\xFF\"]");
}

TEST_F(RecentFiles, ADataFolderWhereNothingCanBeMadeRefusesThePush) {
  if (!fs::is_directory("/proc/self/fdinfo")) GTEST_SKIP() << "needs /proc";
  // Nothing can be created there, not even by the superuser: not even the
  // lock that the push takes before it reads the list.
  ASSERT_TRUE(set_data_dir("/proc/self/fdinfo").ok());
  auto rows = recent_files_push("/x/a.oxs");
  ASSERT_FALSE(rows.ok());
  // Searching from position 0 and expecting 0 means "starts with". The system's own reason follows
  // the prefix and is left out of the comparison.
  EXPECT_EQ(rows.error().rfind("[io_error] locking /proc/self/fdinfo/recent.json: cannot create the lock folder "
                               "/proc/self/fdinfo/locks: ",
                               0),
            0u)
      << rows.error();
}

TEST_F(RecentFiles, AFailedWriteIsAnErrorOfThePush) {
  // A link that leads nowhere is read as no list, and refused as a target.
  fs::create_symlink(dir() / "nowhere.json", recent_path());
  auto rows = recent_files_push("/x/a.oxs");
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error().rfind("[io_error] writing " + recent_path().string() + ": ", 0), 0u) << rows.error();
  // The link must survive as a link. Neither replacing it with a file nor creating the file it
  // points to would be right.
  EXPECT_TRUE(fs::is_symlink(recent_path()));
  EXPECT_FALSE(fs::exists(dir() / "nowhere.json"));
}

TEST_F(RecentFiles, ConcurrentPushesLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2;
  std::vector<std::string> files;
  // Two pushes from each of 8 threads make 16 files, below the limit of twenty, so a missing path
  // can only mean a lost push.
  for (int i = 0; i < kThreads * kPerThread; ++i) files.push_back(chart("c" + std::to_string(i) + ".oxs"));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index t is copied because the loop changes it while the thread runs. Thread 3, for
    // example, pushes files 6 and 7, so no two threads share a file.
    threads.emplace_back([&, t] {
      for (int k = 0; k < kPerThread; ++k) EXPECT_TRUE(recent_files_push(files[t * kPerThread + k]).ok());
    });
  }
  for (auto& th : threads) th.join();
  auto paths = listed_paths();
  // The threads finish in no fixed order, so both lists are sorted and only their content is
  // compared.
  std::sort(paths.begin(), paths.end());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(paths, files);
}

}  // namespace
}  // namespace velmorin
