#include "engine/platform/atomic_write.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "tests/support/write_targets.h"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmorin {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_plain(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

unsigned mode_of(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 0777u;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

std::string pid_text() { return std::to_string(::getpid()); }

// The counter value at the end of a temporary name.
std::uint64_t counter_of(const fs::path& temp) {
  const std::string name = temp.filename();
  return std::stoull(name.substr(name.rfind('.') + 1));
}

class AtomicWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() /
            ("velmorin_atomic_" + pid_text() + "_" + info->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  const fs::path& dir() const { return m_dir; }

 private:
  fs::path m_dir;
};

TEST(TempPathFor, NamesTheTemporaryFileAfterTheTargetInItsFolder) {
  struct Case {
    std::string target;
    std::string expected_prefix;  // before the pid
  };
  const Case cases[] = {
      {"/data/library/rose.oxs", "/data/library/.rose.oxs.tmp."},
      {"library/rose.oxs", "library/.rose.oxs.tmp."},
      {"rose.oxs", ".rose.oxs.tmp."},  // bare name: no folder, relative to the current one
      {"/rose.oxs", "/.rose.oxs.tmp."},
      {"library/inventory.json/", "library/.inventory.json.tmp."},
      {"library/inventory.json/.", "library/.inventory.json.tmp."},
      {"library//rose.oxs", "library/.rose.oxs.tmp."},
      {"/data/..", "/data/.chart.tmp."},  // no ordinary name: the fallback
      {"..", ".chart.tmp."},
      {".", ".chart.tmp."},
      {"/", ".chart.tmp."},  // a root has no parent
      {"", ".chart.tmp."},
      {"library/\xff\xfe.oxs", "library/.chart.tmp."},  // not UTF-8
      {"library/\xc0\xaf", "library/.chart.tmp."},      // overlong form
      {"library/r\xc3\xb6se.oxs", "library/.r\xc3\xb6se.oxs.tmp."},
  };
  for (const Case& c : cases) {
    const fs::path temp = temp_path_for(c.target, "chart");
    const std::string expected = c.expected_prefix + pid_text() + "." +
                                 std::to_string(counter_of(temp));
    EXPECT_EQ(temp.native(), expected) << "target '" << c.target << "'";
  }
}

TEST(TempPathFor, EveryCallTakesTheNextCounterWhateverItsTarget) {
  const fs::path first = temp_path_for("/a/chart.oxs", "chart");
  const fs::path second = temp_path_for("/b/recent.json", "recent.json");
  const fs::path third = temp_path_for("/a/chart.oxs", "chart");
  EXPECT_EQ(counter_of(second), counter_of(first) + 1);
  EXPECT_EQ(counter_of(third), counter_of(first) + 2);
}

// Runs in a freshly started copy of the test program, whose counter is
// still untouched: the first name of a process ends in ".0".
TEST(TempPathForDeathTest, FirstCallOfAProcessTakesCounterZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const fs::path first = temp_path_for("/data/library/rose.oxs", "chart");
        const bool ok = first.native() == "/data/library/.rose.oxs.tmp." + pid_text() + ".0";
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TempPathFor, ConcurrentCallsNeverShareAName) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 500;
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < kCalls; ++i) seen[t].push_back(temp_path_for("dir/x", "x"));
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> all;
  for (const auto& names : seen) all.insert(names.begin(), names.end());
  EXPECT_EQ(all.size(), std::size_t{kThreads * kCalls});
}

