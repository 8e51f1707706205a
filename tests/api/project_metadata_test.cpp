// Project metadata kept in OXS charts: status, tags, photos, counts and the
// recorded source file, through the in-place edit frame on real files.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "api_test_support.h"
#include "engine/api/loader.h"
#include "engine/api/project_metadata.h"
#include "engine/stores/data_dir.h"
#include "engine/stores/store_clock.h"

namespace velmorin {
namespace {

using namespace apitest;

using Tags = std::vector<std::string>;

// 2024-03-07T09:05:00Z.
std::chrono::system_clock::time_point fixed_now() {
  // Worked out: 1709802300 is 19789 whole days of 86400 s plus 32700 s, and 32700 s is 9 h 5 min.
  // The tests that leave a photo's time blank expect this moment back as text.
  return std::chrono::system_clock::time_point(std::chrono::seconds(1709802300));
}

// A chart in charts/ of a scratch folder that is also the data directory.
class ProjectFile : public ::testing::Test {
 protected:
  // The charts folder must exist before the chart is written into it. The data directory is set to
  // the same scratch folder, so anything looked up under the data directory lands there too.
  void SetUp() override {
    std::filesystem::create_directories(dir.path() / "charts");
    ASSERT_TRUE(set_data_dir(dir.path().string()).ok());
    // The clock that was in force is kept for TearDown, so the fixed time does not leak into later
    // tests of the same process.
    m_previous_clock = set_store_clock(&fixed_now);
    write(blank_chart(4, 4));
  }
  void TearDown() override { set_store_clock(m_previous_clock); }

  // Tests that follow an earlier edit call write(read_chart(path)) first, so that rewritten() and
  // untouched() speak only of the call made after it.
  void write(const Chart& chart) { written.write(chart); }
  bool untouched() const { return written.untouched(); }
  bool rewritten() const { return written.rewritten(); }
  // Makes missing parent folders, writes four placeholder bytes and returns the full path. The
  // content does not matter to the callers, which use it for .pdf sources as well as photos.
  std::string touch_file(const std::string& relative) {
    const std::filesystem::path file = dir.path() / relative;
    std::filesystem::create_directories(file.parent_path());
    write_bytes(file.string(), "jpeg");
    return file.string();
  }

  // Declared first because path and written are initialised from it in declaration order.
  // Destruction runs the other way round, so the folder outlives the chart file helper.
  ScratchDir dir;
  std::string path = dir.file("charts/rose.oxs");
  DatedChartFile written{path};

