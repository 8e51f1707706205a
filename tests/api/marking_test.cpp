// Progress marking: each function's matching rules, counts, messages, and
// whether it rewrites the file.

#include <cmath>
#include <functional>

#include "api_test_support.h"
#include "engine/api/marking.h"

namespace velmorin {
namespace {

using namespace apitest;

// Runs the marking calls on a real OXS file and checks what they return, what the file then holds
// and whether it was written at all. The small builders feed sampler(), the fixture saves that
// chart under a scratch path, and a test passes the path to a call and reads the chart back. A
// write is detected by the file's time moving off an old value, often backed by a byte comparison.
// Calls made in one test act on the same file, so later expectations build on the marks left by
// earlier ones.
PartStitch part_at(std::uint32_t x, std::uint32_t y, std::uint32_t p1, std::optional<std::uint32_t> p2,
                std::uint8_t direction) {
  PartStitch s;
  s.x = x;
  s.y = y;
  s.palindex1 = p1;
  s.palindex2 = p2;
  s.direction = direction;
  return s;
}

Backstitch back_at(float x1, float y1, float x2, float y2, std::uint32_t palindex) {
  Backstitch b;
  b.x1 = x1;
  b.y1 = y1;
  b.x2 = x2;
  b.y2 = y2;
  b.palindex = palindex;
  return b;
}

Ornament knot_at(float x, float y, std::uint32_t palindex) {
  Ornament o;
  o.objecttype = "french_knot";
  o.x1 = x;
  o.y1 = y;
  o.palindex = palindex;
  return o;
}

// A chart with every kind of stitch and the awkward cases of each.
Chart sampler() {
  // The tests address these stitches by list position, so inserting or reordering entries shifts
  // what they check, and adding one changes the expected counts.
  Chart c = blank_chart(10, 10);
  c.palette.palette_item.push_back(apitest::thread(5, "00FF00"));
  // Positions 1 and 2 share cell (1, 0) with different threads, to show which one a call by cell
  // picks. Position 3 at (2, 1) is the only stitch that starts out marked.
  c.fullstitches.stitch = {full(0, 0, 1), full(1, 0, 2), full(1, 0, 1), full(2, 1, 1, true), full(5, 5, 2)};
  // The first two share cell (0, 1) and differ in thread and direction. The third carries thread 5
  // as its second colour, the one place where index 5 is used.
  c.partstitches = PartStitches{{part_at(0, 1, 1, std::nullopt, 1), part_at(0, 1, 2, std::nullopt, 2),
                                 part_at(3, 3, 2, 5u, 3)}};
  // The last two start at the same point and end half a unit apart, far more than the matching
  // tolerance, so a call meant for one must not reach the other.
  c.backstitches = Backstitches{{back_at(3, 4, 5, 4, 1), back_at(0, 0, 2, 2, 2), back_at(0, 0, 2, 2.5f, 2)}};
  // The point (2.7, 5.2) lies in cell (2, 5). The one at x = -0.5 floors to column -1, outside the
  // chart; cutting off the fraction instead would move it into column 0.
  c.ornaments_inc_knots_and_beads = Ornaments{{knot_at(2.7f, 5.2f, 1), knot_at(-0.5f, 1, 1), knot_at(0.5f, 0.5f, 2)}};
  return c;
}

class MarkingTest : public ::testing::Test {
 protected:
  // True when the file's time moved off the old one it was written with.
  bool rewritten() const { return file.rewritten(); }

