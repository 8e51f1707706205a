// Autocorrelation pitch: peaks, refinement, extents, the gradient modes and
// the lattice's acceptance limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/image/grid/autocorr.h"
#include "tests/support/image_test_support.h"

namespace velmorin::image {
namespace {

using test_support::ChartSpec;
using Profile = std::vector<std::uint32_t>;

using test_support::no_hurry;

// Spikes of `height` every `period` values from `start`, on a floor of 1.
Profile spikes(std::size_t n, std::size_t period, std::size_t start = 0, std::uint32_t height = 100) {
  // For example, spikes(32, 7) holds 100 at 0, 7, 14, 21 and 28 and 1 elsewhere. The period must
  // not be 0, or the loop would not end.
  Profile p(n, 1);
  for (std::size_t i = start; i < n; i += period) p[i] = height;
  return p;
}

TEST(AutocorrPeak, NeedsThirtyTwoValuesAndLooksFromLagSixToAQuarter) {
  // 31 values are one too few, although the period of 7 is plainly there; one value more and it is
  // found.
  EXPECT_FALSE(first_autocorr_peak(spikes(31, 7)));
  const auto seven = first_autocorr_peak(spikes(32, 7));
  ASSERT_TRUE(seven);
  EXPECT_NEAR(*seven, 7.0f, 0.5f);
  // 32 values look at lags 6..8 only: a period of 10 is not seen.
  EXPECT_FALSE(first_autocorr_peak(spikes(32, 10)));
  // A quarter of 40 is 10, so the same period is now the last lag looked at.
  EXPECT_TRUE(first_autocorr_peak(spikes(40, 10)));
  EXPECT_FALSE(first_autocorr_peak(Profile(100, 5)));  // flat
  EXPECT_FALSE(centred_profile(Profile(100, 5)));
}

TEST(AutocorrPeak, PeakRefinedBelowSixIsReportedAsSix) {
  Profile wave(200);
  for (std::size_t i = 0; i < wave.size(); ++i) {
    // A cosine of period 5.8 between 50 and 150, rounded to whole counts. Its true period lies
    // just under the smallest lag searched.
    wave[i] = static_cast<std::uint32_t>(std::lround(100 + 50 * std::cos(2 * 3.14159265 * static_cast<double>(i) / 5.8)));
  }
  const auto centred = centred_profile(wave);
  ASSERT_TRUE(centred);
  // Proves that refinement from lag 6 really lands below 6. Without this the final check could
  // pass with no lower limit at work.
  ASSERT_LT(refine_autocorr_peak(*centred, 6), 6.0f);
  EXPECT_EQ(first_autocorr_peak(wave), 6.0f);
}

TEST(AutocorrPeak, MultiplesRefineTheLag) {
  // Period 12.5: the first peak sits near 12 or 13; the multiples around 25,
  // 37.5 and 50 pull it to 12.5.
  Profile p(600, 1);
  // Truncation puts the spikes at 0, 12, 25, 37, 50 and so on, with gaps of 12 and 13 in turn, so
  // no single gap shows the 12.5.
  for (double x = 0; x < 600; x += 12.5) p[static_cast<std::size_t>(x)] = 100;
  const auto lag = first_autocorr_peak(p);
  ASSERT_TRUE(lag);
  const float refined = refine_lag_by_multiples(p, *lag);
  EXPECT_NEAR(refined, 12.5f, 0.1f);
  // Exact equality: profile_pitch must give the same value as finding the peak and then refining
  // it by multiples.
  EXPECT_EQ(profile_pitch(p), refined);
  // Lags under 6 and short profiles are returned as given.
  EXPECT_EQ(refine_lag_by_multiples(p, 5.5f), 5.5f);
  EXPECT_EQ(refine_lag_by_multiples(spikes(31, 7), 7.2f), 7.2f);
}

TEST(AutocorrExtent, FirstAndLastStrongValues) {
  Profile p(100, 2);
  // Strong values at 20, 30 and so on to 80; the extent names the first and last positions
  // themselves, not one past the end.
  for (std::size_t i = 20; i <= 80; i += 10) p[i] = 50;
  const auto extent = profile_extent(p);
  ASSERT_TRUE(extent);
  EXPECT_EQ(extent->first, 20u);
  EXPECT_EQ(extent->second, 80u);
  Profile single(100, 2);
  single[40] = 50;
  EXPECT_FALSE(profile_extent(single));  // first = last
  EXPECT_FALSE(profile_extent(Profile{}));
}

TEST(GradientProfiles, SumStepsToTheNextRowAndColumn) {
  GreyImage grey{3, 2, {0, 10, 30, 5, 5, 5}};
  auto g = gradient_profiles(grey, no_hurry());
  ASSERT_TRUE(g);
  // Row 0 sums |5 - 0| + |5 - 10| + |5 - 30| = 35. The last row has no next row and stays 0, as
  // does the last column below.
  EXPECT_EQ(g->row_grad, (Profile{5 + 5 + 25, 0}));
  EXPECT_EQ(g->col_grad, (Profile{10 + 0, 20 + 0, 0}));
  EXPECT_FALSE(gradient_profiles(grey, Deadline::passed_already()));
}

// The sums counted directly in 64 bits on random greys of every shape, on
// AVX2 where the processor runs it and on the baseline alone; and
// on checkerboards longer than the runs the sums are made in (16843009 steps
// of 255 fill 32 bits) each way, whose sums of 255 a step saturate.
TEST(GradientProfiles, MatchASumInSixtyFourBits) {
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {1, 9}, {9, 1}, {37, 23}, {64, 64}};
  // A fixed seed, and the standard defines this engine's output, so every run sees the same greys.
  std::mt19937 random(5);
  for (const auto& size : sizes) {
    const std::uint32_t w = size.first, h = size.second;
    GreyImage grey{w, h, std::vector<std::uint8_t>(std::size_t{w} * h)};
    for (std::uint8_t& v : grey.pixels) v = static_cast<std::uint8_t>(random());
    // Returns int so that the differences can go negative before std::abs; subtracting unsigned
    // values would wrap.
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return int{grey.pixels[std::size_t{y} * w + x]}; };
    Profile rows(h, 0), cols(w, 0);
    // Writing y + 1 < h leaves the last entry 0 and skips the loop for a height of 1.
    for (std::uint32_t y = 0; y + 1 < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) rows[y] += static_cast<std::uint32_t>(std::abs(at(x, y + 1) - at(x, y)));
    }
    for (std::uint32_t x = 0; x + 1 < w; ++x) {
      for (std::uint32_t y = 0; y < h; ++y) cols[x] += static_cast<std::uint32_t>(std::abs(at(x + 1, y) - at(x, y)));
    }
    // Both functions share a signature, so one loop holds the two of them to the same expected
    // sums.
    for (auto* sums : {&gradient_profiles, &gradient_profiles_baseline}) {
      auto g = (*sums)(grey, no_hurry());
      ASSERT_TRUE(g) << w << "x" << h;
      EXPECT_EQ(g->row_grad, rows) << w << "x" << h;
      EXPECT_EQ(g->col_grad, cols) << w << "x" << h;
    }
  }
  // UINT32_MAX / 255 is 16843009, so this length is 16843014. At 255 a step the full sum is
  // 4294968570, which is 1275 more than 32 bits hold.
  constexpr std::uint32_t kLong = UINT32_MAX / 255 + 5;
  const auto saturated = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); };
  for (const auto& [w, h] : {std::pair{kLong, 2u}, std::pair{2u, kLong}}) {
    GreyImage board{w, h, std::vector<std::uint8_t>(std::size_t{w} * h)};
    for (std::uint32_t y = 0; y < h; ++y) {
      std::uint8_t* row = board.pixels.data() + std::size_t{y} * w;
      // Odd rows start one pixel later, so each pixel differs by 255 from its neighbours both
      // across and down.
      for (std::uint32_t x = y % 2; x < w; x += 2) row[x] = 255;
    }
    // On the wide board a row sum saturates at UINT32_MAX while a column sum is 255 * 2 = 510; the
    // tall board swaps the two. Multiplying in 64 bits keeps the expected value from wrapping
    // before it is capped.
    Profile rows(h, saturated(255 * std::uint64_t{w})), cols(w, saturated(255 * std::uint64_t{h}));
    rows.back() = 0;
    cols.back() = 0;
    for (auto* sums : {&gradient_profiles, &gradient_profiles_baseline}) {
      auto g = (*sums)(board, no_hurry());
      ASSERT_TRUE(g) << w << "x" << h;
      EXPECT_EQ(g->row_grad, rows) << w << "x" << h;
      EXPECT_EQ(g->col_grad, cols) << w << "x" << h;
    }
  }
}

