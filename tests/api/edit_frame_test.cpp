// The in-place edit frame: guards, lock keys, failures that leave the file
// alone, cache consistency, imported-chart writes and concurrent edits.

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "api_test_support.h"
#include "engine/api/edit_frame.h"
#include "engine/api/file_access.h"
#include "engine/api/loader.h"
#include "engine/api/marking.h"
#include "engine/api/parse_cache.h"
#include "engine/stores/data_dir.h"
#include "import_fixtures.h"

namespace velmorin {
namespace {

using namespace apitest;

// Checks the path that edits share: the extension guard, a lock keyed by the file's real place,
// parsing, the edit step, the write and the dropping of cached parses. Tests call real edits such
// as mark_stitch, or a step of their own, and then look at the bytes on disk, the cache entry and
// the cache generation of the path. A refused or failed edit must leave the file as it was, and a
// written one must not leave an old parse in the cache. The last test runs edits and loads on
// several threads at once.
TEST(ExtensionGuards, AcceptOnlyOxsInAnyCase) {
  struct Case {
    const char* path;
    const char* editor;   // nullptr: accepted
    const char* project;  // nullptr: accepted
  };
  // The last extension decides, so \"chart.oxs.bak\" is refused. A name that is nothing but
  // \".oxs\" counts as a hidden file without an extension and is reported as '.'.
  const Case cases[] = {
      {"rose.oxs", nullptr, nullptr},
      {"/a/b/ROSE.OXS", nullptr, nullptr},
      {"rose.Oxs", nullptr, nullptr},
      {"rose.PDF",
       "editor APIs require an .oxs file (got '.pdf'). Run convert_to_oxs first to materialise an editable copy.",
       "only .oxs is editable in place; got '.pdf'. Run 'velmorin convert' first."},
      {"rose",
       "editor APIs require an .oxs file (got '.'). Run convert_to_oxs first to materialise an editable copy.",
       "only .oxs is editable in place; got '.'. Run 'velmorin convert' first."},
      {".oxs",
       "editor APIs require an .oxs file (got '.'). Run convert_to_oxs first to materialise an editable copy.",
       "only .oxs is editable in place; got '.'. Run 'velmorin convert' first."},
      {"chart.oxs.bak",
       "editor APIs require an .oxs file (got '.bak'). Run convert_to_oxs first to materialise an editable copy.",
       "only .oxs is editable in place; got '.bak'. Run 'velmorin convert' first."},
  };
  for (const Case& c : cases) {
    auto editor = require_oxs_for_editor(c.path);
    auto project = require_oxs_for_project(c.path);
    if (c.editor == nullptr) {
      EXPECT_TRUE(editor.ok()) << c.path;
      EXPECT_TRUE(project.ok()) << c.path;
    } else {
      ASSERT_FALSE(editor.ok());
      ASSERT_FALSE(project.ok());
      EXPECT_EQ(editor.error(), c.editor);
      EXPECT_EQ(project.error(), c.project);
    }
  }
}

TEST(EditLockKey, NamesOfOneFileShareOneKey) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path() / "sub");
  const std::string path = dir.file("rose.oxs");
  write_chart(path, blank_chart(2, 2));
  const std::string link = dir.file("sub/link.oxs");
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  // The spellings below must give this same key. With two keys for one file, two edits could hold
  // different locks and overwrite each other's work.
  const std::string key = edit_lock_key(path);
  EXPECT_EQ(edit_lock_key(dir.path().string() + "/./rose.oxs"), key);
  EXPECT_EQ(edit_lock_key(dir.path().string() + "/sub/../rose.oxs"), key);
  EXPECT_EQ(edit_lock_key(dir.path().string() + "//rose.oxs"), key);
  EXPECT_EQ(edit_lock_key(link), key);
  // A file that does not exist yet is named by its folder's real place.
  const std::string later = dir.path().string() + "/sub/../later.oxs";
  EXPECT_EQ(edit_lock_key(later), *canonical_path(dir.path().string()) + "/later.oxs");
  write_chart(dir.file("later.oxs"), blank_chart(1, 1));
  // Creating the file must not change its key, or an edit begun before and one begun after would
  // not exclude each other.
  EXPECT_EQ(edit_lock_key(later), *canonical_path(dir.path().string()) + "/later.oxs");
  // An empty path stays empty and does not turn into the working folder.
  EXPECT_EQ(edit_lock_key(""), "");
}

