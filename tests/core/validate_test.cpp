/*
 * Builds small charts, runs validate_chart on them and compares the issues it returns, including
 * their order, with lists written by hand. Expected values are told briefly as kind, message and
 * location; issues_of fills in the severity, and describe_issues turns both sides into text before
 * they are compared. The order runs from chart-wide checks through full, part and back stitches to
 * ornaments, and within one record it is fixed as well. A randomised test covers repeated cells,
 * and the last tests cover worst_severity and the names and numbers of the enums.
 */
#include "engine/core/validate.h"

#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNotANumber = std::numeric_limits<float>::quiet_NaN();

// A chart of W x H cells whose palette carries the given indices (0 first
// when listed).
Chart chart_of(std::uint32_t w, std::uint32_t h, std::vector<std::uint32_t> indices) {
  Chart chart;
  chart.properties.chartwidth = w;
  chart.properties.chartheight = h;
  // Indices are added as given, repeats included, because the duplicate checks depend on palettes
  // that hold the same index twice.
  for (std::uint32_t index : indices) {
    PaletteItem item;
    item.index = index;
    chart.palette.palette_item.push_back(item);
  }
  return chart;
}

// A usable chart: 10 x 8 cells, cloth and threads 1 and 2, one good stitch.
Chart sound_chart() {
  Chart chart = chart_of(10, 8, {0, 1, 2});
  // The values are x, y and palindex, followed by a flag that has no effect on the issues expected
  // in these tests.
  chart.fullstitches.stitch = {FullStitch{0, 0, 1, false}};
  return chart;
}

// An issue told briefly: kind, message and location (empty for none).
struct Expected {
  IssueKind kind;
  std::string message;
  std::string location;
};

// States the severity rule independently of validate_chart: the three kinds that concern the chart
// as a whole and leave nothing usable are errors, everything else is a warning. A new kind falls
// into the default and counts as a warning here until it is listed.
IssueSeverity severity_of(IssueKind kind) {
  switch (kind) {
    case IssueKind::empty_palette:
    case IssueKind::zero_dimension:
    case IssueKind::zero_stitch: return IssueSeverity::error;
    default: return IssueSeverity::warn;
  }
}

// Writes one line per issue, so a single string comparison covers number, order, kind, severity,
// message and location, and a failure shows both lists as readable text.
std::string describe_issues(const std::vector<ValidationIssue>& issues) {
  std::string out;
  for (const ValidationIssue& i : issues) {
    out += std::string(to_text(i.kind)) + "/" + std::string(to_text(i.severity)) + " '" +
           i.message + "' @ " + (i.location ? "'" + *i.location + "'" : "none") + "\n";
  }
  return out;
}

// An empty location becomes nullopt, which describe_issues prints as none. An Expected therefore
// can't stand for a location that is present but empty.
std::vector<ValidationIssue> issues_of(const std::vector<Expected>& expected) {
  std::vector<ValidationIssue> out;
  for (const Expected& e : expected) {
    out.push_back(ValidationIssue{
        e.message, e.location.empty() ? std::nullopt : std::optional<std::string>(e.location),
        severity_of(e.kind), e.kind});
  }
  return out;
}

// Sets only the fields named in the parameters; the rest of the Ornament keeps its defaults.
Ornament ornament(const char* type, float x, float y, std::uint32_t palindex) {
  Ornament o;
  o.objecttype = type;
  o.x1 = x;
  o.y1 = y;
  o.palindex = palindex;
  return o;
}

struct ValidationCase {
  const char* name;
  Chart chart;
  std::vector<Expected> expected;
};

void run_validation_cases(const std::vector<ValidationCase>& cases) {
  for (const ValidationCase& c : cases) {
    // Both sides go through describe_issues, so they are formatted alike, and the case name tells
    // which row failed.
    EXPECT_EQ(describe_issues(validate_chart(c.chart)), describe_issues(issues_of(c.expected))) << c.name;
  }
}