  // Must stay the first member: dir and path are initialised from it, and members are initialised
  // in the order they are declared.
  ChartFile file{sampler(), "sampler.oxs"};
  ScratchDir& dir = file.dir;
  std::string path = file.path;
};

TEST_F(MarkingTest, MarkStitchTogglesOnlyTheFirstStitchOfTheCell) {
  // The result holds the flag's new state, so the first call gives true and the second false.
  auto on = mark_stitch(path, 1, 0);
  ASSERT_TRUE(on.ok()) << on.error();
  EXPECT_TRUE(*on);
  Chart c = read_chart(path);
  EXPECT_TRUE(c.fullstitches.stitch[1].marked);
  EXPECT_FALSE(c.fullstitches.stitch[2].marked);
  auto off = mark_stitch(path, 1, 0);
  ASSERT_TRUE(off.ok());
  EXPECT_FALSE(*off);
  EXPECT_EQ(read_chart(path), sampler()) << "two toggles give the chart back";
}

TEST_F(MarkingTest, SetStitchMarkedWritesOnlyWhenTheFlagChanges) {
  const std::string bytes = read_bytes(path);
  // Here the result says whether anything changed, not what the flag is now. The stitch at (2, 1)
  // is already marked, so asking for true gives false and no write.
  auto same = set_stitch_marked(path, 2, 1, true);
  ASSERT_TRUE(same.ok());
  EXPECT_FALSE(*same);
  EXPECT_EQ(read_bytes(path), bytes);
  EXPECT_FALSE(rewritten());
  // Only the first stitch of a cell counts, even when a later one differs.
  auto first_unmarked = set_stitch_marked(path, 1, 0, false);
  ASSERT_TRUE(first_unmarked.ok());
  EXPECT_FALSE(*first_unmarked);
  EXPECT_FALSE(rewritten());
  // Clearing the mark gives true because the flag moved, although its new value is false.
  auto changed = set_stitch_marked(path, 2, 1, false);
  ASSERT_TRUE(changed.ok());
  EXPECT_TRUE(*changed);
  EXPECT_TRUE(rewritten());
  EXPECT_FALSE(read_chart(path).fullstitches.stitch[3].marked);
}

TEST_F(MarkingTest, StepErrorsNameWhatWasMissingAndLeaveTheFile) {
  // This chart has none of the optional part stitch, back stitch and ornament lists, which is a
  // different error from a list without a match.
  Chart bare = blank_chart(4, 4);
  bare.fullstitches.stitch = {full(0, 0, 1)};
  const std::string bare_path = dir.file("bare.oxs");
  write_chart(bare_path, bare);
  struct Case {
    const char* what;
    std::function<std::optional<std::string>()> call;  // the error, if any
    std::string expected;
  };
  // Reduces a result to its error text, or to nothing on success, so that calls can share one
  // table whatever value they return.
  auto err = [](auto result) -> std::optional<std::string> {
    if (result.ok()) return std::nullopt;
    return result.error();
  };
  // The tolerance is 0.01 and exclusive: 3.02 against 3 is too far, and 0.01 against 0 still fails
  // because the difference equals the limit. NaN compares false with everything, so it finds
  // nothing. The messages repeat the coordinates asked for, in short decimal form.
  const Case cases[] = {
      {"no full stitch", [&] { return err(mark_stitch(path, 9, 9)); }, "no FullStitch at (9, 9) in " + path},
      {"no full stitch to set", [&] { return err(set_stitch_marked(path, 4, 0, true)); },
       "no FullStitch at (4, 0) in " + path},
      {"part stitch with another direction", [&] { return err(mark_part_stitch(path, 0, 1, 3)); },
       "no PartStitch at (0, 1) dir 3 in " + path},
      {"no part stitch list", [&] { return err(mark_part_stitch(bare_path, 0, 0, 1)); },
       "chart has no <partstitches>: " + bare_path},
      {"back stitch just outside the tolerance", [&] { return err(mark_backstitch(path, 3.02f, 4, 5, 4)); },
       "no backstitch (3.02, 4) \u2192 (5, 4) in " + path},
      {"difference equal to the tolerance", [&] { return err(mark_backstitch(path, 0.01f, 0, 2, 2)); },
       "no backstitch (0.01, 0) \u2192 (2, 2) in " + path},
      {"NaN never matches", [&] { return err(mark_backstitch(path, std::nanf(""), 4, 5, 4)); },
       "no backstitch (nan, 4) \u2192 (5, 4) in " + path},
      {"no back stitch list", [&] { return err(mark_backstitch(bare_path, 0, 0, 1, 1)); },
       "chart has no <backstitches>: " + bare_path},
      {"no ornament there", [&] { return err(mark_ornament(path, 1.5f, 2)); },
       "no ornament at (1.5, 2) in " + path},
      {"no ornament list", [&] { return err(mark_ornament(bare_path, 0, 0)); },
       "chart has no <ornaments>: " + bare_path},
  };
  // One snapshot serves the whole table, since a write by any of the refused calls on this path
  // would show up after the loop.
  const std::string bytes = read_bytes(path);
  for (const Case& c : cases) {
    auto e = c.call();
    ASSERT_TRUE(e.has_value()) << c.what;
    EXPECT_EQ(*e, c.expected) << c.what;
  }
  EXPECT_EQ(read_bytes(path), bytes);
  EXPECT_FALSE(rewritten());
  // Marking a colour needs none of the optional lists.
  auto color = mark_color(bare_path, 1, true);
  ASSERT_TRUE(color.ok());
  EXPECT_EQ(*color, 1u);
}

TEST_F(MarkingTest, PartStitchMatchesCellAndDirection) {
  // The stitch before it in the same cell has direction 1, so matching on the cell alone would
  // have toggled the wrong one.
  auto second = mark_part_stitch(path, 0, 1, 2);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(*second);
  const Chart c = read_chart(path);
  EXPECT_FALSE(c.partstitches->partstitch[0].marked);
  EXPECT_TRUE(c.partstitches->partstitch[1].marked);
}

TEST_F(MarkingTest, BackStitchMatchesEitherWayWithinTolerance) {
  struct Case {
    float x1, y1, x2, y2;
    bool expect_marked;  // the toggled state after this call
  };
  // All four calls hit the back stitch (3, 4) to (5, 4), so the state alternates from row to row
  // and their order matters. The third is off by 0.005 and 0.009, both under 0.01. The fourth
  // gives the ends in reverse and is off by 0.005 at both.
  const Case cases[] = {
      {3, 4, 5, 4, true}, {5, 4, 3, 4, false}, {3.005f, 4, 5, 4.009f, true}, {5.0f, 3.995f, 2.995f, 4, false}};
  for (const Case& c : cases) {
    auto r = mark_backstitch(path, c.x1, c.y1, c.x2, c.y2);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.expect_marked);
  }
  // Reversed ends again, now against two stitches that share (0, 0). The one ending at (2, 2.5) is
  // 0.5 away and stays unmarked.
  auto r = mark_backstitch(path, 2, 2, 0, 0);
  ASSERT_TRUE(r.ok());
  const Chart c = read_chart(path);
  EXPECT_TRUE(c.backstitches->backstitch[1].marked);
  EXPECT_FALSE(c.backstitches->backstitch[2].marked);
}

TEST_F(MarkingTest, OrnamentMatchesItsPointWithinTolerance) {
  // Both coordinates are 0.005 away from the stored point (2.7, 5.2).
  auto r = mark_ornament(path, 2.705f, 5.195f);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(*r);
  EXPECT_TRUE(read_chart(path).ornaments_inc_knots_and_beads->object[0].marked);
}

TEST_F(MarkingTest, MarkColorCountsChangesAndSkipsTheWriteWhenNoneChange) {
  struct Case {
    std::uint32_t palindex;
    bool marked;
    std::uint32_t count;
    bool writes;
  };
  // The rows run in order on one file. Marking index 1 changes six stitches, so repeating it
  // changes none. Clearing it changes seven: those six and the full stitch at (2, 1) that was
  // marked from the start. Index 42 is used nowhere and gives a count of 0, not an error.
  const Case cases[] = {
      // index 1: full (0,0), (1,0)#2; (2,1) already marked; part 0; back 0; ornaments 0 and 1.
      {1, true, 6, true},
      {1, true, 0, false},
      // index 5 appears only as a part stitch's second thread: counted once.
      {5, true, 1, true},
      {42, true, 0, false},
      {1, false, 7, true},
  };
  for (const Case& c : cases) {
    // Ages the file again in each round, because a write in an earlier row would otherwise still
    // count as a rewrite here.
    set_old_mtime(path);
    const std::string bytes = read_bytes(path);
    auto n = mark_color(path, c.palindex, c.marked);
    ASSERT_TRUE(n.ok()) << n.error();
    EXPECT_EQ(*n, c.count) << c.palindex;
    EXPECT_EQ(rewritten(), c.writes) << c.palindex;
    if (!c.writes) {
      EXPECT_EQ(read_bytes(path), bytes);
    }
  }
}

TEST_F(MarkingTest, MarkRectCoversTheBoxInAnyCornerOrderAndAlwaysWrites) {
  // Box columns 0..1, rows 0..1: full (0,0), (1,0) twice, part (0,1) twice,
  // back (0,0)-(2,2) but not (0,0)-(2,2.5), ornament (0.5,0.5); (-0.5,1) never.
  for (auto corners : {std::array<std::uint32_t, 4>{0, 0, 1, 1}, std::array<std::uint32_t, 4>{1, 1, 0, 0}}) {
    // Restores the unmarked chart for the second corner order; with the marks of the first pass in
    // place the count would be 0 instead of 7.
    write_chart(path, sampler());
    auto n = mark_rect(path, corners[0], corners[1], corners[2], corners[3], true);
    ASSERT_TRUE(n.ok()) << n.error();
    EXPECT_EQ(*n, 7u);
    const Chart c = read_chart(path);
    EXPECT_TRUE(c.backstitches->backstitch[1].marked);
    EXPECT_FALSE(c.backstitches->backstitch[2].marked);
    EXPECT_TRUE(c.ornaments_inc_knots_and_beads->object[2].marked);
    EXPECT_FALSE(c.ornaments_inc_knots_and_beads->object[1].marked);
  }
  // The loop leaves everything in the box marked. Resetting the time makes this call's own write
  // visible even though its count is 0.
  set_old_mtime(path);
  auto again = mark_rect(path, 1, 1, 0, 0, true);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, 0u);
  EXPECT_TRUE(rewritten()) << "mark_rect writes even when nothing changed";
}

