/*
 * Checks the range before each cast, since converting NaN or an out-of-range double to an integer
 * is undefined, and clamps box corners while still signed, before narrowing them.
 */
#include "engine/image/base/numeric.h"

#include <algorithm>
#include <limits>

namespace velmorin::image {

std::uint32_t saturate_u32(double value) {
  if (!(value > 0.0)) return 0;  // also NaN
  if (value >= 4294967296.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

std::uint32_t saturate_u32(float value) { return saturate_u32(static_cast<double>(value)); }

std::uint64_t saturate_u64(double value) {
  if (!(value > 0.0)) return 0;
  // The maximum, 2^64 - 1, has no exact double, so the test is against 2^64 itself.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::int64_t saturate_i64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  // -2^63 is exact as a double and fits, so only values below it saturate.
  if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

PixelBox PixelBox::clipped(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                           std::uint32_t width, std::uint32_t height) {
  const auto clamp = [](std::int64_t v, std::uint32_t hi) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, hi));
  };
  PixelBox box{clamp(x0, width), clamp(y0, height), clamp(x1, width), clamp(y1, height)};
  // Reversed corners collapse to an empty box: x0 = 8, x1 = 3 becomes [8, 8).
  if (box.x1 < box.x0) box.x1 = box.x0;
  if (box.y1 < box.y0) box.y1 = box.y0;
  return box;
}

}  // namespace velmorin::image