 private:
  StoreClock m_previous_clock = nullptr;
};

// The tail shared by the refusals of an unknown status. The order of the words is part of what is
// compared.
const char* const kStatusRefusal =
    "; allowed: wishlist, stash, active, paused, finished, frogged";

// All three spellings trim and lower-case to "paused". The passes share one file, so the first
// adds a project record and the later two set the status in a record that already exists.
TEST_F(ProjectFile, SetStatusStoresTheNormalisedValue) {
  for (const char* status : {" Paused ", "PAUSED", "paused\t"}) {
    SCOPED_TRACE(status);
    ASSERT_TRUE(project_set_status(path, status).ok());
    const Chart after = read_chart(path);
    ASSERT_TRUE(after.velmorin_project.has_value());
    EXPECT_EQ(after.velmorin_project->velmorin_status, "paused");
    // Setting a status must leave the other optional fields absent, not present and empty.
    EXPECT_FALSE(after.velmorin_project->velmorin_tags.has_value());
    EXPECT_FALSE(after.velmorin_project->velmorin_source_path.has_value());
  }
}

TEST_F(ProjectFile, SetStatusRefusesUnlistedValuesBeforeTheExtension) {
  struct Case {
    std::string path;
    std::string status;
    std::string error;
  };
  const std::string pdf = dir.file("charts/rose.pdf");
  // The third case is wrong in both status and extension and must report the status, which fixes
  // the order of the two checks. The fourth has a good status and so reaches the extension check.
  // The refused text is quoted as given: ' Done ' keeps its spaces and capital.
  const Case cases[] = {
      {path, "done", std::string("project_set_status: unknown status 'done'") + kStatusRefusal},
      {path, "", std::string("project_set_status: unknown status ''") + kStatusRefusal},
      {pdf, " Done ", std::string("project_set_status: unknown status ' Done '") + kStatusRefusal},
      {pdf, "active", "only .oxs is editable in place; got '.pdf'. Run 'velmorin convert' first."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    auto set = project_set_status(c.path, c.status);
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error(), c.error);
  }
  // Checked once after the loop, since none of the four refusals may write to the chart.
  EXPECT_TRUE(untouched());
}

// Traced through the input: "a" is added, " a " trims to "a" and is already there, "A" differs in
// case and is added, and the two blank ones are dropped. That leaves {"a", "A"}.
TEST_F(ProjectFile, AddTagsTrimsAndSkipsEmptyAndPresentTags) {
  const Tags given = {"a", " a ", "A", "", "  "};
  auto tags = project_add_tags(path, given);
  ASSERT_TRUE(tags.ok()) << tags.error();
  EXPECT_EQ(*tags, (Tags{"a", "A"}));

  // A new baseline, so rewritten() below shows that the second call saves the chart even though it
  // adds no tag.
  write(read_chart(path));
  auto again = project_add_tags(path, given);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, (Tags{"a", "A"}));
  EXPECT_TRUE(rewritten());
  EXPECT_FALSE(read_chart(path).velmorin_project->velmorin_status.has_value());
}

// Removal does not trim as adding does: "a " matches nothing although "a" is stored, and "B" does
// not match "b".
TEST_F(ProjectFile, RemoveTagComparesBytesUntrimmed) {
  ASSERT_TRUE(project_add_tags(path, {"a", "b"}).ok());
  struct Case {
    const char* tag;
    Tags left;
  };
  // The order matters, because the cases work on one file in turn. Only the third removes
  // something, so the fourth starts from {"b"}.
  const Case cases[] = {{"a ", {"a", "b"}}, {"B", {"a", "b"}}, {"a", {"b"}}, {"zzz", {"b"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    write(read_chart(path));
    auto tags = project_remove_tag(path, c.tag);
    ASSERT_TRUE(tags.ok()) << tags.error();
    EXPECT_EQ(*tags, c.left);
    // The chart is saved on each call, even when no tag matched.
    EXPECT_TRUE(rewritten());
  }
}

// There is nothing to remove here, yet the call succeeds and the saved chart gains a project
// record with no status in it.
TEST_F(ProjectFile, RemoveTagGivesAChartWithoutProjectDataAnEmptyRecord) {
  auto tags = project_remove_tag(path, "a");
  ASSERT_TRUE(tags.ok()) << tags.error();
  EXPECT_TRUE(tags->empty());
  const Chart after = read_chart(path);
  ASSERT_TRUE(after.velmorin_project.has_value());
  EXPECT_FALSE(after.velmorin_project->velmorin_status.has_value());
}

// The total is 10 full stitches, 2 part stitches and 1 knot, which makes 13. Marked are the full
// stitches at x = 0, 1 and 2, one part stitch and the knot, which makes 5.
TEST_F(ProjectFile, ShowCountsEveryStitchKind) {
  Chart chart = blank_chart(10, 10);
  for (std::uint32_t x = 0; x < 10; ++x) chart.fullstitches.stitch.push_back(full(x, 0, 1, x < 3));
  chart.partstitches.emplace();
  PartStitch two_colour;
  two_colour.palindex1 = 1;
  two_colour.palindex2 = 2;
  two_colour.direction = 1;
  two_colour.marked = true;
  // Copied from the two-colour stitch, then stripped of its second colour and its mark. Both count
  // as one stitch each: a second palette index does not add another.
  PartStitch plain = two_colour;
  plain.palindex2.reset();
  plain.marked = false;
  chart.partstitches->partstitch = {two_colour, plain};
  chart.ornaments_inc_knots_and_beads.emplace();
  Ornament knot;
  knot.objecttype = "knot";
  knot.palindex = 1;
  knot.marked = true;
  chart.ornaments_inc_knots_and_beads->object = {knot};
  write(chart);

  auto shown = project_show(path);
  ASSERT_TRUE(shown.ok()) << shown.error();
  // A chart without a project record shows an empty status and empty lists, not an error.
  EXPECT_EQ(shown->status, "");
  EXPECT_TRUE(shown->tags.empty());
  EXPECT_TRUE(shown->photos.empty());
  EXPECT_EQ(shown->total_stitches, 13u);
  EXPECT_EQ(shown->marked_stitches, 5u);
}

// Three separate edits of one file, so each must keep what the ones before it saved.
TEST_F(ProjectFile, ShowGathersStatusTagsAndPhotos) {
  ASSERT_TRUE(project_set_status(path, "active").ok());
  ASSERT_TRUE(project_add_tags(path, {"gift", "winter"}).ok());
  const std::string photo = touch_file("charts/progress/one.jpg");
  ASSERT_TRUE(project_add_photo(path, photo, "", "yesterday").ok());

  auto shown = project_show(path);
  ASSERT_TRUE(shown.ok()) << shown.error();
  EXPECT_EQ(shown->status, "active");
  EXPECT_EQ(shown->tags, (Tags{"gift", "winter"}));
  ASSERT_EQ(shown->photos.size(), 1u);
  // The photo is shown by its full path, although the chart stores it relative to its own folder.
  EXPECT_EQ(shown->photos[0].uri, photo);
  EXPECT_EQ(shown->photos[0].caption, "");
  EXPECT_EQ(shown->photos[0].taken_at, "yesterday");
}

// Neither rose file is created, so the extension is judged before any reading. It is reported in
// lower case, and a name without one is reported as '.'.
TEST_F(ProjectFile, ShowRefusesOtherKindsAndUnreadableFiles) {
  EXPECT_EQ(project_show(dir.file("rose.PNG")).error(), "project_show: only .oxs has project metadata; got '.png'");
  EXPECT_EQ(project_show(dir.file("rose")).error(), "project_show: only .oxs has project metadata; got '.'");
  const std::string missing = dir.file("missing.oxs");
  const std::string error = project_show(missing).error();
  // rfind with start 0 finds the text only at the very beginning, so this is a prefix test. The
  // system's own wording after it is left open.
  EXPECT_EQ(error.rfind("parsing OXS " + missing + ": I/O error: ", 0), 0u) << error;
}

// The chart lies in charts/, so charts/p/a.jpg is stored as p/a.jpg and pics/b.jpg as
// ../pics/b.jpg. A path that is already relative is stored unchanged. None of these photos exist
// on disk, so adding one does not need the file.
TEST_F(ProjectFile, AddPhotoStoresThePathRelativeToTheChartsFolder) {
  struct Case {
    const char* name;
    std::string photo;
    std::string caption;
    std::string taken_at;
    std::string stored_uri;
    std::optional<std::string> stored_caption;
    std::string stored_taken_at;
  };
  // Caption and time treat blanks differently. Only an empty caption is left out, while " " is
  // stored as it is. A time of nothing but white space is replaced by the store clock's, while "
  // yesterday " keeps its spaces.
  const Case cases[] = {
      {"inside the chart's folder", dir.file("charts/p/a.jpg"), "first", "2020-01-01", "p/a.jpg", "first",
       "2020-01-01"},
      {"beside it", dir.file("pics/b.jpg"), " ", " yesterday ", "../pics/b.jpg", " ", " yesterday "},
      {"blank time is now", dir.file("charts/c.jpg"), "", " \t", "c.jpg", std::nullopt, "2024-03-07T09:05:00Z"},
      {"relative photo path kept", "d.jpg", "", "", "d.jpg", std::nullopt, "2024-03-07T09:05:00Z"},
  };
  std::size_t count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto photos = project_add_photo(path, c.photo, c.caption, c.taken_at);
    ASSERT_TRUE(photos.ok()) << photos.error();
    // The cases add to one chart, so the list grows by one each pass and back() is the entry just
    // added.
    ASSERT_EQ(photos->size(), ++count);
    const Chart after = read_chart(path);
    const VelmorinPhoto& stored = after.velmorin_photos->velmorin_photo.back();
    EXPECT_EQ(stored.uri, c.stored_uri);
    EXPECT_EQ(stored.caption, c.stored_caption);
    EXPECT_EQ(stored.taken_at, c.stored_taken_at);
    // An absent caption comes back from the call as an empty string.
    EXPECT_EQ(photos->back().caption, c.stored_caption.value_or(""));
  }
}

// Adding the same photo twice gives two entries. Duplicates are not merged, not even when only the
// caption differs.
TEST_F(ProjectFile, RemovePhotoTakesTheStoredOrTheShownPath) {
  const std::string photo = touch_file("charts/a.jpg");
  ASSERT_TRUE(project_add_photo(path, photo, "", "").ok());
  ASSERT_TRUE(project_add_photo(path, photo, "twice", "").ok());
  ASSERT_TRUE(project_add_photo(path, touch_file("charts/b.jpg"), "", "").ok());

  // One call removes both entries of a.jpg, named by its shown path.
  auto left = project_remove_photo(path, photo);
  ASSERT_TRUE(left.ok()) << left.error();
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->front().uri, dir.file("charts/b.jpg"));

  // The stored text works too.
  auto none = project_remove_photo(path, "b.jpg");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none->empty());
  // Removing a photo takes it out of the chart only. The picture stays on disk.
  EXPECT_TRUE(std::filesystem::exists(photo));
}