TEST(ValidateChart, ChartWideChecksComeFirstInTheirOrder) {
  std::vector<ValidationCase> cases;
  // No palette, no width and no stitches give three issues at once: an early failure doesn't stop
  // the later chart-wide checks.
  cases.push_back({"empty chart", chart_of(0, 5, {}),
                   {{IssueKind::empty_palette,
                     "palette has no thread colors (0 item(s), all cloth index 0)", ""},
                    {IssueKind::zero_dimension, "chart declares a zero dimension (0x5)", ""},
                    {IssueKind::zero_stitch,
                     "chart has no stitches of any kind (grid likely not detected)", ""}}});
  cases.push_back({"sound chart", sound_chart(), {}});
  {
    Chart c = sound_chart();
    c.properties.chartheight = 0;
    // The stitch at (0, 0) is now outside too: the per-record checks still run.
    cases.push_back({"zero height", c,
                     {{IssueKind::zero_dimension, "chart declares a zero dimension (10x0)", ""},
                      {IssueKind::out_of_bounds, "is outside chart bounds 10x0",
                       "fullstitch (0,0)"}}});
  }
  {
    // Index 0 is cloth, so two items of it still leave no thread colours. The stitch on index 0
    // raises no unknown palindex, because the palette does define 0.
    Chart c = chart_of(4, 4, {0, 0});
    c.fullstitches.stitch = {FullStitch{1, 1, 0, false}};
    cases.push_back({"two cloth items", c,
                     {{IssueKind::empty_palette,
                       "palette has no thread colors (2 item(s), all cloth index 0)", ""},
                      {IssueKind::duplicate_palette_index,
                       "is defined more than once; stitches on it resolve to the first entry",
                       "palette index 0"}}});
  }
  {
    // Each later occurrence is reported, in palette order: the third item repeats 5, the fourth
    // repeats 1 and the fifth repeats 5 again, which makes three issues. A missing cloth item is
    // no issue in itself.
    Chart c = chart_of(4, 4, {1, 5, 5, 1, 5});
    c.fullstitches.stitch = {FullStitch{1, 1, 5, false}};
    const std::string dup = "is defined more than once; stitches on it resolve to the first entry";
    cases.push_back({"repeated indices", c,
                     {{IssueKind::duplicate_palette_index, dup, "palette index 5"},
                      {IssueKind::duplicate_palette_index, dup, "palette index 1"},
                      {IssueKind::duplicate_palette_index, dup, "palette index 5"}}});
  }
  {
    // A single ornament is enough for the chart to count as stitched, even with no full stitches.
    Chart c = chart_of(3, 3, {0, 1});
    c.ornaments_inc_knots_and_beads = Ornaments{{ornament("knot", 1.0f, 1.0f, 1)}};
    cases.push_back({"only ornaments", c, {}});
  }
  {
    // Comment boxes are not stitches, and a list that is present but empty counts the same as an
    // absent one.
    Chart c = chart_of(3, 3, {0, 1});
    c.commentboxes = CommentBoxes{{CommentBox{}}};
    c.partstitches = PartStitches{};
    c.backstitches = Backstitches{};
    cases.push_back({"only comment boxes and empty lists", c,
                     {{IssueKind::zero_stitch,
                       "chart has no stitches of any kind (grid likely not detected)", ""}}});
  }
  run_validation_cases(cases);
}