TEST_F(MarkingTest, MarkRectPlacesOrnamentsByTheirFloorCell) {
  // A box of one cell. The ornament at (2.7, 5.2) floors into it, while rounding would put it in
  // column 3 and the count would be 0.
  auto n = mark_rect(path, 2, 5, 2, 5, true);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 1u);
  EXPECT_TRUE(read_chart(path).ornaments_inc_knots_and_beads->object[0].marked);
}

TEST_F(MarkingTest, MarkRectFilteredTakesEitherThreadOfAPartStitch) {
  auto n = mark_rect_filtered(path, 0, 0, 9, 9, 5, true);
  ASSERT_TRUE(n.ok()) << n.error();
  EXPECT_EQ(*n, 1u);
  EXPECT_TRUE(read_chart(path).partstitches->partstitch[2].marked);
  // The call before left its mark in the file, so the part stitch at (3, 3), whose first thread is
  // 2, no longer counts. On a fresh chart the result would be 7.
  auto by_two = mark_rect_filtered(path, 0, 0, 9, 9, 2, true);
  ASSERT_TRUE(by_two.ok());
  // full (1,0) and (5,5); part (0,1) dir 2 and (3,3) already marked; backs 1 and 2; ornament 2.
  EXPECT_EQ(*by_two, 6u);
}