TEST(EditFrame, MissingFileFailsWithoutCreatingItButGainsALock) {
  ScratchDir dir;
  const std::string path = dir.file("missing.oxs");
  // The lock table is shared by the whole process and other tests may have filled it, so the test
  // compares with the size before. The new scratch path is a new key and adds one entry.
  const std::size_t locks_before = path_edit_locks().size();
  auto result = mark_stitch(path, 0, 0);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "parsing OXS " + path + ": I/O error: No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(path_edit_locks().size(), locks_before + 1);
}

TEST(EditFrame, UnusableFilesFailWithTheParsingText) {
  ScratchDir dir;
  const std::string folder = dir.file("folder.oxs");
  std::filesystem::create_directory(folder);
  const std::string truncated = dir.file("truncated.oxs");
  write_bytes(truncated, "<chart><properties chartwidth=\"2\"");
  const std::string latin1 = dir.file("latin1.oxs");
  write_bytes(latin1, "<chart>\xe9</chart>");
  const std::string fifo = dir.file("pipe.oxs");
  // Opening a pipe for reading normally blocks until a writer appears. The edit has to see that it
  // is no regular file, or this test would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string unreadable = dir.file("mem.oxs");
  // This file opens as a regular one, but a read at offset 0 fails because nothing is mapped at
  // that address. That gives a read error after a successful open.
  ASSERT_EQ(::symlink("/proc/self/mem", unreadable.c_str()), 0);
  struct Case {
    std::string path;
    std::string prefix;
  };
  const Case cases[] = {
      {folder, "parsing OXS " + folder + ": I/O error: Is a directory"},
      {truncated, "parsing OXS " + truncated + ": OXS XML error: "},
      {latin1, "parsing OXS " + latin1 + ": I/O error: stream did not contain valid UTF-8"},
      {fifo, "parsing OXS " + fifo + ": I/O error: not a regular file"},
      {unreadable, "parsing OXS " + unreadable + ": I/O error: Input/output error"},
  };
  for (const Case& c : cases) {
    // is_regular_file follows links. The folder and the pipe are skipped, since reading the pipe
    // here would block as well.
    const std::string before = std::filesystem::is_regular_file(c.path) ? read_bytes(c.path) : "";
    auto result = mark_rect(c.path, 0, 0, 5, 5, true);
    ASSERT_FALSE(result.ok()) << c.path;
    EXPECT_TRUE(result.error().starts_with(c.prefix)) << result.error();
    if (std::filesystem::is_regular_file(c.path)) {
      EXPECT_EQ(read_bytes(c.path), before);
    }
  }
}

