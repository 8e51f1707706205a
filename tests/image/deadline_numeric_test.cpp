// The recogniser's own deadline and numeric helpers.

#include <gtest/gtest.h>

#include <thread>

#include "engine/image/base/deadline.h"
#include "engine/image/base/numeric.h"
#include "engine/import/image_recogniser.h"

namespace velmorin::image {
namespace {

// The recogniser's stages always run under a deadline: without one a call
// gets the default budget.
TEST(RecogniserDeadline, DefaultsToTheDefaultBudget) {
  const auto before = std::chrono::steady_clock::now();
  const Deadline fallback = bounded_deadline(std::nullopt);
  // `before` is taken ahead of the call and the steady clock does not run backwards, so the lower
  // bound holds however slow the machine is. An exact comparison would depend on timing.
  EXPECT_GE(fallback.instant().value(), before + kDefaultTimeBudget);
  EXPECT_TRUE(fallback.check());

  ImageImportOptions unbounded;
  // A missing budget inside given options is treated like missing options: both fall back to the
  // default.
  unbounded.time_budget.reset();
  EXPECT_GE(bounded_deadline(unbounded).instant().value(), before + kDefaultTimeBudget);

  ImageImportOptions none_left;
  // Zero is a budget that was given and not a missing one, so it must not fall back to the
  // default; the deadline has passed by the first check.
  none_left.time_budget = std::chrono::nanoseconds(0);
  EXPECT_FALSE(bounded_deadline(none_left).check());
  EXPECT_FALSE(Deadline::passed_already().check());
  EXPECT_EQ(Deadline::passed_already().check().error().to_string(), "parse exceeded time budget");
}

TEST(Numeric, ConversionsSaturateAndRoundHalfAway) {
  // Converting NaN or an out-of-range float to an integer is undefined in C++, so these helpers
  // settle the value first: NaN becomes 0 and the rest clamps to the nearest limit.
  EXPECT_EQ(saturate_u32(std::nanf("")), 0u);
  EXPECT_EQ(saturate_u32(-3.5f), 0u);
  EXPECT_EQ(saturate_u32(3.99f), 3u);
  EXPECT_EQ(saturate_u32(5e9f), UINT32_MAX);
  EXPECT_EQ(saturate_u32(std::numeric_limits<float>::infinity()), UINT32_MAX);
  EXPECT_EQ(saturate_u64(-1.0), 0u);
  EXPECT_EQ(saturate_i64(std::nan("")), 0);
  EXPECT_EQ(saturate_i64(-1e30), INT64_MIN);
  EXPECT_EQ(round_to_u32(2.5f), 3u);
  EXPECT_EQ(round_to_u32(-2.5f), 0u);
  EXPECT_EQ(round_half_away(-2.5f), -3.0f);
  // Adding 0.5 and taking the floor would fail here: in float, 0.49999997 + 0.5 rounds up to 1.0.
  EXPECT_EQ(round_half_away(0.49999997f), 0.0f);
  // Plain unsigned arithmetic would wrap, giving 4294967294 here and 3 for the sum below.
  EXPECT_EQ(saturating_sub(3, 5), 0u);
  EXPECT_EQ(saturating_add(UINT32_MAX - 1, 5), UINT32_MAX);
}

TEST(Numeric, BoxesAreEndExclusiveAndClipped) {
  EXPECT_EQ(PixelBox::clipped(-5, 2, 10, 8, 6, 6), (PixelBox{0, 2, 6, 6}));
  EXPECT_EQ(PixelBox::clipped(-5, 2, 10, 8, 6, 6).width(), 6u);
  EXPECT_TRUE(PixelBox::clipped(7, 7, 9, 9, 6, 6).empty());
  // The right edge 2 lies left of the left edge 4; clipping turns such an inverted box into an
  // empty one.
  EXPECT_TRUE(PixelBox::clipped(4, 4, 2, 9, 6, 6).empty());
}

}  // namespace
}  // namespace velmorin::image