TEST(ValidateChart, FullStitchChecksRunInTheirOrder) {
  std::vector<ValidationCase> cases;
  const std::string outside = "is outside chart bounds 10x8";
  {
    // Cells run from 0 to 9 in a chart 10 wide, so x = 10 is outside. The second stitch fails all
    // three checks and fixes their order: palindex, bounds, repeated cell. It counts as a repeat
    // although the cell lies outside the chart.
    Chart c = sound_chart();
    c.fullstitches.stitch = {FullStitch{10, 3, 1, false}, FullStitch{10, 3, 7, true}};
    cases.push_back({"unknown, outside and repeated", c,
                     {{IssueKind::out_of_bounds, outside, "fullstitch (10,3)"},
                      {IssueKind::unknown_palindex, "references unknown palindex 7",
                       "fullstitch (10,3)"},
                      {IssueKind::out_of_bounds, outside, "fullstitch (10,3)"},
                      {IssueKind::duplicate_cell, "duplicate full stitch at this cell",
                       "fullstitch (10,3)"}}});
  }
  {
    // (9,7) is the last cell inside, and (0,8) and (10,0) are the first ones outside on each axis.
    // The largest 32-bit coordinates must be reported too; a check that added 1 to them would wrap
    // round to 0 and let them through.
    Chart c = sound_chart();
    c.fullstitches.stitch = {FullStitch{9, 7, 1, false}, FullStitch{0, 8, 2, false},
                             FullStitch{10, 0, 2, false}, FullStitch{4294967295u, 4294967295u, 0, false}};
    cases.push_back({"edges of the chart", c,
                     {{IssueKind::out_of_bounds, outside, "fullstitch (0,8)"},
                      {IssueKind::out_of_bounds, outside, "fullstitch (10,0)"},
                      {IssueKind::out_of_bounds, outside, "fullstitch (4294967295,4294967295)"}}});
  }
  {
    // Three stitches share (2,3), so the second and third are reported and the first is not. A
    // different thread or flag doesn't make the cell a different one, while (3,2) is another cell,
    // so x and y must not be mixed up in the key.
    Chart c = sound_chart();
    c.fullstitches.stitch = {FullStitch{2, 3, 1, false}, FullStitch{3, 2, 1, false},
                             FullStitch{2, 3, 2, true}, FullStitch{2, 3, 1, false}};
    cases.push_back({"same cell again", c,
                     {{IssueKind::duplicate_cell, "duplicate full stitch at this cell",
                       "fullstitch (2,3)"},
                      {IssueKind::duplicate_cell, "duplicate full stitch at this cell",
                       "fullstitch (2,3)"}}});
  }
  {
    // Index 0 gets no special treatment: it must be in the palette like any other, or a stitch on
    // it is reported.
    Chart c = chart_of(4, 4, {3});
    c.fullstitches.stitch = {FullStitch{0, 0, 0, false}, FullStitch{1, 0, 3, false}};
    cases.push_back({"cloth index without a cloth item", c,
                     {{IssueKind::unknown_palindex, "references unknown palindex 0",
                       "fullstitch (0,0)"}}});
  }
  run_validation_cases(cases);
}

TEST(ValidateChart, PartStitchChecksRunInTheirOrder) {
  std::vector<ValidationCase> cases;
  // Directions 1 to 4 are valid. Unlike full stitches, two part stitches may share a cell, and the
  // second one here also carries a second thread.
  for (std::uint8_t direction : {1, 2, 3, 4}) {
    Chart c = sound_chart();
    c.partstitches = PartStitches{{PartStitch{1, 1, 1, std::nullopt, direction, false},
                                   PartStitch{1, 1, 2, 1, direction, false}}};
    cases.push_back({"good part stitches, repeated cell", c, {}});
  }
  {
    // The values are x, y, first palindex, optional second palindex, direction and a flag. The
    // last record breaks every rule and so fixes the order: first palindex, second palindex,
    // bounds, direction. Its 255 must appear as a number, although a std::uint8_t would be written
    // to a stream as a character.
    Chart c = sound_chart();
    c.partstitches = PartStitches{{PartStitch{1, 1, 1, std::nullopt, 0, false},
                                   PartStitch{2, 2, 1, std::nullopt, 5, false},
                                   PartStitch{10, 8, 8, 9, 255, false}}};
    cases.push_back(
        {"bad directions and everything wrong", c,
         {{IssueKind::bad_part_direction, "has invalid direction 0 (expected 1..=4)",
           "partstitch (1,1)"},
          {IssueKind::bad_part_direction, "has invalid direction 5 (expected 1..=4)",
           "partstitch (2,2)"},
          {IssueKind::unknown_palindex, "references unknown palindex1 8", "partstitch (10,8)"},
          {IssueKind::unknown_palindex, "references unknown palindex2 9", "partstitch (10,8)"},
          {IssueKind::out_of_bounds, "is outside chart bounds 10x8", "partstitch (10,8)"},
          {IssueKind::bad_part_direction, "has invalid direction 255 (expected 1..=4)",
           "partstitch (10,8)"}}});
  }
  run_validation_cases(cases);
}

