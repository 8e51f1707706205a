/*
 * Checks how ruling segments on a page become a cell lattice, from the spacing between rules up to
 * the finished grid. The first tests feed bare positions and segments to single steps: spacing,
 * chain of rules, trimming of short ends, span of one rule. Later ones build whole ruled grids,
 * and the relaxed fit also gets glyphs, since it can refuse a page for what its cells hold. Its
 * result is a lattice or a reason, which outcome() turns into one string so that a single table
 * can compare both.
 */
#include "engine/pdf/grid/regular_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/pdf/grid_builders.h"

namespace velmorin::pdf {
namespace {

using test_support::glyph_at;
using test_support::ruled_grid;
using test_support::segment;

TEST(ModalSpacing, LargestClusterLaterOnTies) {
  EXPECT_EQ(modal_spacing({}), 0.0f);
  // The three gaps near 10 outnumber the two near 20, and the result is the mean of that cluster,
  // 30.3 / 3 = 10.1.
  EXPECT_FLOAT_EQ(modal_spacing({10, 10.5f, 20, 9.8f, 20.2f}), (10 + 10.5f + 9.8f) / 3);
  EXPECT_EQ(modal_spacing({10, 20}), 20.0f);
}

TEST(RegularRuleRun, GapsStraysAndCaps) {
  struct Case {
    const char* name;
    std::vector<float> positions, run;
  } cases[] = {
      {"missing rule ends the chain", {0, 10, 20, 30, 50, 60}, {0, 10, 20, 30}},
      {"stray rule skipped", {0, 10, 14, 20, 30}, {0, 10, 20, 30}},
      {"near rule taken", {0, 10, 21, 30, 40}, {0, 10, 21, 30, 40}},
      {"single", {5}, {5}},
      {"empty", {}, {}},
      {"a lone gap is bridged at the chain's spacing", {0, 10, 20, 30, 40, 60, 70}, {0, 10, 20, 30, 40}},
  };
  // The run keeps the positions as given instead of evening them out: 21 stays 21, and 30 still
  // follows it at a distance of 9.
  for (const Case& c : cases) EXPECT_EQ(regular_rule_run(c.positions), c.run) << c.name;
  // These rules are perfectly regular, 3 apart, so the empty result comes from their number alone.
  std::vector<float> too_many(8193);
  for (std::size_t i = 0; i < too_many.size(); ++i) too_many[i] = static_cast<float>(i) * 3;
  EXPECT_TRUE(regular_rule_run(too_many).empty());
}

TEST(TrimShortEndRules, ShortFirstRuleGoesAtMostOneOfFour) {
  // Four vertical rules, the first a quarter as long as the others.
  std::vector<LineSegment> lines = {segment(0, 0, 0, 10), segment(10, 0, 10, 40), segment(20, 0, 20, 40),
                                    segment(30, 0, 30, 40)};
  std::vector<float> run = {0, 10, 20, 30};
  trim_short_end_rules(run, lines, RuleAxis::Vertical);
  EXPECT_EQ(run, (std::vector<float>{10, 20, 30}));
  // With four rules and both first ones short, only one goes.
  lines[1] = segment(10, 0, 10, 10);
  // The first call shortened the run in place, so it is refilled here. Rule 10 is now as short as
  // rule 0, yet it stays as the new first rule.
  run = {0, 10, 20, 30};
  trim_short_end_rules(run, lines, RuleAxis::Vertical);
  EXPECT_EQ(run, (std::vector<float>{10, 20, 30}));
}

// Segments within the tolerance of a rule count for it, also a rule close to
// its neighbours and at the edge of the tolerance; a run in any order is
// measured rule by rule alike.
TEST(TrimShortEndRules, SegmentsNearRulesInAnyRunOrder) {
  // The segment at 3.76 is 0.74 from rule 4.5 but 0.76 from rule 3. Without it, rule 4.5 would
  // have just its own 5-long segment and look short.
  std::vector<LineSegment> lines = {segment(0.75f, 0, 0.75f, 10), segment(1.5f, 0, 1.5f, 40),
                                    segment(2.25f, 0, 2.25f, 40), segment(3, 0, 3, 40),
                                    segment(3.76f, 0, 3.76f, 40), segment(4.5f, 0, 4.5f, 5)};
  std::vector<float> run = {0, 1.5f, 3, 4.5f, 6};
  trim_short_end_rules(run, lines, RuleAxis::Vertical);
  // 0 has only its 10-long neighbour at 0.75, 6 nothing, 4.5 its 40-long one at 3.76.
  EXPECT_EQ(run, (std::vector<float>{1.5f, 3, 4.5f}));
  std::vector<float> reversed = {6, 4.5f, 3, 1.5f, 0};
  trim_short_end_rules(reversed, lines, RuleAxis::Vertical);
  EXPECT_EQ(reversed, (std::vector<float>{4.5f, 3, 1.5f}));
}

TEST(RuleSpansLattice, CoverageAndOverrun) {
  // The pieces overlap from 48 to 50 and together cover 0 to 97. That gap of 3 passes, while 94
  // leaves 6 open and 106 overruns by 6, and both fail.
  const std::vector<LineSegment> two = {segment(0, 5, 50, 5), segment(48, 5, 97, 5)};
  EXPECT_TRUE(rule_spans_lattice(two, 5, RuleAxis::Horizontal, 0, 100, 5));
  EXPECT_FALSE(rule_spans_lattice({segment(0, 5, 94, 5)}, 5, RuleAxis::Horizontal, 0, 100, 5));
  EXPECT_FALSE(rule_spans_lattice({segment(0, 5, 106, 5)}, 5, RuleAxis::Horizontal, 0, 100, 5));
  EXPECT_FALSE(rule_spans_lattice({}, 5, RuleAxis::Horizontal, 0, 100, 5));
}

TEST(RegularRuleLattice, NeedsThreeRulesEachWay) {
  const auto lattice = regular_rule_lattice(ruled_grid(10, 20, 5, 5, 6, 4));
  ASSERT_TRUE(lattice);
  EXPECT_EQ(*lattice, (PageLattice{10, 20, 40, 40, 5, 5, 6, 4}));
  // One row has just two horizontal rules, too few here, although the relaxed fit accepts a 5 x 1
  // strip.
  EXPECT_FALSE(regular_rule_lattice(ruled_grid(10, 20, 5, 5, 6, 1)));
}

// A strip of `cols` ruled cells of 8 x 6 points with a glyph in each cell
// that `filled` names.
struct Strip {
  std::vector<LineSegment> lines;
  std::vector<PageGlyph> glyphs;
};
Strip strip(int cols, int rows, float pitch_x, float pitch_y) {
  Strip s{ruled_grid(0, 0, pitch_x, pitch_y, cols, rows), {}};
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      // The half-cell offset centres the glyph: at pitch 8 the first one lies at (4, 4), where the
      // doubled case puts its second glyph.
      s.glyphs.push_back(glyph_at(U'X', pitch_x * (static_cast<float>(c) + 0.5f), pitch_y * (static_cast<float>(r) + 0.5f)));
    }
  }
  return s;
}