TEST(EditFrame, RefusedStepLeavesBytesTimeAndCacheEntries) {
  Chart chart = blank_chart(3, 3);
  chart.fullstitches.stitch = {full(1, 1, 1)};
  const ChartFile file(chart);
  const std::string& path = file.path;
  ASSERT_TRUE(load_chart({.path = path, .brand = "DMC"}).ok());
  const std::uint64_t generation = cache_generation(path);
  auto key = cache_key({.path = path, .brand = "DMC"}, false);
  // Proves that the load really left an entry. Without this, finding or missing the entry later
  // would say nothing about the edit.
  ASSERT_TRUE(key && cache_lookup(*key));

  // The step's refusal is passed through word for word, with no prefix from the frame, and stops
  // the edit before the write and before the cache is touched.
  auto refused = edit_oxs_in_place<int>(path, WriteWording::Plain,
                                        [](Chart&) -> EditStepResult<int> { return fail("the step says no"); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the step says no");
  EXPECT_TRUE(file.untouched());
  EXPECT_EQ(cache_generation(path), generation);
  EXPECT_TRUE(cache_lookup(*key));
}

TEST(EditFrame, WrittenEditDropsEntriesAndRaisesTheGenerationTwice) {
  Chart chart = blank_chart(3, 3);
  chart.fullstitches.stitch = {full(1, 1, 1)};
  const ChartFile file(chart);
  const std::string& path = file.path;
  ASSERT_TRUE(load_chart({.path = path, .brand = "DMC"}).ok());
  const std::uint64_t generation = cache_generation(path);
  // The key is taken before the edit, so the lookup afterwards asks for the old entry.
  auto key = cache_key({.path = path, .brand = "DMC"}, false);

  auto marked = mark_stitch(path, 1, 1);
  ASSERT_TRUE(marked.ok()) << marked.error();
  EXPECT_TRUE(*marked);
  EXPECT_EQ(cache_generation(path), generation + 2);
  EXPECT_FALSE(cache_lookup(*key));
  // A fresh load has to show the mark; a stale cache entry would still give the unmarked chart.
  auto reloaded = load_chart({.path = path, .brand = "DMC"});
  ASSERT_TRUE(reloaded.ok());
  EXPECT_TRUE(reloaded->fullstitches.stitch[0].marked);
}

// Steps that change nothing: some leave the file and its cache entries alone,
// mark_rect writes and drops them all the same.
TEST(EditFrame, UnchangedEditsKeepOrDropTheCacheAsTheirStepSays) {
  Chart chart = blank_chart(3, 3);
  chart.fullstitches.stitch = {full(1, 1, 1, true)};
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> call;  // true when it succeeded
    bool written;
  };
  const Case cases[] = {
      {"set_stitch_marked to the state it has",
       [](const std::string& p) { return set_stitch_marked(p, 1, 1, true).ok(); }, false},
      {"mark_color with nothing to change", [](const std::string& p) { return mark_color(p, 1, true).ok(); }, false},
      {"mark_rect with nothing to change", [](const std::string& p) { return mark_rect(p, 0, 0, 2, 2, true).ok(); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new file and a new cache entry, because mark_rect rewrites its file and
    // would spoil the starting state for others.
    const ChartFile file(chart);
    ASSERT_TRUE(load_chart({.path = file.path, .brand = "DMC"}).ok());
    auto key = cache_key({.path = file.path, .brand = "DMC"}, false);
    ASSERT_TRUE(key && cache_lookup(*key));
    const std::uint64_t generation = cache_generation(file.path);
    ASSERT_TRUE(c.call(file.path));
    // Four signs must agree: bytes kept or rewritten, the generation, and the cache entry. A
    // written edit raises the generation by 2 even if the chart is the same as before.
    EXPECT_EQ(file.untouched(), !c.written);
    EXPECT_EQ(file.rewritten(), c.written);
    EXPECT_EQ(cache_generation(file.path), c.written ? generation + 2 : generation);
    EXPECT_EQ(static_cast<bool>(cache_lookup(*key)), !c.written);
  }
}

TEST(EditFrame, EditThroughALinkKeepsTheLink) {
  ScratchDir dir;
  const std::string path = dir.file("rose.oxs");
  Chart chart = blank_chart(3, 3);
  chart.fullstitches.stitch = {full(0, 0, 1)};
  write_chart(path, chart);
  const std::string link = dir.file("link.oxs");
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  ASSERT_TRUE(mark_stitch(link, 0, 0).ok());
  // Replacing whatever stands at the given name would turn the link into a plain file and leave
  // rose.oxs without the mark. The write has to go to the link's target.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(read_chart(path).fullstitches.stitch[0].marked);
}

TEST(EditFrame, WriteFailureIsReportedAndTheFileKept) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  ScratchDir dir;
  std::filesystem::create_directory(dir.path() / "ro");
  const std::string path = dir.file("ro/rose.oxs");
  Chart chart = blank_chart(3, 3);
  chart.fullstitches.stitch = {full(0, 0, 1)};
  write_chart(path, chart);
  // The file itself stays writable; just its folder loses write permission below. So the failure
  // shows that a write needs to create an entry in the folder, and the old bytes must survive it.
  const std::string bytes = read_bytes(path);
  ::chmod((dir.path() / "ro").c_str(), 0555);
  auto result = mark_stitch(path, 0, 0);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("writing " + path + ": I/O error: ")) << result.error();
  EXPECT_EQ(read_bytes(path), bytes);
  // The same failure is worded \"writing OXS\" here and plain \"writing\" for an edit.
  auto imported = write_imported_chart(dir.file("ro/new.oxs"), chart, dir.file("src.png"));
  ASSERT_FALSE(imported.ok());
  EXPECT_TRUE(imported.error().starts_with("writing OXS " + dir.file("ro/new.oxs") + ": I/O error: "));
}

TEST(EditFrame, WithoutASafeCrossProcessLockNothingIsReadOrWritten) {
  // The locks live in the data directory: one of this test's own, whose
  // lock folder another user could enter.
  struct DataDirForTheTest {
    // The initialiser runs before the constructor body switches the directory, so this holds the
    // setting to go back to.
    std::string previous = data_dir().string();
    ScratchDir data;
    DataDirForTheTest() { EXPECT_TRUE(set_data_dir(data.text()).ok()); }
    // Runs on each way out of the test, including a failed ASSERT, and before the data member is
    // destroyed, so the setting does not keep pointing at a scratch folder that is finished with.
    ~DataDirForTheTest() { (void)set_data_dir(previous); }
  } setting;
  const std::string locks = setting.data.file("locks");
  ASSERT_EQ(::mkdir(locks.c_str(), 0700), 0);
  // mkdir's mode is reduced by the umask, so chmod sets exactly the 0755 that the message quotes.
  ASSERT_EQ(::chmod(locks.c_str(), 0755), 0);

  Chart chart = blank_chart(3, 3);
  chart.fullstitches.stitch = {full(0, 0, 1)};
  ChartFile file(chart);
  const std::string why = ": the lock folder " + locks + " is open to other users (mode 0755); the file is left unchanged";
  auto marked = mark_stitch(file.path, 0, 0);
  ASSERT_FALSE(marked.ok());
  EXPECT_EQ(marked.error(), "[io_error] locking " + file.path + why);
  EXPECT_TRUE(file.untouched());

  // The lock is needed for a new file too: the import is refused before the target exists.
  const std::string target = file.dir.file("new.oxs");
  auto imported = write_imported_chart(target, chart, file.dir.file("scan.png"));
  ASSERT_FALSE(imported.ok());
  EXPECT_EQ(imported.error(), "[io_error] locking " + target + why);
  EXPECT_FALSE(std::filesystem::exists(target));
}

// Takes the fake importers from its base, since an import may also ask the PDF importer for an
// embedded font.
class ImportedChartWrite : public apitest::WithFakeImporters {};

TEST_F(ImportedChartWrite, ReplacesTheTargetAndInvalidatesIt) {
  const std::string target = dir.file("rose.oxs");
  write_chart(target, blank_chart(9, 9));
  // Puts the old 9x9 chart into the cache, so the load at the end can tell a dropped entry from a
  // stale one.
  ASSERT_TRUE(load_chart({.path = target, .brand = "DMC"}).ok());
  const std::uint64_t generation = cache_generation(target);
  const std::string source = dir.file("pattern.pdf");
  write_bytes(source, "%PDF");
  // The fake offers a font of two bytes, each 7. It must end up next to the target, under the
  // target's name plus \".font.ttf\".
  pdf->font = PdfEmbeddedFont{"Sym", {7, 7}};
  Chart chart = blank_chart(4, 5);
  chart.fullstitches.stitch = {full(3, 4, 2)};
  ASSERT_TRUE(write_imported_chart(target, chart, source).ok());
  EXPECT_EQ(read_chart(target), chart);
  EXPECT_EQ(cache_generation(target), generation + 2);
  EXPECT_EQ(read_bytes(target + ".font.ttf"), "\x07\x07");
  auto loaded = load_chart({.path = target, .brand = "DMC"});
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, chart);
}