// Unlike tag removal, a photo removal that matches nothing does not save the chart. This holds for
// a chart with no photos and for one whose photos have other names.
TEST_F(ProjectFile, RemovePhotoLeavesTheFileWhenNothingMatches) {
  auto empty = project_remove_photo(path, "a.jpg");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(untouched());

  ASSERT_TRUE(project_add_photo(path, dir.file("charts/a.jpg"), "", "").ok());
  write(read_chart(path));
  auto kept = project_remove_photo(path, "other.jpg");
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept->size(), 1u);
  EXPECT_TRUE(untouched());
}

// The chart stores gone/p.jpg, which does not exist, so the lookup falls back to a file of the
// same name in velmorin/photos under the data directory.
TEST_F(ProjectFile, PhotosMovedIntoThePhotoFolderAreFoundThere) {
  ASSERT_TRUE(project_add_photo(path, dir.file("charts/gone/p.jpg"), "", "").ok());
  const std::string moved = touch_file("velmorin/photos/p.jpg");
  auto shown = project_show(path);
  ASSERT_TRUE(shown.ok()) << shown.error();
  ASSERT_EQ(shown->photos.size(), 1u);
  EXPECT_EQ(shown->photos[0].uri, moved);

  // The fallback path is not the text in the chart, yet it must work here, because it is the path
  // that project_show gave out.
  auto left = project_remove_photo(path, moved);
  ASSERT_TRUE(left.ok()) << left.error();
  EXPECT_TRUE(left->empty());
}