TEST_F(AtomicWriteTest, ReplacesOrCreatesTheTargetWithExactlyTheBytes) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::string bytes;
  };
  const Case cases[] = {
      {"new.oxs", std::nullopt, "<chart/>"},
      {"existing.oxs", std::string(5000, 'x'), "short"},
      {"emptied.oxs", std::string("old content"), ""},
      {"empty-new.oxs", std::nullopt, ""},
      {"binary.bin", std::string("a"), std::string("\0\1\2\xff", 4)},
  };
  for (const Case& c : cases) {
    const fs::path target = dir() / c.name;
    if (c.before) write_plain(target, *c.before);
    auto written = atomic_write(target, c.bytes, "chart");
    ASSERT_TRUE(written) << c.name << ": " << written.error().message;
    EXPECT_EQ(read_file(target), c.bytes) << c.name;
  }
  // Nothing but the targets is left in the folder.
  EXPECT_EQ(names_in(dir()), (std::set<std::string>{"new.oxs", "existing.oxs", "emptied.oxs",
                                                    "empty-new.oxs", "binary.bin"}));
}

TEST_F(AtomicWriteTest, ReplacedFileKeepsTheTargetsPermissionBits) {
  for (unsigned mode : {0600u, 0640u, 0644u, 0444u, 0755u}) {
    const fs::path target = dir() / ("perm" + std::to_string(mode));
    write_plain(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    ASSERT_TRUE(atomic_write(target, "new", "chart"));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), mode) << std::oct << mode;
  }
}

TEST_F(AtomicWriteTest, NewTargetGetsTheUsualModeForNewFiles) {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const fs::path target = dir() / "fresh.oxs";
  ASSERT_TRUE(atomic_write(target, "x", "chart"));
  EXPECT_EQ(mode_of(target), 0666u & ~static_cast<unsigned>(mask));
}

TEST_F(AtomicWriteTest, MissingFolderFailsAndLeavesNothing) {
  const fs::path target = dir() / "no-such-folder" / "chart.oxs";
  auto written = atomic_write(target, "bytes", "chart");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, ENOENT);
  EXPECT_FALSE(written.error().message.empty());
  EXPECT_TRUE(names_in(dir()).empty());
}

TEST_F(AtomicWriteTest, RefusedRenameFailsWithItsErrorAndLeavesTheTargetAsItWas) {
  const fs::path target = dir() / "chart.oxs";
  write_plain(target, "old content");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  detail::FileOps ops = detail::system_file_ops();
  ops.rename = [](const fs::path&, const fs::path&) -> Result<void, platform::OsError> {
    return fail(platform::OsError{EACCES});
  };
  auto written = detail::atomic_write(ops, target, "new content", "chart");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, EACCES);
  EXPECT_EQ(written.error().message, platform::error_text(EACCES));
  EXPECT_EQ(read_file(target), "old content");
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(names_in(dir()), std::set<std::string>{"chart.oxs"});
}

TEST_F(AtomicWriteTest, RenameOntoAFolderFailsAndLeavesTheFolderAlone) {
  const fs::path target = dir() / "taken";
  fs::create_directory(target);
  write_plain(target / "inside.txt", "keep");
  auto written = atomic_write(target, "bytes", "chart");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, EISDIR);
  EXPECT_EQ(read_file(target / "inside.txt"), "keep");
  EXPECT_EQ(names_in(dir()), std::set<std::string>{"taken"});
}

TEST_F(AtomicWriteTest, RefusesEveryTargetThatIsNotARegularFileAndTouchesNothing) {
  for (const std::string& kind : test_support::non_regular_kinds()) {
    const fs::path target = dir() / "chart.oxs";
    if (!test_support::make_non_regular_entry(kind, target)) {
      std::printf("skipped %s: cannot be made by this process\n", kind.c_str());
      continue;
    }
    const std::set<std::string> before_names = names_in(dir());
    const std::string before = test_support::entry_state(target);
    auto written = atomic_write(target, "chart text", "chart");
    ASSERT_FALSE(written) << kind;
    EXPECT_EQ(written.error().message.rfind(target.string() + " ", 0), 0u) << written.error().message;
    EXPECT_NE(written.error().message.find("not a regular file; refusing to replace it"), std::string::npos)
        << kind << ": " << written.error().message;
    EXPECT_EQ(test_support::entry_state(target), before) << kind;
    // No temporary file was made, beside the target or where a link leads.
    EXPECT_EQ(names_in(dir()), before_names) << kind;
    fs::remove_all(dir());
    fs::create_directories(dir());
  }
}