TEST_F(ImportedChartWrite, FailsIntoAMissingFolderWithTheWritingText) {
  const std::string target = dir.file("no-such-folder/rose.oxs");
  auto written = write_imported_chart(target, blank_chart(2, 2), dir.file("scan.png"));
  ASSERT_FALSE(written.ok());
  // The folder is not created on demand, and the font file must not appear when the chart could
  // not be written.
  EXPECT_EQ(written.error(), "writing OXS " + target + ": I/O error: No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(target + ".font.ttf"));
}

TEST(EditArea, RefusesMoreCellsThan8192By8192) {
  struct Case {
    std::uint64_t cols, rows;
    bool ok;
  };
  // The area counts, not the sides: 16384 x 4096 equals 8192 x 8192, which is 67,108,864, and
  // passes. A zero side gives an area of 0. In the last case 2^40 x 2^40 is 2^80, which wraps to 0
  // in 64 bits, so a plain product would let it through.
  const Case cases[] = {{8192, 8192, true},        {1, 1, true},          {0, 1ull << 40, true},
                        {16384, 4096, true},       {8193, 8192, false},   {8192, 8193, false},
                        {100000, 100000, false},   {1ull << 40, 1ull << 40, false}};
  for (const Case& c : cases) {
    auto r = check_edit_area(c.cols, c.rows);
    EXPECT_EQ(r.ok(), c.ok) << c.cols << "x" << c.rows;
    if (!r.ok()) {
      EXPECT_TRUE(r.error().starts_with("[too_large] ")) << r.error();
    }
  }
  EXPECT_EQ(check_edit_area(8193, 8192).error(),
            "[too_large] edit would add an area of 8193x8192 cells (> 8192x8192 cell cap)");
}

// Threads marking different cells of one file, each through another name of
// it, must all see their marks in the file at the end.
TEST(EditFrame, ConcurrentMarksThroughDifferentNamesLoseNothing) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path() / "sub");
  const std::string path = dir.file("shared.oxs");
  constexpr std::uint32_t kSide = 8;
  Chart chart = blank_chart(kSide, kSide);
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) chart.fullstitches.stitch.push_back(full(x, y, 1 + (x + y) % 2));
  }
  write_chart(path, chart);
  const std::string link = dir.file("sub/alias.oxs");
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  // Four spellings of one file, one for each marking thread. They exclude each other only if the
  // lock goes by the real file and not by the text of the path.
  const std::vector<std::string> names = {
      path,
      dir.path().string() + "/./shared.oxs",
      dir.path().string() + "/sub/../shared.oxs",
      link,
  };
  // Several threads add to this, so it has to be atomic.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < names.size(); ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs; the rest
    // is shared by reference and outlives the join.
    threads.emplace_back([&, t] {
      // Thread t marks rows t, t + 4: every cell once, across all threads.
      for (std::uint32_t y = static_cast<std::uint32_t>(t); y < kSide; y += names.size()) {
        for (std::uint32_t x = 0; x < kSide; ++x) {
          // Even columns use one edit function and odd columns the other, so both must take the
          // same lock. Each has to answer true, the state the stitch now has.
          auto r = (x % 2 == 0) ? mark_stitch(names[t], x, y) : set_stitch_marked(names[t], x, y, true);
          if (!r.ok() || !*r) ++failures;
        }
      }
    });
  }
  // A reader alongside: loads must never see a half-written file.
  threads.emplace_back([&] {
    for (int i = 0; i < 20; ++i) {
      if (!load_chart({.path = path, .brand = "DMC"}).ok()) ++failures;
    }
  });
  // All threads have to be finished before the counter, the file and the cache are judged.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  const Chart after = read_chart(path);
  ASSERT_EQ(after.fullstitches.stitch.size(), kSide * kSide);
  for (const FullStitch& s : after.fullstitches.stitch) EXPECT_TRUE(s.marked) << s.x << "," << s.y;
  // Loading through the link must give the final chart too, so no parse from the middle of the run
  // may linger in the cache under another name.
  auto cached = load_chart({.path = link, .brand = "DMC"});
  ASSERT_TRUE(cached.ok());
  EXPECT_EQ(*cached, after);
}

}  // namespace
}  // namespace velmorin