// The .pdf is never created, so the refusal comes before any reading. The four edits share one
// message, and get_oxs_source_path has its own.
TEST_F(ProjectFile, ProjectEditsAcceptOnlyOxsFiles) {
  const std::string pdf = dir.file("charts/rose.pdf");
  const std::string refusal = "only .oxs is editable in place; got '.pdf'. Run 'velmorin convert' first.";
  EXPECT_EQ(project_add_tags(pdf, {"a"}).error(), refusal);
  EXPECT_EQ(project_remove_tag(pdf, "a").error(), refusal);
  EXPECT_EQ(project_add_photo(pdf, "a.jpg", "", "").error(), refusal);
  EXPECT_EQ(project_remove_photo(pdf, "a.jpg").error(), refusal);
  EXPECT_EQ(get_oxs_source_path(pdf).error(),
            "editor APIs require an .oxs file (got '.pdf'). Run convert_to_oxs first to materialise an editable "
            "copy.");
}

TEST_F(ProjectFile, SourcePathIsReportedWhileTheFileExists) {
  Chart chart = blank_chart(4, 4);
  // The call itself succeeds: having no recorded source is an empty answer, not an error.
  EXPECT_EQ(*get_oxs_source_path(path), std::nullopt);

  const std::string source = touch_file("imports/rose.pdf");
  chart.velmorin_project.emplace();
  chart.velmorin_project->velmorin_source_path = source;
  write(chart);
  EXPECT_EQ(*get_oxs_source_path(path), source);
  // The chart is not written again from here on. The answer changes with the file alone, gone and
  // then back, so existence is checked at each call.
  std::filesystem::remove(source);
  EXPECT_EQ(*get_oxs_source_path(path), std::nullopt);
  touch_file("imports/rose.pdf");
  EXPECT_EQ(*get_oxs_source_path(path), source);
}

