// What no store write may do: replace what is not a regular file, or go on
// without a lock that no other user can take. And the lock files stay few.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

#include "engine/stores/lock_folder.h"
#include "engine/stores/pattern_inventory.h"
#include "engine/stores/recent_files.h"
#include "engine/stores/thread_stash.h"
#include "tests/stores/store_test_support.h"
#include "tests/support/write_targets.h"

namespace velmorin {
namespace {

namespace fs = std::filesystem;

// A positive quantity matters here: adding a new thread with a negative one is dropped without a
// write, and the change would then test nothing.
InventoryItem dmc_310() {
  InventoryItem item;
  item.brand = "DMC";
  item.code = "310";
  item.quantity_skeins = 1;
  return item;
}

PatternEntry rose() {
  PatternEntry entry;
  entry.id = "rose";
  entry.title = "Rose";
  return entry;
}

// One change of each store, with the file it writes.
struct StoreChange {
  const char* file;
  std::function<std::string()> run;  // the error, or "" on success
};

// The stores return different result types, so a template reduces them to one string that the
// tables can share.
template <class R>
std::string error_of(const R& result) {
  return result.ok() ? std::string() : result.error();
}

// The changes are stored as functions so that they run inside a test, against the data directory
// of that moment, and can be repeated for each bad condition.
const StoreChange kChanges[] = {
    {"inventory.json", [] { return error_of(inventory_add(dmc_310())); }},
    {"pattern_inventory.json", [] { return error_of(pattern_upsert(rose())); }},
    {"recent.json", [] { return error_of(recent_files_push("/charts/rose.oxs")); }},
};

class StoreSafety : public test_support::DataDirTest {};

// Puts an entry that is not a regular file where the store keeps its data, runs the change, and
// compares the entry's state before and after. The change has to fail and leave the entry alone;
// replacing it with a new file would show up as a different state.
TEST_F(StoreSafety, NoStoreReplacesAFileThatIsNotARegularFile) {
  for (const StoreChange& change : kChanges) {
    for (const std::string& kind : test_support::non_regular_kinds()) {
      const fs::path file = dir() / change.file;
      if (!test_support::make_non_regular_entry(kind, file)) continue;
      const std::string before = test_support::entry_state(file);
      const std::string error = change.run();
      // Searching backwards from position 0 can match at the very start only, which makes this a
      // test for a prefix.
      EXPECT_EQ(error.rfind("[io_error] ", 0), 0u) << change.file << ", " << kind << ": " << error;
      EXPECT_EQ(test_support::entry_state(file), before) << change.file << ", " << kind;
      // Clears out whatever the change left behind, lock files included, so the next kind starts
      // from an empty data directory.
      fs::remove_all(dir());
      fs::create_directories(dir());
    }
  }
}

// Ways the lock folder (or a lock file in it) can be unfit to lock in.
struct UnsafeLock {
  const char* name;
  std::function<bool(const fs::path& locks)> make;  // false: cannot be made here
  // A piece of the expected error text, which shows that the change was refused for this reason
  // and not for another.
  const char* why;
};

TEST_F(StoreSafety, AnUnsafeLockFolderRefusesEveryChangeAndWritesNothing) {
  // The first case sets its mode with chmod after mkdir because the process's umask can take bits
  // away from the mode given to mkdir. With a umask of 077, asking for 0755 would give a private
  // 0700 folder.
  const UnsafeLock cases[] = {
      {"folder open to others",
       [](const fs::path& locks) { return ::mkdir(locks.c_str(), 0700) == 0 && ::chmod(locks.c_str(), 0755) == 0; },
       "is open to other users (mode 0755)"},
      {"link to a private folder",
       [](const fs::path& locks) {
         // The link's target is itself a private folder, so the link is the one thing left to
         // object to.
         const fs::path real = locks.string() + ".real";
         return ::mkdir(real.c_str(), 0700) == 0 && ::symlink(real.c_str(), locks.c_str()) == 0;
       },
       "is a symbolic link"},
      {"a file", [](const fs::path& locks) { return test_support::write_file(locks, "x"); }, "is not a folder"},
      {"another user's folder",
       [](const fs::path& locks) {
         // Only the superuser can give a folder away.
         return ::geteuid() == 0 && ::mkdir(locks.c_str(), 0700) == 0 && ::chown(locks.c_str(), 65534, 65534) == 0;
       },
       "belongs to another user (uid 65534)"},
      {"lock files that are named pipes",
       [](const fs::path& locks) {
         // The folder is made properly private here, which leaves the pipes inside it as the sole
         // reason to refuse.
         if (::mkdir(locks.c_str(), 0700) != 0) return false;
         for (const StoreChange& change : kChanges) {
           // A store's lock file is named after its data file with ".lock" added, and a pipe is
           // needed for each store in the table.
           if (::mkfifo((locks / (std::string(change.file) + ".lock")).c_str(), 0600) != 0) return false;
         }
         return true;
       },
       "is not a regular file"},
  };
  for (const UnsafeLock& c : cases) {
    const fs::path locks = dir() / "locks";
    if (!c.make(locks)) {
      std::printf("skipped %s: cannot be made by this process\n", c.name);
    } else {
      for (const StoreChange& change : kChanges) {
        const std::string error = change.run();
        EXPECT_EQ(error.rfind("[io_error] locking " + (dir() / change.file).string() + ": ", 0), 0u)
            << c.name << ": " << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
        // The refusal has to come before the write, so no data file may have appeared.
        EXPECT_FALSE(fs::exists(dir() / change.file)) << c.name << ", " << change.file;
      }
    }
    // Runs for skipped cases too, because a case that failed halfway may have left a folder
    // behind.
    fs::remove_all(dir());
    fs::create_directories(dir());
  }
}

// Locks 1000 different charts and collects the lock file names they map to. Exactly
// kChartLockFiles names must come out: more would let the folder grow with the number of charts,
// fewer would mean that some names were not reached.
TEST_F(StoreSafety, ChartsShareAFixedNumberOfLockFiles) {
  std::set<std::string> names;
  for (int i = 0; i < 1000; ++i) {
    const std::string key = "/charts/pattern-" + std::to_string(i) + ".oxs";
    // The lock goes out of scope at the end of each turn, so charts that share a lock file are not
    // locked at the same time here.
    auto lock = lock_chart_across_processes(key, key);
    ASSERT_TRUE(lock.ok()) << lock.error();
    names.insert(chart_lock_file_name(key));
  }
  // The stash has a lock file of its own in the same folder, which accounts for the one extra file
  // counted below.
  ASSERT_TRUE(inventory_add(dmc_310()).ok());
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(lock_folder())) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    ++files;
  }
  EXPECT_EQ(names.size(), kChartLockFiles);
  EXPECT_EQ(files, kChartLockFiles + 1);  // and the stash's own
  EXPECT_EQ(lock_folder(), dir() / "locks");
  struct stat st {};
  ASSERT_EQ(::stat(lock_folder().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions, which must admit the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace velmorin
