#pragma once
// Small number and glyph-class helpers shared by the lattice fitters.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "engine/core/colour.h"
#include "engine/core/text.h"
#include "engine/core/trace.h"
#include "engine/pdf/content/content_records.h"
#include "engine/pdf/legend/legend_text.h"  // total_order_less

namespace velmorin::pdf {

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

// round(31 x c) of a channel limited to 0..1 (a non-number gives 0).
inline std::uint32_t colour_level(float channel) { return channel_round(channel, 31.0f); }

// Whether two cell pitches agree within 8% of the larger magnitude (a
// non-number gives way to the other value; both 0 agree).
bool pitches_agree(float a, float b);

// Sorts ascending in the IEEE total order of floats (deterministic with
// non-numbers and signed zeros).
void sort_total_order(std::vector<float>& values);

// A sorted list merged: a value is kept when it is the first or differs from
// the last one kept by more than `tolerance`.
std::vector<float> merge_sorted(const std::vector<float>& sorted, float tolerance);

// Counts distinct code points: those of the Basic Multilingual Plane are
// ticked off in a table, the rare others kept in a set.
class CodePointCount {
 public:
  void add(std::uint32_t code_point) {
    // Symbols come in runs: a repeat of the last one added is in the count.
    if (m_have_last && code_point == m_last) return;
    m_have_last = true;
    m_last = code_point;
    if (code_point >= kTableSize) {
      m_beyond.insert(code_point);
      return;
    }
    m_in_table += !m_seen[code_point];
    m_seen[code_point] = true;
  }
  std::size_t size() const { return m_in_table + m_beyond.size(); }

 private:
  static constexpr std::uint32_t kTableSize = 0x10000;
  std::vector<bool> m_seen = std::vector<bool>(kTableSize, false);
  std::size_t m_in_table = 0;
  std::set<std::uint32_t> m_beyond;
  bool m_have_last = false;
  std::uint32_t m_last = 0;
};

// Neither U+0000 nor a space.
inline bool is_symbol_glyph(const PageGlyph& glyph) { return glyph.code_point != 0 && glyph.code_point != U' '; }
// An ASCII digit or one of ' , - . | and the middle dot.
inline bool is_label_glyph(const PageGlyph& glyph) {
  const char32_t c = glyph.code_point;
  return (c >= U'0' && c <= U'9') || c == U'\'' || c == U',' || c == U'-' || c == U'.' || c == U'|' || c == 0xB7;
}
// White space as is_unicode_white_space has it; printable ASCII, which most
// chart symbols are, is answered without the call. Inline: lattice passes
// ask it once per glyph.
inline bool is_white_space_code_point(std::uint32_t code_point) {
  if (code_point > 0x20 && code_point < 0x7F) return false;
  return is_unicode_white_space(code_point);
}
// Not a label glyph and not white space.
inline bool is_symbol_candidate(const PageGlyph& glyph) {
  return !is_label_glyph(glyph) && !is_white_space_code_point(static_cast<std::uint32_t>(glyph.code_point));
}

// |y0 - y1| < 0.01, |x0 - x1| < 0.01.
bool is_horizontal(const LineSegment& segment);
bool is_vertical(const LineSegment& segment);

}  // namespace velmorin::pdf