TEST(ValidateChart, BackStitchEndpointsMayLieOnTheOuterGridLines) {
  struct Endpoints {
    float x1, y1, x2, y2;
    const char* location;  // nullptr: inside
  };
  // Ends lie on grid lines, not in cells, so 10 and 8 themselves are allowed where a full stitch
  // would be outside. Negative zero counts as 0. NaN must be reported, yet it compares false with
  // everything, so a check for x < 0 or x > width alone would miss it.
  const Endpoints cases[] = {
      {0, 0, 10, 8, nullptr},
      {-0.0f, 0, 2.5f, 3, nullptr},
      {-0.5f, 0, 1, 1, "backstitch (-0.5,0.0)->(1.0,1.0)"},
      {0, 0, 10.5f, 8, "backstitch (0.0,0.0)->(10.5,8.0)"},
      {0, 0, 1, 8.5f, "backstitch (0.0,0.0)->(1.0,8.5)"},
      {kInfinity, 0, 1, 1, "backstitch (inf,0.0)->(1.0,1.0)"},
      {0, -kInfinity, 1, 1, "backstitch (0.0,-inf)->(1.0,1.0)"},
      {kNotANumber, 0, 1, 1, "backstitch (NaN,0.0)->(1.0,1.0)"},
      {-1, -1, 11, 9, "backstitch (-1.0,-1.0)->(11.0,9.0)"},  // both ends out: one issue
  };
  for (const Endpoints& e : cases) {
    Chart c = sound_chart();
    Backstitch b;
    b.x1 = e.x1;
    b.y1 = e.y1;
    b.x2 = e.x2;
    b.y2 = e.y2;
    // Index 2 is in the palette of sound_chart, so only the bounds check can raise an issue.
    b.palindex = 2;
    c.backstitches = Backstitches{{b}};
    std::vector<Expected> expected;
    if (e.location) {
      expected.push_back(
          {IssueKind::backstitch_out_of_bounds, "endpoint is outside chart bounds 10x8", e.location});
    }
    EXPECT_EQ(describe_issues(validate_chart(c)), describe_issues(issues_of(expected)))
        << e.x1 << "," << e.y1 << " " << e.x2 << "," << e.y2;
  }
}

TEST(ValidateChart, BackStitchAndOrnamentChecksRunInTheirOrder) {
  // For back stitches and ornaments alike the palindex is checked before the bounds. The bead at
  // (10,8) lies on the outer grid lines and passes, and an ornament without a type is still named,
  // with empty quotes.
  Chart c = sound_chart();
  Backstitch b;
  b.x1 = 2.5f;
  b.y1 = 3;
  b.x2 = 12;
  b.y2 = 3;
  b.palindex = 6;
  c.backstitches = Backstitches{{b}};
  c.ornaments_inc_knots_and_beads = Ornaments{
      {ornament("knot", 2.5f, 3.0f, 6), ornament("bead", 10.0f, 8.0f, 1),
       ornament("", -0.5f, 1.0f, 2)}};
  run_validation_cases({{"back stitch and ornaments", c,
              {{IssueKind::unknown_palindex, "references unknown palindex 6",
                "backstitch (2.5,3.0)->(12.0,3.0)"},
               {IssueKind::backstitch_out_of_bounds, "endpoint is outside chart bounds 10x8",
                "backstitch (2.5,3.0)->(12.0,3.0)"},
               {IssueKind::unknown_palindex, "references unknown palindex 6",
                "ornament 'knot' (2.5,3.0)"},
               {IssueKind::ornament_out_of_bounds, "is outside chart bounds 10x8",
                "ornament '' (-0.5,1.0)"}}}});
}

