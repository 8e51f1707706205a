#include "engine/pdf/grid/gap_cut.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

namespace velmorin::pdf {
namespace {

// n points filling a cols-wide band from x0, two points per unit step.
void add_cluster(std::vector<GapPoint>& points, float x0, float y0, int n, int width) {
  for (int i = 0; i < n; ++i) points.push_back({x0 + static_cast<float>(i % width) * 0.5f, y0 + static_cast<float>(i / width)});
}

std::vector<std::size_t> every(const std::vector<GapPoint>& points) {
  std::vector<std::size_t> group(points.size());
  std::iota(group.begin(), group.end(), std::size_t{0});
  return group;
}

TEST(GapCuts, CutsInTheMiddleOfWideSparseRuns) {
  struct Case {
    const char* name;
    std::vector<float> values;
    float gap;
    std::vector<float> cuts;
  } cases[] = {
      {"fewer than two values", {1}, 1, {}},
      {"gap not positive", {0, 0, 50, 50}, 0, {}},
      {"span within one gap", {0, 0, 0.5f, 0.5f}, 1, {}},
      // Bins 0 and 10 dense, 1..9 sparse: cut at (1 + 10) / 2.
      {"one wide run", {0, 0.5f, 10, 10.5f}, 1, {5.5f}},
      // Four sparse bins (1..4) are not enough.
      {"four sparse bins", {0, 0.5f, 5, 5.5f}, 1, {}},
      // A stray value in the run leaves its bin sparse.
      {"stray value", {0, 0.5f, 5, 10, 10.5f}, 1, {5.5f}},
      {"non-numbers passed over", {0, 0.5f, std::numeric_limits<float>::quiet_NaN(), 10, 10.5f}, 1, {5.5f}},
  };
  for (const Case& c : cases) EXPECT_EQ(gap_cuts(c.values, c.gap), c.cuts) << c.name;
}

TEST(SplitByGaps, TwoClustersSideBySide) {
  std::vector<GapPoint> points;
  add_cluster(points, 0, 0, 150, 10);    // x 0..4.5
  add_cluster(points, 45, 0, 150, 10);   // x 45..49.5, 40 gaps to the right
  std::vector<std::vector<std::size_t>> blocks;
  split_by_gaps(points, every(points), 1, 1, 3, blocks);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].size(), 150u);
  EXPECT_EQ(blocks[0].front(), 0u);  // the left one first
  EXPECT_EQ(blocks[1].front(), 150u);
}

TEST(SplitByGaps, SmallGroupsDepthZeroAndTheBlockLimit) {
  std::vector<GapPoint> points;
  add_cluster(points, 0, 0, 100, 10);
  add_cluster(points, 45, 0, 99, 10);
  std::vector<std::vector<std::size_t>> blocks;
  split_by_gaps(points, every(points), 1, 1, 3, blocks);  // 199 points: one block
  EXPECT_EQ(blocks.size(), 1u);
  add_cluster(points, 45, 0, 1, 10);
  blocks.clear();
  split_by_gaps(points, every(points), 1, 1, 0, blocks);
  EXPECT_EQ(blocks.size(), 1u);
  blocks.assign(7, {});
  split_by_gaps(points, every(points), 1, 1, 3, blocks);
  EXPECT_EQ(blocks.size(), 7u);
}

// With one cut on each axis the cut is along y, and the lower piece comes
// first.
TEST(SplitByGaps, EqualCutCountsCutAlongY) {
  std::vector<GapPoint> points;
  add_cluster(points, 0, 0, 150, 10);     // lower left
  add_cluster(points, 45, 40, 150, 10);   // upper right
  std::vector<std::vector<std::size_t>> blocks;
  split_by_gaps(points, every(points), 1, 1, 1, blocks);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].front(), 0u);
  EXPECT_EQ(blocks[1].front(), 150u);
}

}  // namespace
}  // namespace velmorin::pdf