// The paths do not exist, so getting the extension message shows that the name is checked before
// the file is opened.
TEST(MarkingGuards, RefuseOtherExtensionsWithTheFunctionsOwnText) {
  using Call = std::function<std::optional<std::string>(const std::string&)>;
  auto err = [](auto result) -> std::optional<std::string> {
    if (result.ok()) return std::nullopt;
    return result.error();
  };
  struct Case {
    const char* name;
    Call call;
    const char* tail;
  };
  // The filtered call reports itself as mark_rect, and mark_stitch alone adds advice after the
  // refusal.
  const Case cases[] = {
      {"mark_stitch", [&](const std::string& p) { return err(mark_stitch(p, 0, 0)); },
       ". Run 'velmorin convert' first, or use the OXS export."},
      {"set_stitch_marked", [&](const std::string& p) { return err(set_stitch_marked(p, 0, 0, true)); }, "."},
      {"mark_part_stitch", [&](const std::string& p) { return err(mark_part_stitch(p, 0, 0, 1)); }, "."},
      {"mark_backstitch", [&](const std::string& p) { return err(mark_backstitch(p, 0, 0, 1, 1)); }, "."},
      {"mark_ornament", [&](const std::string& p) { return err(mark_ornament(p, 0, 0)); }, "."},
      {"mark_color", [&](const std::string& p) { return err(mark_color(p, 1, true)); }, "."},
      {"mark_rect", [&](const std::string& p) { return err(mark_rect(p, 0, 0, 1, 1, true)); }, "."},
      {"mark_rect", [&](const std::string& p) { return err(mark_rect_filtered(p, 0, 0, 1, 1, 2, true)); }, "."},
  };
  struct PathCase {
    const char* path;
    const char* shown;
  };
  // The extension is what follows the last dot, in lower case: chart.oxs.bak gives bak and
  // rose.PDF gives pdf. Without a dot it is empty and the message reads '.'.
  const PathCase paths[] = {{"/nowhere/chart.oxs.bak", "bak"}, {"/nowhere/chart", ""}, {"/nowhere/rose.PDF", "pdf"}};
  for (const Case& c : cases) {
    for (const PathCase& p : paths) {
      auto e = c.call(p.path);
      ASSERT_TRUE(e.has_value()) << c.name << " " << p.path;
      EXPECT_EQ(*e, std::string(c.name) + ": only .oxs is editable in place; got '." + p.shown + "'" + c.tail);
    }
  }
  // An upper-case OXS passes the guard and fails only when the file is read.
  auto upper = mark_stitch("/nowhere/ROSE.OXS", 0, 0);
  ASSERT_FALSE(upper.ok());
  // Compares the start only, leaving the wording of the underlying I/O error open.
  EXPECT_TRUE(upper.error().starts_with("parsing OXS /nowhere/ROSE.OXS: I/O error: "));
}

TEST(FormatF32, PrintsShortestPlainDecimal) {
  struct Case {
    float value;
    const char* text;
  };
  // The shortest digits that still identify the float are printed, so 0.1f does not become
  // 0.100000001. Whole values get no decimal point, and very small or large ones no exponent.
  const Case cases[] = {{3.0f, "3"},     {3.005f, "3.005"}, {0.1f, "0.1"},           {-0.5f, "-0.5"},
                        {1e-7f, "0.0000001"}, {1e10f, "10000000000"}, {2.5f, "2.5"}};
  for (const Case& c : cases) EXPECT_EQ(format_f32(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace velmorin