TEST(ValidateChart, ChecksFollowOneAnotherAcrossRecordKinds) {
  // Each kind of record gets one fault in a chart of 2 x 2: index 4 listed twice, a full stitch at
  // x = 5, direction 9, a back stitch end at x = 3 and a bead at y = 3. Thread 4 is defined, so no
  // unknown palindex gets in between.
  Chart c = chart_of(2, 2, {0, 4, 4});
  c.fullstitches.stitch = {FullStitch{5, 0, 4, false}};
  c.partstitches = PartStitches{{PartStitch{0, 0, 4, std::nullopt, 9, false}}};
  Backstitch b;
  b.x1 = 3;
  b.palindex = 4;
  c.backstitches = Backstitches{{b}};
  c.ornaments_inc_knots_and_beads = Ornaments{{ornament("bead", 0, 3, 4)}};
  std::vector<IssueKind> kinds;
  for (const ValidationIssue& issue : validate_chart(c)) kinds.push_back(issue.kind);
  EXPECT_EQ(kinds, (std::vector<IssueKind>{IssueKind::duplicate_palette_index,
                                           IssueKind::out_of_bounds,
                                           IssueKind::bad_part_direction,
                                           IssueKind::backstitch_out_of_bounds,
                                           IssueKind::ornament_out_of_bounds}));
}

// Repeated cells must be found alike on small dense charts (a bit per cell)
// and on huge sparse ones, also for stitches outside the chart.
TEST(ValidateChart, FindsExactlyTheRepeatedCellsOnDenseAndSparseCharts) {
  // The seed is fixed, but the standard leaves the distribution's algorithm open, so the drawn
  // cells may differ between libraries. The expected repeats are therefore worked out from the
  // draws and not written down.
  std::mt19937 rng(42);
  struct Shape {
    std::uint32_t w, h;
    std::uint32_t spread_x, spread_y;  // stitch coordinates are drawn below these
    int stitches;
  };
  const Shape shapes[] = {
      {8, 8, 12, 12, 150},                      // dense, some outside
      {40, 30, 40, 30, 900},                    // dense, inside
      {100000, 100000, 50, 50, 300},            // sparse: the key set
      {4294967295u, 4294967295u, 20, 20, 200},  // huge
      {0, 0, 6, 6, 50},                         // no cells at all
  };
  for (const Shape& shape : shapes) {
    Chart c = chart_of(shape.w, shape.h, {0, 1});
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    std::vector<std::size_t> expected_repeats;
    for (int i = 0; i < shape.stitches; ++i) {
      // x and y are drawn in separate statements, which fixes the order in which they use the
      // generator.
      std::uint32_t x = std::uniform_int_distribution<std::uint32_t>(0, shape.spread_x)(rng);
      std::uint32_t y = std::uniform_int_distribution<std::uint32_t>(0, shape.spread_y)(rng);
      // This picks i = 3, 10, 17 and so on, and moves the stitch to one of four cells, with x and
      // y each 4294967294 or 4294967295, so repeats up there come quickly.
      if (i % 7 == 3) {  // keys at the far corner of the 64-bit range
        x = 4294967295u - x % 2;
        y = 4294967295u - y % 2;
      }
      c.fullstitches.stitch.push_back(FullStitch{x, y, 1, false});
      // insert() reports false for a cell already seen; the index kept is that of the stitch just
      // added, so the first one in a cell is never listed.
      if (!seen.insert({x, y}).second) expected_repeats.push_back(c.fullstitches.stitch.size() - 1);
    }
    std::vector<std::string> expected, found;
    for (std::size_t i : expected_repeats) {
      const FullStitch& s = c.fullstitches.stitch[i];
      expected.push_back("fullstitch (" + std::to_string(s.x) + "," + std::to_string(s.y) + ")");
    }
    for (const ValidationIssue& issue : validate_chart(c)) {
      // Stitches outside the chart and the 0 x 0 shape raise other issues as well, which are left
      // out here. Both lists are in stitch order, so the comparison checks order and number too.
      if (issue.kind == IssueKind::duplicate_cell) found.push_back(*issue.location);
    }
    EXPECT_EQ(found, expected) << shape.w << "x" << shape.h;
  }
}