// A chart that was loaded earlier must not make the answer stale, neither about the recorded path
// nor about whether that file exists.
TEST_F(ProjectFile, SourcePathOfAChartReadBeforeFollowsTheFileAsItIsNow) {
  const std::string first = touch_file("imports/rose.pdf");
  const std::string second = touch_file("imports/rose and tulips.pdf");
  Chart chart = blank_chart(4, 4);
  chart.velmorin_project.emplace();
  chart.velmorin_project->velmorin_source_path = first;
  write(chart);
  // Read for a preview in another brand: the same chart.
  ASSERT_TRUE(load_chart({.path = path, .brand = "Anchor"}).ok());
  EXPECT_EQ(*get_oxs_source_path(path), first);
  // Changed behind the reading (dated alike, a longer record): never the old answer.
  chart.velmorin_project->velmorin_source_path = second;
  write(chart);
  EXPECT_EQ(*get_oxs_source_path(path), second);
  ASSERT_TRUE(load_chart({.path = path, .brand = "DMC"}).ok());
  // The recorded path is still right here. Only the file has gone, after the chart was loaded.
  std::filesystem::remove(second);
  EXPECT_EQ(*get_oxs_source_path(path), std::nullopt);
}

// From charts/, "../imports/rose.pdf" leads to imports/rose.pdf in the scratch folder. The answer
// is the full path with the ".." resolved.
TEST_F(ProjectFile, RelativeSourcePathIsLookedUpFromTheChartsFolder) {
  Chart chart = blank_chart(4, 4);
  chart.velmorin_project.emplace();
  chart.velmorin_project->velmorin_source_path = "../imports/rose.pdf";
  write(chart);
  EXPECT_EQ(*get_oxs_source_path(path), std::nullopt);
  const std::string source = touch_file("imports/rose.pdf");
  EXPECT_EQ(*get_oxs_source_path(path), source);

  // Whatever the working folder holds under the same relative name.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path() / "charts");
  chart.velmorin_project->velmorin_source_path = "rose.oxs";
  write(chart);
  // The working folder is now the one above charts/. "rose.oxs" exists only beside the chart, and
  // "imports/rose.pdf" only below the working folder, so the two answers show which folder the
  // lookup starts from.
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(*get_oxs_source_path(path), path);
  chart.velmorin_project->velmorin_source_path = "imports/rose.pdf";
  write(chart);
  EXPECT_EQ(*get_oxs_source_path(path), std::nullopt);
  // The working folder belongs to the whole process and must be put back. The checks above are
  // EXPECT, so a failing one still gets here.
  std::filesystem::current_path(previous);
}

// The syntax is an argument, so both sets of rules run on whatever system the tests are built for.
TEST(RemoteOrDevicePath, RefusesSharesAndDevicesOnWindowsOnly) {
  struct Case {
    const char* text;
    bool windows;
  };
  const Case cases[] = {
      {"\\\\server\\share\\x.jpg", true},
      {"//server/share/x.jpg", true},
      {"\\/server/share", true},
      {"\\\\.\\COM1", true},
      {"\\\\?\\UNC\\server\\share\\x.jpg", true},
      {"\\\\?\\GLOBALROOT\\Device\\x", true},
      {"\\??\\UNC\\server\\share", true},
      {"\\\\", true},
      {"\\\\?\\C:\\photos\\x.jpg", false},
      {"\\\\?\\c:", false},
      {"\\\\?\\C:x", true},
      {"C:\\photos\\x.jpg", false},
      {"C:x.jpg", false},
      {"\\photos\\x.jpg", false},
      {"photos/x.jpg", false},
      {"../x.jpg", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_remote_or_device_path(c.text, PathSyntax::windows), c.windows);
    EXPECT_FALSE(is_remote_or_device_path(c.text, PathSyntax::posix));
  }
}

// Times before 1970 are held at the epoch: -86400 is a day earlier but gives the same text as 0.
// The last value falls on 29 February 2000, a leap day in a century year.
TEST(UtcTimestampText, FormatsUtcWithZeroPadding) {
  using std::chrono::seconds;
  using std::chrono::system_clock;
  EXPECT_EQ(utc_timestamp_text(system_clock::time_point(seconds(1709802300))), "2024-03-07T09:05:00Z");
  EXPECT_EQ(utc_timestamp_text(system_clock::time_point(seconds(0))), "1970-01-01T00:00:00Z");
  EXPECT_EQ(utc_timestamp_text(system_clock::time_point(seconds(-86400))), "1970-01-01T00:00:00Z");
  EXPECT_EQ(utc_timestamp_text(system_clock::time_point(seconds(951782400))), "2000-02-29T00:00:00Z");
}

}  // namespace
}  // namespace velmorin
