// Fitting rules along one axis to the chart's lattice.

#include <gtest/gtest.h>

#include <vector>

#include "engine/image/grid/rule_lattice.h"

namespace velmorin::image {
namespace {

using Positions = std::vector<float>;

TEST(RuleLattice, FitsRulesToTheirLattice) {
  const struct {
    const char* name;
    Positions rules, faint, lattice;
  } cases[] = {
      {"even rules", {10, 20, 30, 40, 50}, {}, {10, 20, 30, 40, 50}},
      {"a missing line ends the chain", {0, 10, 20, 40, 50, 60, 70}, {}, {40, 50, 60, 70}},
      {"a faint rule bridges the gap",
       {-10, 0, 10, 20, 40, 50, 60, 70},
       {30},
       {-10, 0, 10, 20, 30, 40, 50, 60, 70}},
      {"one rule", {17}, {}, {17}},
      {"no rules", {}, {}, {}},
      {"three rules stay unrefined", {10, 20, 30}, {}, {10, 20, 30}},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_rule_lattice(c.rules, c.faint), c.lattice) << c.name;
}

TEST(RuleLattice, TooManyRulesGiveNoLattice) {
  Positions rules;
  for (int i = 0; i < 8193; ++i) rules.push_back(static_cast<float>(i * 10));
  EXPECT_TRUE(fit_rule_lattice(rules, {}).empty());
  rules.pop_back();
  EXPECT_EQ(fit_rule_lattice(rules, {}).size(), 8192u);
}

TEST(RuleLattice, ShortChainIsNotRefined) {
  const Positions rules = {0, 10, 20, 30, 40};
  EXPECT_EQ(refine_rule_chain(rules, {}, Positions{10, 20, 30}), (Positions{10, 20, 30}));
  // Four positions extend over the rules on both sides.
  EXPECT_EQ(refine_rule_chain(rules, {}, Positions{10, 20, 30, 40}), (Positions{0, 10, 20, 30, 40}));
}

// The lattice 20..50 at spacing 2 (fine symbol rules) lies inside a ruled
// chain at five times that spacing that spans it.
TEST(RuleLattice, CoarseChainSpanningTheLatticeWins) {
  // Spacing 10 = 5 × 2 with rules at −20, −10, 0, 10 below and 60, 70 above.
  Positions five = {-20, -10, 0, 10};
  for (float x = 20; x <= 50.01f; x += 2) five.push_back(x);
  five.insert(five.end(), {60, 70});
  const Positions lattice = fit_rule_lattice(five, {});
  ASSERT_FALSE(lattice.empty());
  EXPECT_EQ(lattice.front(), -20.0f);
  EXPECT_EQ(lattice.back(), 70.0f);
  EXPECT_FLOAT_EQ((lattice.back() - lattice.front()) / static_cast<float>(lattice.size() - 1), 10.0f);

  // At 5.5 times the spacing (10% off a whole ratio) the fine lattice stays.
  Positions off = {-24, -13};
  for (float x = 20; x <= 50.01f; x += 2) off.push_back(x);
  off.insert(off.end(), {64, 75});
  const Positions kept = fit_rule_lattice(off, {});
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.front(), 20.0f);
}

TEST(RuleLattice, GroupsRunsIntoCentresAndMarginBands) {
  std::vector<std::uint32_t> indices;
  for (std::uint32_t i = 0; i <= 9; ++i) indices.push_back(i);
  indices.insert(indices.end(), {40, 41});
  for (std::uint32_t i = 80; i <= 99; ++i) indices.push_back(i);
  const RuleRuns runs = group_rule_runs(indices, 99);
  EXPECT_EQ(runs.centres, (Positions{9, 40.5f, 80}));
  EXPECT_TRUE(runs.leading_band);
  EXPECT_EQ(runs.leading_edge, 9.0f);
  EXPECT_TRUE(runs.trailing_band);
  EXPECT_EQ(runs.trailing_edge, 80.0f);

  // Up to two missing indices are bridged; a thick run inside gives its centre.
  const RuleRuns inner = group_rule_runs(std::vector<std::uint32_t>{10, 13, 16, 30, 31, 32, 33, 34, 35, 36}, 99);
  EXPECT_EQ(inner.centres, (Positions{13, 33}));
  EXPECT_FALSE(inner.leading_band);
  EXPECT_FALSE(inner.trailing_band);
}

TEST(RuleLattice, SplitsDoublePitchWhenCellsHoldMidRules) {
  EXPECT_EQ(split_double_pitch(Positions{10, 30}, Positions{0, 20, 40, 60}),
            (Positions{0, 10, 20, 30, 40, 50, 60}));
  EXPECT_FALSE(split_double_pitch(Positions{10}, Positions{0, 20, 40, 60}));
  EXPECT_FALSE(split_double_pitch(Positions{10}, Positions{0}));
  EXPECT_FALSE(split_double_pitch(Positions{}, Positions{0, 20, 40}));
}

}  // namespace
}  // namespace velmorin::image