TEST_F(AtomicWriteTest, ALinkToARegularFileIsWrittenThroughAndKept) {
  fs::create_directory(dir() / "charts");
  const fs::path real = dir() / "charts" / "rose.oxs";
  write_plain(real, "old");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  const fs::path link = dir() / "rose-link.oxs";
  fs::create_symlink(real, link);
  const fs::path second = dir() / "link-to-link.oxs";
  fs::create_symlink(link, second);

  ASSERT_TRUE(atomic_write(second, "new", "chart"));
  EXPECT_EQ(read_file(real), "new");
  EXPECT_EQ(mode_of(real), 0640u);
  EXPECT_EQ(fs::read_symlink(link), real);
  EXPECT_EQ(fs::read_symlink(second), link);
  EXPECT_EQ(names_in(dir() / "charts"), std::set<std::string>{"rose.oxs"});
  auto resolved = resolve_write_target(second);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, real);
}

TEST_F(AtomicWriteTest, TakenTemporaryNameMovesOnToTheNextCounter) {
  const fs::path target = dir() / "chart.oxs";
  write_plain(target, "old");
  const fs::path outside = dir() / "outside.txt";
  write_plain(outside, "outside");

  // The next two names atomic_write would try: a leftover file and a link.
  const std::uint64_t n = counter_of(temp_path_for(target, "chart"));
  const std::string stem = ".chart.oxs.tmp." + pid_text() + ".";
  const fs::path leftover = dir() / (stem + std::to_string(n + 1));
  const fs::path link = dir() / (stem + std::to_string(n + 2));
  write_plain(leftover, "leftover");
  fs::create_symlink(outside, link);

  ASSERT_TRUE(atomic_write(target, "new", "chart"));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(read_file(leftover), "leftover");
  EXPECT_EQ(read_file(outside), "outside");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(names_in(dir()), (std::set<std::string>{"chart.oxs", "outside.txt",
                                                    leftover.filename(), link.filename()}));
  EXPECT_EQ(counter_of(temp_path_for(target, "chart")), n + 4);
}

// Write and flush failures provoked through the file calls.
struct WriteFailureCase {
  const char* name;
  detail::FileOps ops;
  int code;
  const char* message;  // nullptr: the system's text for `code`
};

Result<std::size_t, platform::OsError> write_nothing(const platform::FileHandle&, const char*,
                                                     std::size_t) {
  return std::size_t{0};
}
Result<std::size_t, platform::OsError> write_disk_full(const platform::FileHandle&, const char*,
                                                       std::size_t) {
  return fail(platform::OsError{ENOSPC});
}
Result<std::size_t, platform::OsError> write_one_byte_then_fail(const platform::FileHandle& f,
                                                                const char* data, std::size_t) {
  static thread_local int calls = 0;
  if (calls++ % 2 == 0) return platform::write_some(f, data, 1);
  return fail(platform::OsError{EIO});
}
Result<void, platform::OsError> sync_fails(const platform::FileHandle&) {
  return fail(platform::OsError{EIO});
}

detail::FileOps with_write(decltype(detail::FileOps::write_some) write) {
  detail::FileOps ops = detail::system_file_ops();
  ops.write_some = write;
  return ops;
}
detail::FileOps with_sync(decltype(detail::FileOps::sync) sync) {
  detail::FileOps ops = detail::system_file_ops();
  ops.sync = sync;
  return ops;
}

