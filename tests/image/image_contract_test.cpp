// Options, error texts, extensions and the deadline of the recogniser.

#include <gtest/gtest.h>

#include <thread>

#include "engine/image/deadline.h"
#include "engine/image/image_contract.h"
#include "engine/image/numeric.h"

namespace velmorin::image {
namespace {

// Pins down the contract around the recogniser: default limits, exact error texts, accepted file
// extensions, deadline rules and the numeric helpers. Each test builds its own inputs and shares
// no state with the others. The deadline tests turn an options budget into a point on the steady
// clock and then check it, so their outcome depends on when the deadline was taken. Extreme
// budgets, zero and the maximum, keep those checks independent of machine speed.
TEST(ImageImportOptions, Defaults) {
  const ImageImportOptions options = default_image_import_options();
  EXPECT_EQ(options.max_pixels, 72'000'000u);
  EXPECT_EQ(options.brand, "DMC");
  EXPECT_EQ(options.max_side, 30'000u);
  EXPECT_EQ(options.time_budget, std::chrono::seconds(300));
  EXPECT_FALSE(options.shape_signatures);
  EXPECT_FALSE(options.lab_user_grid_cells);
}

TEST(ImageImportError, DisplayTexts) {
  const struct {
    ImageImportError error;
    const char* text;
  } cases[] = {
      {ImageImportError::decode("PNG: bad CRC"), "image decoding failed: PNG: bad CRC"},
      {ImageImportError::io("short read"), "I/O error: short read"},
      {ImageImportError::image_too_large(72'000'001), "image too large: 72000001 px exceeds budget"},
      {ImageImportError::user_grid_too_large(5'000'000, 4'000'000),
       "user grid too large: 5000000 cells exceeds the 4000000-cell cap"},
      {ImageImportError::time_budget(), "parse exceeded time budget"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

// Case is ignored and one leading dot is optional, so ".Jpeg" passes. A second dot, a trailing dot
// or an inner space makes the name fail.
TEST(ImageExtensions, SupportedOnlyWhenExactlyOneOfTheEight) {
  const struct {
    const char* extension;
    bool supported;
  } cases[] = {{"PNG", true}, {".Jpeg", true}, {"tiff", true}, {".tif", true}, {"webp", true}, {"GIF", true},
               {"bmp", true}, {"jpg", true},   {".", false},   {"", false},    {"png.", false}, {"jp g", false},
               {"heic", false}, {"..png", false}, {"\xC3\x9Fmp", false}};
  for (const auto& c : cases) EXPECT_EQ(is_supported_image_extension(c.extension), c.supported) << c.extension;
  EXPECT_EQ(supported_image_extensions_text(), ".png / .jpg / .jpeg / .webp / .gif / .bmp / .tif / .tiff");
}

TEST(ImageDeadline, FromTheOptionsBudget) {
  ImageImportOptions options;
  // An unset budget yields no deadline at all, and checking an absent deadline succeeds.
  options.time_budget.reset();
  EXPECT_FALSE(image_deadline(options));
  EXPECT_TRUE(check_image_deadline(image_deadline(options)));

  options.time_budget = std::chrono::seconds(0);
  const auto now = image_deadline(options);
  // Must stop here on failure: an absent deadline passes the check, which would leave no error to
  // read below.
  ASSERT_TRUE(now);
  EXPECT_FALSE(check_image_deadline(now));  // equality counts as passed
  EXPECT_EQ(check_image_deadline(now).error().kind, ImageImportError::Kind::TimeBudget);

  // Adding this budget to the current time would overflow a signed nanosecond count; the result
  // must not wrap into the past.
  options.time_budget = std::chrono::nanoseconds::max();
  EXPECT_TRUE(check_image_deadline(image_deadline(options)));
}

// The recogniser's stages always run under a deadline: without one a call
// gets the default budget.
TEST(RecogniserDeadline, DefaultsToTheDefaultBudget) {
  // Taken before the deadline is built, so the lower bounds below hold without any tolerance.
  const auto before = std::chrono::steady_clock::now();
  const Deadline fallback = Deadline::from(std::nullopt);
  EXPECT_GE(fallback.at(), before + kDefaultTimeBudget);
  EXPECT_TRUE(fallback.check());

  ImageImportOptions unbounded;
  // Unlike image_deadline, which returns nothing for an unset budget, for_options falls back to
  // the default one.
  unbounded.time_budget.reset();
  EXPECT_GE(Deadline::for_options(unbounded).at(), before + kDefaultTimeBudget);

  ImageImportOptions none_left;
  // Zero is a real budget and not the same as unset: it expires at once.
  none_left.time_budget = std::chrono::nanoseconds(0);
  EXPECT_FALSE(Deadline::for_options(none_left).check());
  EXPECT_FALSE(Deadline::passed_already().check());
  EXPECT_EQ(Deadline::passed_already().check().error().to_string(), "parse exceeded time budget");
}

TEST(Numeric, ConversionsSaturateAndRoundHalfAway) {
  // Converting NaN or an out-of-range float to an integer is undefined in C++, so the helpers map
  // NaN to 0 and clamp the rest to the nearest limit.
  EXPECT_EQ(saturate_u32(std::nanf("")), 0u);
  EXPECT_EQ(saturate_u32(-3.5f), 0u);
  EXPECT_EQ(saturate_u32(3.99f), 3u);
  EXPECT_EQ(saturate_u32(5e9f), UINT32_MAX);
  EXPECT_EQ(saturate_u32(std::numeric_limits<float>::infinity()), UINT32_MAX);
  EXPECT_EQ(saturate_u64(-1.0), 0u);
  EXPECT_EQ(saturate_i64(std::nan("")), 0);
  EXPECT_EQ(saturate_i64(-1e30), INT64_MIN);
  EXPECT_EQ(round_to_u32(2.5f), 3u);
  // Rounds to -3 first, then clamps to 0 because the result is unsigned.
  EXPECT_EQ(round_to_u32(-2.5f), 0u);
  EXPECT_EQ(round_half_away(-2.5f), -3.0f);
  // The largest float below one half. Adding 0.5f to it rounds up to 1.0f, so a plain floor(x +
  // 0.5f) would wrongly give 1.
  EXPECT_EQ(round_half_away(0.49999997f), 0.0f);
  // Plain unsigned arithmetic would wrap here to 4294967294, and to 3 in the addition below.
  EXPECT_EQ(saturating_sub(3, 5), 0u);
  EXPECT_EQ(saturating_add(UINT32_MAX - 1, 5), UINT32_MAX);
}

TEST(Numeric, BoxesAreEndExclusiveAndClipped) {
  // The last two arguments are the limits: x runs from -5 to 10 and is cut to 0 to 6, while y
  // keeps 2 and is cut from 8 to 6.
  EXPECT_EQ(PixelBox::clipped(-5, 2, 10, 8, 6, 6), (PixelBox{0, 2, 6, 6}));
  EXPECT_EQ(PixelBox::clipped(-5, 2, 10, 8, 6, 6).width(), 6u);
  EXPECT_TRUE(PixelBox::clipped(7, 7, 9, 9, 6, 6).empty());
  // The right edge, 2, lies left of the left edge, 4; such a box counts as empty and its width
  // must not wrap.
  EXPECT_TRUE(PixelBox::clipped(4, 4, 2, 9, 6, 6).empty());
}

}  // namespace
}  // namespace velmorin::image