DecodedImage chart(ChartSpec spec) { return test_support::draw_chart(spec); }

ChartSpec grid_in(std::uint32_t width, std::uint32_t height, float pitch_x, float pitch_y, std::uint32_t cols,
                  std::uint32_t rows) {
  // The grid starts 20 pixels in from the left and top; callers choose a picture large enough to
  // hold it.
  ChartSpec spec;
  spec.width = width;
  spec.height = height;
  spec.left = 20;
  spec.top = 20;
  spec.pitch_x = pitch_x;
  spec.pitch_y = pitch_y;
  spec.cols = cols;
  spec.rows = rows;
  return spec;
}

std::optional<AutocorrFrame> estimate(const DecodedImage& image, AutocorrMode mode = AutocorrMode::Ink) {
  auto found = estimate_pitch_autocorr(image, mode, no_hurry());
  // Two layers: the outer result fails on an error, the inner optional is empty when no pitch is
  // accepted. GoogleTest's ASSERT macros need a void function, so this expects and then returns
  // empty on an error.
  EXPECT_TRUE(found);
  return found ? *found : std::nullopt;
}

TEST(EstimatePitch, AcceptanceLimits) {
  // The pairs straddle each limit. 12 / 7.5 is 1.6 and 12 / 6.9 about 1.74. In a 400 x 300
  // picture, 150 x 112 pixels of grid is 14% and 150 x 120 is 15%. Four rows of 10 make 40 pixels,
  // four of 9.75 make 39.
  const struct {
    const char* name;
    ChartSpec spec;
    bool found;
  } cases[] = {
      {"79 px wide", grid_in(79, 500, 8, 8, 6, 50), false},
      {"ratio 1.6", grid_in(400, 300, 12, 7.5f, 25, 32), true},
      {"ratio 1.74", grid_in(400, 300, 12, 6.9f, 25, 34), false},
      {"14% of the picture", grid_in(400, 300, 10, 8, 15, 14), false},
      {"15% of the picture", grid_in(400, 300, 10, 8, 15, 15), true},
      {"inked 40 px high", grid_in(200, 80, 10, 10, 15, 4), true},
      {"inked 39 px high", grid_in(200, 80, 10, 9.75f, 15, 4), false},
  };
  for (const auto& c : cases) {
    ChartSpec spec = c.spec;
    // Applies to the rows with a vertical pitch of 7.5, 6.9 or 9.75; whole pitches keep the
    // default line width.
    if (std::fmod(spec.pitch_y, 1.0f) != 0.0f) spec.line_width = 1.5f;
    EXPECT_EQ(estimate(chart(spec)).has_value(), c.found) << c.name;
  }
}