TEST_F(AtomicWriteTest, FailedWriteOrFlushRemovesTheTemporaryFileAndKeepsTheTarget) {
  const WriteFailureCase cases[] = {
      {"zero-byte write", with_write(&write_nothing), 0, "failed to write whole buffer"},
      {"disk full", with_write(&write_disk_full), ENOSPC, nullptr},
      {"fails part-way", with_write(&write_one_byte_then_fail), EIO, nullptr},
      {"flush fails", with_sync(&sync_fails), EIO, nullptr},
  };
  const fs::path target = dir() / "chart.oxs";
  for (const WriteFailureCase& c : cases) {
    write_plain(target, "old content");
    auto written = detail::atomic_write(c.ops, target, "new content", "chart");
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error().code, c.code) << c.name;
    EXPECT_EQ(written.error().message, c.message ? c.message : platform::error_text(c.code))
        << c.name;
    EXPECT_EQ(read_file(target), "old content") << c.name;
    EXPECT_EQ(names_in(dir()), std::set<std::string>{"chart.oxs"}) << c.name;

    const fs::path fresh = dir() / "fresh.json";
    auto direct = detail::write_new_file_synced(c.ops, fresh, "bytes");
    ASSERT_FALSE(direct) << c.name;
    EXPECT_EQ(direct.error().code, c.code) << c.name;
    EXPECT_FALSE(fs::exists(fresh)) << c.name;
  }
}

// A content of three pieces that notes how the sink answered each.
struct PieceContent {
  std::vector<bool> answers;
  bool made = true;

  FileContent content() {
    return [this](const FilePieceSink& sink) {
      for (const char* piece : {"first ", "second ", "third"}) answers.push_back(sink(piece));
      return made;
    };
  }
};

Result<std::size_t, platform::OsError> disk_full_on_the_second_piece(const platform::FileHandle& f,
                                                                    const char* data, std::size_t size) {
  if (std::string_view(data, size).starts_with("second")) return fail(platform::OsError{ENOSPC});
  return platform::write_some(f, data, size);
}
Result<std::size_t, platform::OsError> short_writes_only(const platform::FileHandle& f, const char* data,
                                                         std::size_t size) {
  return platform::write_some(f, data, size < 2 ? size : 2);
}

TEST_F(AtomicWriteTest, ContentMadeInPiecesIsWrittenWholeOrNotAtAll) {
  const fs::path target = dir() / "chart.oxs";
  const struct {
    const char* name;
    detail::FileOps ops;
    bool made;
    int code;            // -1: the write succeeds
    const char* message;  // nullptr: the system's text for `code`
    std::vector<bool> answers;
  } cases[] = {
      {"every piece written", detail::system_file_ops(), true, -1, nullptr, {true, true, true}},
      {"short writes repeated", with_write(&short_writes_only), true, -1, nullptr, {true, true, true}},
      {"disk full part-way", with_write(&disk_full_on_the_second_piece), true, ENOSPC, nullptr, {true, false, false}},
      {"zero-byte write", with_write(&write_nothing), true, 0, "failed to write whole buffer", {false, false, false}},
      {"flush fails", with_sync(&sync_fails), true, EIO, nullptr, {true, true, true}},
      {"content not made", detail::system_file_ops(), false, 0, "the content was not made", {true, true, true}},
  };
  for (const auto& c : cases) {
    write_plain(target, "old content");
    PieceContent content;
    content.made = c.made;
    auto written = detail::atomic_write(c.ops, target, content.content(), "chart");
    EXPECT_EQ(content.answers, c.answers) << c.name;
    EXPECT_EQ(names_in(dir()), std::set<std::string>{"chart.oxs"}) << c.name << ": no temporary is left";
    if (c.code < 0) {
      ASSERT_TRUE(written) << c.name << ": " << written.error().message;
      EXPECT_EQ(read_file(target), "first second third") << c.name;
      continue;
    }
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error().code, c.code) << c.name;
    EXPECT_EQ(written.error().message, c.message ? c.message : platform::error_text(c.code)) << c.name;
    EXPECT_EQ(read_file(target), "old content") << c.name;
  }
}

