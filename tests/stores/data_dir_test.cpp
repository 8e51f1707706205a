/*
 * Checks how the data directory is chosen and how paths below it are built. A test sets the
 * directory with set_data_dir, which replaces the earlier setting, and then reads it back through
 * the path functions. Asking for a path only composes it, while data_file_path also creates the
 * directory and can therefore fail. The fallback is tested as a function of its two arguments, so
 * the real environment plays no part.
 */
#include "engine/stores/data_dir.h"

#include <gtest/gtest.h>

#include "tests/stores/store_test_support.h"

namespace velmorin {
namespace {

namespace fs = std::filesystem;

TEST(DataDir, FallsBackToHomeThenUserProfileThenCurrentDirectory) {
  struct Case {
    const char* home;
    const char* userprofile;
    fs::path expected;
  };
  // Only a null pointer moves on to the next choice. An empty home is joined as it stands, and an
  // empty path joined with ".velmorin" gives ".velmorin" without a leading "./".
  const Case cases[] = {
      {"/home/u", "/profile", fs::path("/home/u") / ".velmorin"},
      {nullptr, "/profile", fs::path("/profile") / ".velmorin"},
      {nullptr, nullptr, fs::path(".") / ".velmorin"},
      {"", "/profile", fs::path(".velmorin")},  // defined but empty still counts
  };
  for (const Case& c : cases) EXPECT_EQ(fallback_data_dir(c.home, c.userprofile), c.expected);
}

TEST(DataDir, UsesTheSetDirectoryExactlyAsGiven) {
  test_support::ScratchDir tmp;
  ASSERT_TRUE(set_data_dir(tmp.text()).ok());
  EXPECT_EQ(data_dir(), tmp.path());
  EXPECT_EQ(photos_dir(), tmp.path() / "velmorin" / "photos");
  EXPECT_EQ(library_dir(), tmp.path() / "velmorin" / "library");
  EXPECT_FALSE(fs::exists(tmp.path() / "velmorin"));
  ASSERT_TRUE(set_data_dir("relative/dir/").ok());
  // The relative path and its trailing slash come back unchanged, neither made absolute nor
  // normalised.
  EXPECT_EQ(data_dir(), fs::path("relative/dir/"));
}

TEST(DataDir, RefusesAnEmptyPathAndKeepsTheEarlierOne) {
  test_support::ScratchDir tmp;
  ASSERT_TRUE(set_data_dir(tmp.text()).ok());
  auto refused = set_data_dir("");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "[bad_option] set_data_dir: the data directory path is empty");
  // A refused call must not clear the setting, or later reads and writes would move to another
  // folder.
  EXPECT_EQ(data_dir(), tmp.path());
}

TEST(DataDir, DataFilePathCreatesTheDirectoryWithItsParents) {
  test_support::ScratchDir tmp;
  const fs::path dir = tmp.path() / "a" / "b" / "data";
  ASSERT_TRUE(set_data_dir(dir.string()).ok());
  auto path = data_file_path("inventory.json");
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, dir / "inventory.json");
  EXPECT_TRUE(fs::is_directory(dir));
  // Only the folder is made. The file itself stays absent, so a store can still tell a first run
  // from an existing file.
  EXPECT_FALSE(fs::exists(*path));
}

TEST(DataDir, DataFilePathReportsAFailedCreation) {
  test_support::ScratchDir tmp;
  // A regular file stands where a parent folder is needed, so creating "data" below it fails with
  // the system's "Not a directory".
  test_support::write_file(tmp.path() / "file", "x");
  const fs::path dir = tmp.path() / "file" / "data";
  ASSERT_TRUE(set_data_dir(dir.string()).ok());
  auto path = data_file_path("inventory.json");
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error(), "creating data dir " + dir.string() + ": Not a directory");
}

TEST(DataDir, DataFilePathLeavesAFileInThePlaceOfTheDirectory) {
  test_support::ScratchDir tmp;
  const fs::path dir = tmp.path() / "file";
  test_support::write_file(dir, "x");
  ASSERT_TRUE(set_data_dir(dir.string()).ok());
  auto path = data_file_path("inventory.json");
  // The call succeeds although the directory's own path is a file. What counts here is that the
  // file is neither replaced nor emptied.
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(test_support::read_file(dir), "x");
}

}  // namespace
}  // namespace velmorin