TEST(EstimatePitch, PassedDeadlineIsTimeBudget) {
  const DecodedImage image = chart(grid_in(200, 200, 10, 10, 15, 15));
  auto found = estimate_pitch_autocorr(image, AutocorrMode::Ink, Deadline::passed_already());
  ASSERT_FALSE(found);
  // Running out of time is an error with its own kind, distinct from a successful result that
  // holds no frame.
  EXPECT_EQ(found.error().kind, ImageImportError::Kind::Timeout);
  EXPECT_FALSE(ink_extent_grid(image, 15, 15, Deadline::passed_already()));
}

// Faint grey rules (no pixel under 128) have no ink period: the refined
// mode falls back to gradients, the forced mode always uses them.
TEST(EstimatePitch, GradientModes) {
  DecodedImage faint = chart(grid_in(300, 260, 12, 12, 20, 18));
  for (std::size_t i = 0; i < faint.pixels.size(); ++i) {
    // Lifts each dark pixel to 180, so the rules stay visible as steps in grey but none counts as
    // ink.
    if (faint.pixels[i] < 128) faint.pixels[i] = 180;
  }
  EXPECT_FALSE(estimate(faint, AutocorrMode::Ink));
  // The mode cast from 7 must take the gradient path as well.
  for (const auto mode : {AutocorrMode::Refined, AutocorrMode::Gradient, static_cast<AutocorrMode>(7)}) {
    const auto found = estimate(faint, mode);
    ASSERT_TRUE(found) << int(mode);
    EXPECT_TRUE(found->rows_from_gradient);
    EXPECT_TRUE(found->cols_from_gradient);
    EXPECT_NEAR(found->frame.pitch_x, 12.0f, 0.3f);
    EXPECT_NEAR(found->frame.pitch_y, 12.0f, 0.3f);
    EXPECT_EQ(found->frame.cols, 20u);
    EXPECT_EQ(found->frame.rows, 18u);
  }
  // With ink present the refined mode keeps the ink periods.
  const auto inked = estimate(chart(grid_in(300, 260, 12, 12, 20, 18)), AutocorrMode::Refined);
  ASSERT_TRUE(inked);
  EXPECT_FALSE(inked->rows_from_gradient || inked->cols_from_gradient);
}