TEST_F(AtomicWriteTest, ContentInPiecesIntoAFolderThatIsGoneOrClosedFails) {
  PieceContent gone;
  auto missing = atomic_write(dir() / "gone" / "chart.oxs", gone.content(), "chart");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_TRUE(gone.answers.empty()) << "nothing is made without a file to take it";

  const fs::path closed = dir() / "closed";
  fs::create_directories(closed);
  fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
  if (::access(closed.c_str(), W_OK) == 0) {
    fs::permissions(closed, fs::perms::owner_all);
    GTEST_SKIP() << "this user writes into a read-only folder all the same (root)";
  }
  PieceContent refused;
  auto read_only = atomic_write(closed / "chart.oxs", refused.content(), "chart");
  fs::permissions(closed, fs::perms::owner_all);
  ASSERT_FALSE(read_only);
  EXPECT_EQ(read_only.error().code, EACCES);
  EXPECT_TRUE(fs::is_empty(closed));
}

// The folder flush after the rename, seen through the file calls.
std::vector<fs::path> g_flushed_folders;
int g_flush_error = 0;

Result<void, platform::OsError> counting_folder_flush(const fs::path& folder) {
  g_flushed_folders.push_back(folder);
  if (g_flush_error != 0) return fail(platform::OsError{g_flush_error});
  return {};
}

TEST_F(AtomicWriteTest, FlushesTheFolderOnceAfterTheRenameAndReportsOnlyARealFailure) {
  detail::FileOps ops = detail::system_file_ops();
  ops.sync_directory = &counting_folder_flush;
  const fs::path target = dir() / "chart.oxs";
  const struct {
    int error;
    bool ok;
  } cases[] = {{0, true}, {EINVAL, true}, {ENOTSUP, true}, {EACCES, true}, {EIO, false}};
  for (const auto& c : cases) {
    g_flushed_folders.clear();
    g_flush_error = c.error;
    const std::string bytes = "content " + std::to_string(c.error);
    auto written = detail::atomic_write(ops, target, bytes, "chart");
    EXPECT_EQ(written.ok(), c.ok) << c.error;
    if (!c.ok) {
      EXPECT_EQ(written.error().code, c.error);
    }
    EXPECT_EQ(g_flushed_folders, std::vector<fs::path>{dir()}) << c.error;
    EXPECT_EQ(read_file(target), bytes) << "the rename happened before the flush";
  }
  g_flush_error = 0;
  // A refused rename flushes nothing.
  g_flushed_folders.clear();
  ops.rename = [](const fs::path&, const fs::path&) -> Result<void, platform::OsError> {
    return fail(platform::OsError{EACCES});
  };
  EXPECT_FALSE(detail::atomic_write(ops, target, "never", "chart"));
  EXPECT_TRUE(g_flushed_folders.empty());
}

// The id of a process that has just ended.
long long dead_process_id() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST_F(AtomicWriteTest, ASaveRemovesOnlyTheTemporariesOfDeadProcessesOfThatTarget) {
  const fs::path target = dir() / "chart.oxs";
  const std::string dead = std::to_string(dead_process_id());
  const std::string live = std::to_string(::getppid());
  const fs::path outside = dir() / "outside";
  write_plain(outside, "someone else's");
  const fs::path dead_temp = dir() / (".chart.oxs.tmp." + dead + ".0");
  write_plain(dead_temp, "half a chart");
  const std::vector<fs::path> kept = {
      dir() / (".chart.oxs.tmp." + live + ".3"),   // a live process's
      dir() / (".chart.oxs.tmp." + dead + ".x"),   // not the exact pattern
      dir() / (".other.oxs.tmp." + dead + ".0"),   // another target's
      dir() / ("chart.oxs.tmp." + dead + ".0"),    // not hidden
  };
  for (const fs::path& path : kept) write_plain(path, "keep");
  const fs::path link = dir() / (".chart.oxs.tmp." + dead + ".1");
  fs::create_symlink(outside, link);

  ASSERT_TRUE(atomic_write(target, "new chart", "chart"));
  EXPECT_FALSE(fs::exists(dead_temp));
  for (const fs::path& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(outside), "someone else's");
  EXPECT_EQ(read_file(target), "new chart");
}