std::string outcome(const std::variant<PageLattice, RelaxedRefusal>& fit) {
  if (const auto* refusal = std::get_if<RelaxedRefusal>(&fit)) return std::string(refusal->reason);
  const PageLattice& l = std::get<PageLattice>(fit);
  return std::to_string(l.cols) + "x" + std::to_string(l.rows);
}

TEST(FitRelaxedLattice, EachReason) {
  const Strip five = strip(5, 1, 8, 8);
  Strip one_empty = five;
  one_empty.glyphs.pop_back();
  Strip spaces = five;
  for (PageGlyph& g : spaces.glyphs) g.code_point = U' ';
  Strip outside = five;
  outside.glyphs.insert(outside.glyphs.begin(), glyph_at(U'Y', 100, 100));
  Strip doubled = five;
  doubled.glyphs.push_back(glyph_at(U'X', 4, 4));
  const Strip oblong = strip(3, 3, 12, 8);  // 1.5 : 1
  // For 3 x 3 grids 1.3 still counts as square, while 1.5 and 2 pass and 2.5 is too oblong. A 5 x
  // 1 strip may have square cells.
  Strip exactly_13 = strip(3, 3, 13, 10);
  Strip exactly_2 = strip(3, 3, 20, 10);
  const Strip square = strip(3, 3, 8, 8);
  const Strip wide = strip(3, 3, 25, 10);
  const Strip too_fine = strip(5, 1, 1.89f, 1.89f);
  const Strip fine_ok = strip(5, 1, 1.9f, 1.9f);
  const Strip coarse_ok = strip(5, 1, 30, 30);
  const Strip too_coarse = strip(5, 1, 30.1f, 30.1f);
  // Four segments, two of them horizontal, so this gets past the count that stops one_rule. The
  // horizontals lie 0.3 apart and merge into one rule, which gives the later reason.
  Strip merged{{segment(0, 0, 40, 0), segment(0, 0.3f, 40, 0.3f), segment(0, 0, 0, 8), segment(8, 0, 8, 8)},
               five.glyphs};
  Strip one_rule{{segment(0, 0, 40, 0), segment(0, 0, 0, 8), segment(8, 0, 8, 8)}, five.glyphs};
  Strip short_rule = five;
  short_rule.lines.back() = segment(0, 8, 20, 8);  // the top rule covers half the strip

  struct Case {
    const char* name;
    // A reference, so the strips above must outlive the table.
    const Strip& page;
    std::string expected;
  } cases[] = {
      {"1 x 5 strip", five, "5x1"},
      {"oblong 1.5:1", oblong, "3x3"},
      {"aspect exactly 2", exactly_2, "3x3"},
      {"only spaces", spaces, std::string(kNoSymbolGlyph)},
      {"one horizontal segment", one_rule, std::string(kTooFewRules)},
      {"two segments merge", merged, std::string(kTooFewRegularRules)},
      {"pitch 1.89", too_fine, std::string(kPitchOutsideBand)},
      {"pitch 1.9", fine_ok, "5x1"},
      {"pitch 30", coarse_ok, "5x1"},
      {"pitch 30.1", too_coarse, std::string(kPitchOutsideBand)},
      {"2.5:1", wide, std::string(kCellsTooOblong)},
      {"square 3x3", square, std::string(kSquareLattice)},
      {"aspect exactly 1.3", exactly_13, std::string(kSquareLattice)},
      {"short rule", short_rule, std::string(kRuleNotSpanning)},
      {"glyph outside first", outside, std::string(kGlyphOutside)},
      {"two glyphs in a cell", doubled, std::string(kCellHoldsTwo)},
      {"strip with an empty cell", one_empty, std::string(kStripHasEmptyCell)},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(fit_relaxed_lattice(c.page.lines, c.page.glyphs)), c.expected) << c.name;
}

TEST(FitRelaxedLattice, GlyphOnTheTopEdgeIsOutside) {
  Strip s = strip(5, 1, 8, 8);
  s.glyphs[0].y = 8;
  EXPECT_EQ(outcome(fit_relaxed_lattice(s.lines, s.glyphs)), std::string(kGlyphOutside));
  // Back to the cell's centre, so that the next check depends on the right edge alone.
  s.glyphs[0].y = 4;
  s.glyphs[4].x = 40;  // the right edge belongs to the last column
  EXPECT_EQ(outcome(fit_relaxed_lattice(s.lines, s.glyphs)), "5x1");
}

}  // namespace
}  // namespace velmorin::pdf