TEST(WorstSeverity, ErrorsOutrankWarningsWhichOutrankNothing) {
  // The kinds are arbitrary: zero_stitch is paired with info here to show that the severity field
  // decides, not the kind.
  const ValidationIssue info{"", std::nullopt, IssueSeverity::info, IssueKind::zero_stitch};
  const ValidationIssue warn{"", std::nullopt, IssueSeverity::warn, IssueKind::duplicate_cell};
  const ValidationIssue error{"", std::nullopt, IssueSeverity::error, IssueKind::empty_palette};
  struct ValidationCase {
    std::vector<ValidationIssue> issues;
    IssueSeverity expected;
  };
  // An empty list gives info, the same as a list of infos, so a caller can't tell the two apart by
  // the result.
  const ValidationCase cases[] = {
      {{}, IssueSeverity::info},
      {{info, info}, IssueSeverity::info},
      {{warn}, IssueSeverity::warn},
      {{info, warn, warn}, IssueSeverity::warn},
      {{warn, warn, error, warn}, IssueSeverity::error},
      {{error}, IssueSeverity::error},
  };
  for (const ValidationCase& c : cases) EXPECT_EQ(worst_severity(c.issues), c.expected);
  EXPECT_EQ(worst_severity(validate_chart(sound_chart())), IssueSeverity::info);
  EXPECT_EQ(worst_severity(validate_chart(chart_of(1, 1, {}))), IssueSeverity::error);
}

TEST(IssueNames, KindsAndSeveritiesHaveTheirLowerCaseNames) {
  // Rows stand in the order of the enum's numeric values, because the loop compares each kind with
  // its row number. Inserting or moving a kind changes those numbers and fails here.
  const std::pair<IssueKind, std::string_view> kinds[] = {
      {IssueKind::unknown_palindex, "unknown_palindex"},
      {IssueKind::out_of_bounds, "out_of_bounds"},
      {IssueKind::bad_part_direction, "bad_part_direction"},
      {IssueKind::empty_palette, "empty_palette"},
      {IssueKind::zero_dimension, "zero_dimension"},
      {IssueKind::zero_stitch, "zero_stitch"},
      {IssueKind::duplicate_cell, "duplicate_cell"},
      {IssueKind::backstitch_out_of_bounds, "backstitch_out_of_bounds"},
      {IssueKind::ornament_out_of_bounds, "ornament_out_of_bounds"},
      {IssueKind::duplicate_palette_index, "duplicate_palette_index"},
  };
  for (std::size_t code = 0; code < std::size(kinds); ++code) {
    EXPECT_EQ(static_cast<std::size_t>(kinds[code].first), code);
    EXPECT_EQ(to_text(kinds[code].first), kinds[code].second);
  }
  EXPECT_EQ(to_text(IssueSeverity::info), "info");
  EXPECT_EQ(to_text(IssueSeverity::warn), "warn");
  EXPECT_EQ(to_text(IssueSeverity::error), "error");
  EXPECT_EQ(static_cast<int>(IssueSeverity::error), 2);
}

}  // namespace
}  // namespace velmorin
