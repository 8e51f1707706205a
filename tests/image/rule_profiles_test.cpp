// Chart frames from rule-count profiles.

#include <gtest/gtest.h>

#include <vector>

#include "engine/image/grid/rule_profiles.h"

namespace velmorin::image {
namespace {

using Profile = std::vector<std::uint32_t>;

// `count` at every index from `first` to `last` in steps of `step`.
Profile rules_at(std::size_t n, std::size_t first, std::size_t last, std::size_t step, std::uint32_t count) {
  Profile p(n, 0);
  for (std::size_t i = first; i <= last; i += step) p[i] = count;
  return p;
}

TEST(RuleProfiles, FrameLiesTwoPixelsInsideTheOuterRules) {
  const Profile rows = rules_at(400, 50, 350, 10, 500);
  const Profile cols = rules_at(500, 100, 400, 10, 400);
  const auto frame = frame_from_rule_profiles(rows, cols, 500, 400, "ink-threshold", false, false);
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, (GridFrame{102, 52, 296, 296, -2, -2, 10, 10, 30, 30}));
  // The first vertical line of the frame is the outer rule.
  EXPECT_EQ(frame->vertical_line(0), 100.0f);
  EXPECT_EQ(frame->horizontal_line(frame->rows), 350.0f);
}

TEST(RuleProfiles, TheFrameOfDarkRunsLiesOnTheThinRulesCentres) {
  // Thin rules one pixel wide every 14 px at 54 + 14k; the outer rules of
  // some charts are two pixels wide, drawn over the line's pixel and the one
  // outside it, so their run centres lie half a pixel outside the lattice.
  struct Case {
    const char* name;
    bool left_border, right_border;
  };
  const Case cases[] = {
      {"2-px borders on both sides", true, true},
      {"a 2-px border on the left only", true, false},
      {"thin rules only", false, false},
  };
  const Profile rows = rules_at(842, 100, 450, 14, 500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile cols = rules_at(596, 54, 474, 14, 400);
    if (c.left_border) cols[53] = 400;
    if (c.right_border) cols[473] = 400;
    const auto frame =
        frame_from_rule_profiles(rows, cols, 596, 842, "ink-threshold", false, false, LatticeFit::EveryLine);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->cols, 30u);
    for (std::uint32_t k = 0; k <= frame->cols; ++k) {
      EXPECT_NEAR(frame->vertical_line(k), 54.0f + 14.0f * static_cast<float>(k), 0.1f) << "line " << k;
    }
    // The rectangle is the one the outer runs give.
    EXPECT_EQ(frame->x, c.left_border ? 55u : 56u);
  }
}

TEST(RuleProfiles, LeadingBandCountsAsTheFirstCell) {
  Profile cols(400, 0);
  for (std::size_t x = 0; x <= 12; ++x) cols[x] = 300;
  for (std::size_t x = 24; x <= 384; x += 12) cols[x] = 300;
  const Profile rows = rules_at(300, 20, 260, 12, 400);
  const auto frame = frame_from_rule_profiles(rows, cols, 400, 300, "ink-threshold", false, false);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->x, 0u);
  EXPECT_EQ(frame->origin_x, 0.0f);
  EXPECT_EQ(frame->pitch_x, 12.0f);
  EXPECT_EQ(frame->cols, (384u - 12u) / 12u + 1u);
}

TEST(RuleProfiles, RefusesFramesUnderFifteenPercent) {
  const Profile cols = rules_at(200, 10, 60, 10, 100);
  // Rows 10..80: a 46 × 66 frame, 15.2% of 200 × 100.
  EXPECT_TRUE(frame_from_rule_profiles(rules_at(100, 10, 80, 10, 200), cols, 200, 100, "ink-threshold", false, false));
  // Rows 10..75: 46 × 61, 14.0%.
  EXPECT_FALSE(frame_from_rule_profiles(rules_at(100, 10, 75, 13, 200), cols, 200, 100, "ink-threshold", false, false));
}

TEST(RuleProfiles, TooFewRulesOrNarrowLatticeGiveNone) {
  const Profile cols = rules_at(200, 10, 190, 10, 100);
  EXPECT_FALSE(frame_from_rule_profiles(rules_at(100, 10, 40, 10, 200), cols, 200, 100, "x", false, false));  // 4 rows: too narrow
  EXPECT_FALSE(frame_from_rule_profiles(rules_at(100, 10, 30, 10, 200), cols, 200, 100, "x", false, false));  // 3 rows
  // Counts under 40% of the extent are no rules.
  EXPECT_FALSE(frame_from_rule_profiles(rules_at(100, 10, 90, 10, 79), cols, 200, 100, "x", false, false));
}

TEST(RuleProfiles, FaintCentresAndRuleIndices) {
  const Profile p = {0, 5, 6, 0, 0, 0, 0, 5, 9, 10, 12, 4};
  EXPECT_EQ(collect_rule_indices(p, 0, 12, 10), (std::vector<std::uint32_t>{9, 10}));
  EXPECT_EQ(collect_rule_indices(p, 10, 12, 10), (std::vector<std::uint32_t>{10}));
  // Faint: 5..9; runs {1, 2} and {7, 8} (gap of 5 between 2 and 7 breaks).
  EXPECT_EQ(faint_rule_centres(p, 10), (std::vector<float>{1.5f, 7.5f}));
  EXPECT_EQ(rule_threshold(99), 39u);
}

}  // namespace
}  // namespace velmorin::image
