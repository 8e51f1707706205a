// Straight-line detection on small drawn pictures, the clipping of a line to
// the picture, and the lattice made of detected line pairs.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/image/grid/line_pair_grid.h"
#include "engine/image/grid/lines.h"
#include "tests/support/image_test_support.h"

namespace velmorin::image {
namespace {

using test_support::Colour;

Deadline in_half_a_minute() { return bounded_deadline(deadline_after(std::chrono::seconds(30))); }

// A 100 × 100 white picture with dark one-pixel rules at the given rows and columns.
DecodedImage ruled(std::vector<std::uint32_t> rows, std::vector<std::uint32_t> cols) {
  return test_support::picture_of(100, 100, [&](std::uint32_t x, std::uint32_t y) -> Colour {
    for (auto r : rows) {
      if (y == r) return {20, 20, 20};
    }
    for (auto c : cols) {
      if (x == c) return {20, 20, 20};
    }
    return {255, 255, 255};
  });
}

bool flat(const DetectedLine& l) { return std::fabs(l.y1 - l.y2) < 1.5f; }
bool upright(const DetectedLine& l) { return std::fabs(l.x1 - l.x2) < 1.5f; }

TEST(DetectLines, RulesBecomeSegmentsAcrossThePicture) {
  auto found = detect_lines(ruled({40}, {}), LineDetectParams{}, in_half_a_minute());
  ASSERT_TRUE(found.ok());
  ASSERT_FALSE(found->empty());
  for (const DetectedLine& l : *found) {
    EXPECT_TRUE(flat(l));
    EXPECT_NEAR(l.y1, 40, 2);
    EXPECT_NEAR(l.x1, 100, 1.01);  // the first end walks in from the right
    EXPECT_NEAR(l.x2, 0, 1.01);
  }

  // An upright rule: the line through it at angle 0, and, since angles do
  // not wrap from 179 to 0, a steep line through both edges of the rule at
  // 179 degrees, which the line-pair grid leaves out (not upright).
  found = detect_lines(ruled({}, {25}), LineDetectParams{}, in_half_a_minute());
  ASSERT_TRUE(found.ok());
  std::size_t upright_lines = 0;
  for (const DetectedLine& l : *found) {
    EXPECT_NEAR(l.x1, 25, 2);
    EXPECT_NEAR(std::min(l.y1, l.y2), 0, 1.01);
    EXPECT_NEAR(std::max(l.y1, l.y2), 100, 1.01);
    upright_lines += upright(l);
  }
  EXPECT_EQ(upright_lines, 1u);
  EXPECT_TRUE(upright(found->front()));
}

TEST(DetectLines, UprightLinesComeBeforeFlatOnes) {
  auto found = detect_lines(ruled({40, 70}, {25, 60}), LineDetectParams{}, in_half_a_minute());
  ASSERT_TRUE(found.ok());
  std::size_t first_flat = found->size();
  for (std::size_t i = 0; i < found->size(); ++i) {
    if (flat((*found)[i]) && first_flat == found->size()) first_flat = i;
    if (i > first_flat) {
      EXPECT_FALSE(upright((*found)[i])) << i;
    }
  }
  EXPECT_GT(first_flat, 0u);
  EXPECT_LT(first_flat, found->size());
  // Same picture, same lines.
  auto again = detect_lines(ruled({40, 70}, {25, 60}), LineDetectParams{}, in_half_a_minute());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *found);
}

TEST(DetectLines, BlankPictureAndHighThresholdGiveNothing) {
  auto blank = detect_lines(test_support::plain_image(80, 60, PixelLayout::Rgb8, 200), LineDetectParams{}, in_half_a_minute());
  ASSERT_TRUE(blank.ok());
  EXPECT_TRUE(blank->empty());
  LineDetectParams strict;
  strict.vote_threshold = 500;  // more than any line of a 100-px picture holds
  auto none = detect_lines(ruled({40}, {25}), strict, in_half_a_minute());
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(DetectLines, PassedDeadlineGivesNoPartialList) {
  auto late = detect_lines(ruled({40}, {25}), LineDetectParams{}, Deadline::passed_already());
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().kind, ImageImportError::Kind::Timeout);
}

TEST(ClipPolarLine, EndsWalkIntoThePictureOrStayFar) {
  const DetectedLine across = clip_polar_line(40, 90, 100, 100);
  EXPECT_NEAR(across.y1, 40, 1e-3);
  EXPECT_NEAR(across.x1, 100, 1.0);
  EXPECT_NEAR(across.x2, 0, 1.0);
  const DetectedLine down = clip_polar_line(25, 0, 100, 100);
  EXPECT_NEAR(down.x1, 25, 1e-3);
  EXPECT_NEAR(down.y1, 0, 1.0);
  EXPECT_NEAR(down.y2, 100, 1.0);
  // A line 500 px below a 100-px picture never enters it: both ends stay
  // 4096 px either side of its foot point.
  const DetectedLine missing = clip_polar_line(500, 90, 100, 100);
  EXPECT_NEAR(missing.x1, 4096, 1.0);
  EXPECT_NEAR(missing.x2, -4096, 1.0);
}

DetectedLine h_line(float y) { return {0, y, 100, y}; }
DetectedLine v_line(float x) { return {x, 0, x, 100}; }

TEST(LinePairGrid, MergesCloseLinesAndFitsBothAxes) {
  const std::vector<float> sorted{100.0f, 102.5f, 200.0f};
  EXPECT_EQ(merge_close_positions(sorted), (std::vector<float>{101.25f, 200.0f}));

  std::vector<DetectedLine> lines;
  for (int i = 0; i <= 10; ++i) {
    lines.push_back(v_line(static_cast<float>(20 * i)));
    lines.push_back(h_line(static_cast<float>(20 * i)));
  }
  lines.push_back({0, 0, 50, 50});  // a diagonal is neither
  const auto grid = line_pair_grid(lines);
  ASSERT_TRUE(grid.has_value());
  EXPECT_EQ(*grid, (LinePairGrid{0, 0, 200, 200, 20, 20, 10, 10}));
  EXPECT_EQ(horizontal_line_positions(lines).size(), 11u);
  EXPECT_EQ(vertical_line_positions(lines).size(), 11u);
}

TEST(LinePairGrid, OneLineInADirectionIsNoGrid) {
  std::vector<DetectedLine> lines{h_line(50)};
  for (int i = 0; i <= 10; ++i) lines.push_back(v_line(static_cast<float>(20 * i)));
  EXPECT_FALSE(line_pair_grid(lines).has_value());
  EXPECT_FALSE(line_pair_grid(std::vector<DetectedLine>{}).has_value());
}

}  // namespace
}  // namespace velmorin::image