TEST_F(AtomicWriteTest, InterruptedAndShortWritesAreRepeatedUntilAllBytesAreIn) {
  detail::FileOps ops = detail::system_file_ops();
  ops.write_some = [](const platform::FileHandle& f, const char* data,
                      std::size_t size) -> Result<std::size_t, platform::OsError> {
    // Every other call is interrupted; the others take at most three bytes.
    static thread_local int calls = 0;
    if (calls++ % 2 == 0) return fail(platform::OsError{EINTR});
    return platform::write_some(f, data, size < 3 ? size : 3);
  };
  const fs::path target = dir() / "chart.oxs";
  const std::string bytes = "0123456789abcdefghij";
  ASSERT_TRUE(detail::atomic_write(ops, target, bytes, "chart"));
  EXPECT_EQ(read_file(target), bytes);
}

TEST_F(AtomicWriteTest, WriteNewFileRefusesAnythingAlreadyAtThePath) {
  const fs::path existing = dir() / "existing";
  write_plain(existing, "someone else's");
  const fs::path outside = dir() / "outside";
  write_plain(outside, "outside");
  const fs::path link = dir() / "link";
  fs::create_symlink(outside, link);
  const fs::path dangling = dir() / "dangling";
  fs::create_symlink(dir() / "nowhere", dangling);

  for (const fs::path& path : {existing, link, dangling}) {
    auto written = write_new_file_synced(path, "mine");
    ASSERT_FALSE(written) << path;
    EXPECT_EQ(written.error().code, EEXIST) << path;
  }
  // Refusing removes nothing: the file and the links are still there.
  EXPECT_EQ(read_file(existing), "someone else's");
  EXPECT_EQ(read_file(outside), "outside");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_FALSE(fs::exists(dir() / "nowhere"));
}

TEST_F(AtomicWriteTest, WriteNewFileWritesAndLeavesTheFileInPlace) {
  const fs::path path = dir() / ".inventory.json.tmp.1.2";
  ASSERT_TRUE(write_new_file_synced(path, "{}"));
  EXPECT_EQ(read_file(path), "{}");
}

TEST_F(AtomicWriteTest, WriteTempFileForLeavesAFlushedTemporaryBesideTheTarget) {
  const fs::path target = dir() / "inventory.json";
  write_plain(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  auto temp = write_temp_file_for(target, "new", "inventory.json");
  ASSERT_TRUE(temp);
  EXPECT_EQ(temp->parent_path(), dir());
  EXPECT_EQ(read_file(*temp), "new");
  EXPECT_EQ(mode_of(*temp), 0600u);
  EXPECT_EQ(read_file(target), "old");
}

TEST_F(AtomicWriteTest, ConcurrentWritersEachLeaveAWholeFile) {
  const fs::path target = dir() / "chart.oxs";
  constexpr int kThreads = 4;
  constexpr int kWrites = 10;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string bytes(1000 + t, static_cast<char>('a' + t));
      for (int i = 0; i < kWrites; ++i) {
        if (!atomic_write(target, bytes, "chart")) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0);
  const std::string result = read_file(target);
  ASSERT_GE(result.size(), 1000u);
  const int writer = static_cast<int>(result.size()) - 1000;
  ASSERT_LT(writer, kThreads);
  EXPECT_EQ(result, std::string(1000 + writer, static_cast<char>('a' + writer)));
  EXPECT_EQ(names_in(dir()), std::set<std::string>{"chart.oxs"});
}

}  // namespace
}  // namespace velmorin