TEST(InkExtentGrid, MatchesTheDeclaredSizeWithinEightPercent) {
  const DecodedImage image = chart(grid_in(400, 300, 12, 12, 25, 20));
  // The picture holds 25 x 20 cells. 26 columns are 4% off and 21 rows 5%, both accepted; 28
  // columns are 12% off. A count of 0 gives no grid.
  const struct {
    std::uint32_t cols, rows;
    bool found;
  } cases[] = {{25, 20, true}, {26, 20, true}, {25, 21, true}, {28, 20, false}, {25, 0, false}, {0, 20, false}};
  for (const auto& c : cases) {
    auto grid = ink_extent_grid(image, c.cols, c.rows, no_hurry());
    // No match is still a success with an empty optional inside, so both layers are checked before
    // the double dereference.
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->has_value(), c.found) << c.cols << "x" << c.rows;
    if (!c.found) continue;
    const UserGrid& g = **grid;
    // The grid takes the declared counts, so asking for 26 columns gives 26 over the same corners,
    // though 25 are drawn.
    EXPECT_EQ(g.cols, c.cols);
    EXPECT_EQ(g.rows, c.rows);
    EXPECT_EQ(g.corners[0].x, 20.0f);
    EXPECT_EQ(g.corners[0].y, 20.0f);
    // The last rules start at 20 + 300 = 320 and 20 + 240 = 260; the far corner lies one pixel
    // beyond, at (321, 261). Corners 1 and 3 share its right and bottom edges.
    EXPECT_EQ(g.corners[2].x, 20.0f + 300 + 1);
    EXPECT_EQ(g.corners[2].y, 20.0f + 240 + 1);
    EXPECT_EQ(g.corners[1].x, g.corners[2].x);
    EXPECT_EQ(g.corners[3].y, g.corners[2].y);
  }
  // A deadline is not even read when a count is 0.
  EXPECT_TRUE(ink_extent_grid(image, 0, 20, Deadline::passed_already()));
}

}  // namespace
}  // namespace velmorin::image
