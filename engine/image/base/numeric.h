#pragma once
// The recogniser's numeric helpers: float-to-integer conversions that
// saturate (negative values and NaN give 0, values beyond the type's range its
// maximum), rounding half away from zero, and end-exclusive pixel boxes
// clipped to an image.

#include <cmath>
#include <cstdint>

namespace velmorin::image {

// Truncates toward zero, saturating; NaN and negative values give 0.
std::uint32_t saturate_u32(float value);
std::uint32_t saturate_u32(double value);
std::uint64_t saturate_u64(double value);
// Truncates toward zero, saturating at both ends; NaN gives 0.
std::int64_t saturate_i64(double value);

// Rounds half away from zero.
inline float round_half_away(float value) { return std::round(value); }
inline double round_half_away(double value) { return std::round(value); }

// Rounded half away from zero, then saturated.
inline std::uint32_t round_to_u32(float value) { return saturate_u32(std::round(value)); }
inline std::uint32_t round_to_u32(double value) { return saturate_u32(std::round(value)); }
inline std::int64_t round_to_i64(double value) { return saturate_i64(std::round(value)); }

// u32 subtraction that stops at 0.
inline std::uint32_t saturating_sub(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }
// u32 addition that stops at the type's maximum.
inline std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  return a > UINT32_MAX - b ? UINT32_MAX : a + b;
}

// A pixel rectangle [x0, x1) × [y0, y1), end-exclusive.
struct PixelBox {
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t x1 = 0;
  std::uint32_t y1 = 0;

  std::uint32_t width() const { return x1 > x0 ? x1 - x0 : 0; }
  std::uint32_t height() const { return y1 > y0 ? y1 - y0 : 0; }
  bool empty() const { return width() == 0 || height() == 0; }
  bool operator==(const PixelBox&) const = default;

  // The box [x0, x1) × [y0, y1) in signed coordinates, clipped to a width ×
  // height image; a box wholly outside is empty.
  static PixelBox clipped(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                          std::uint32_t width, std::uint32_t height);
};

}  // namespace velmorin::image
