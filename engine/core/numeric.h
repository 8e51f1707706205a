#pragma once
// Float-to-integer conversions that saturate instead of overflowing, for
// the pixel and page coordinate arithmetic of both importers, and the IEEE
// total order of floats, which keeps sorts of them the same on every run.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace velmorin {

// floor/round results as a 32-bit integer: saturated, a non-number gives 0.
// Inline: it runs once or twice per glyph in every lattice pass.
inline std::int32_t saturate_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

// std::floor(value) as an integer for a value of magnitude below 2^62,
// without the library call: truncation is exact there, and a negative value
// with a fraction steps down by one.
inline std::int64_t floor_below_2_62(double value) {
  const auto truncated = static_cast<std::int64_t>(value);
  return static_cast<double>(truncated) > value ? truncated - 1 : truncated;
}

// saturate_i32(std::floor(value)) of a float (the lattice cell rule's
// floor), cheaper than the library's.
inline std::int32_t floor_i32(float value) {
  if (!(value > -2147483648.0f && value < 2147483648.0f)) return saturate_i32(value);  // also a non-number
  // Inside the range the truncation fits 32 bits and converts back to the
  // float exactly (at 2^24 and beyond every float is a whole number), so the
  // comparison in floats finds a negative fraction.
  const auto truncated = static_cast<std::int32_t>(value);
  return static_cast<float>(truncated) > value ? truncated - 1 : truncated;
}

// saturate_i32(std::round(value)) of a float (halves away from zero),
// cheaper than the library's: the fraction left by truncation is exact.
inline std::int32_t round_i32(float value) {
  if (!(value > -2147483648.0f && value < 2147483648.0f)) return saturate_i32(std::round(value));
  const auto truncated = static_cast<std::int64_t>(value);
  const float fraction = value - static_cast<float>(truncated);
  const std::int64_t rounded = fraction >= 0.5f ? truncated + 1 : (fraction <= -0.5f ? truncated - 1 : truncated);
  return static_cast<std::int32_t>(rounded);  // within 32 bits: the float was at most 2^31 - 128
}

// A float's place in IEEE 754 totalOrder as an integer: one integer per bit
// pattern, ordered as the floats are.
inline std::int32_t total_order_key(float f) {
  auto bits = std::bit_cast<std::int32_t>(f);
  // Negative values: flip the magnitude bits so that larger magnitudes sort lower.
  if (bits < 0) bits ^= 0x7FFFFFFF;
  return bits;
}

// The float whose total_order_key is `key`: the flip undoes itself.
inline float from_total_order_key(std::int32_t key) { return std::bit_cast<float>(key < 0 ? key ^ 0x7FFFFFFF : key); }

// Strict weak order on floats by IEEE 754 totalOrder (-NaN < -inf < ... < -0
// < +0 < ... < +inf < +NaN). Inline, so that the sorts that take it compare
// without a call.
inline bool total_order_less(float a, float b) { return total_order_key(a) < total_order_key(b); }

}  // namespace velmorin
