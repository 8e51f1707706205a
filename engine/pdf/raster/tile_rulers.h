#pragma once
// The ruler numbers printed beside a chart tile: the printed numbers found
// among a page's text glyphs, upright or turned on their side, and the
// straight line of numbers whose positions grow linearly with their values.

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/pdf/content/content_records.h"

namespace velmorin::pdf {

// One printed number and the page position of its centre.
struct RulerNumeral {
  float value = 0;
  float x = 0;
  float y = 0;
  bool operator==(const RulerNumeral&) const = default;
};

// position = pitch * value + offset along the ruler; max_residual is the
// largest distance of a numeral of the line from its fitted position.
struct RulerFit {
  float pitch = 0;
  float offset = 0;
  float max_residual = 0;
};

// The numbers of 1 to 4 digits among the glyphs: horizontal runs first, then
// runs printed on their side (read bottom to top when `upward`, else top to
// bottom), then lone digits.
std::vector<RulerNumeral> collect_ruler_numerals(const PageGlyphList& glyphs, bool upward);

// The ruler among the numerals that share a coordinate: y for `axis` 1 (a
// row of numbers, the column ruler, fitted against x), x for `axis` 0 (the
// row ruler, fitted against y). Nothing when no line of at least four
// distinct numbers fits within a point, or lines disagree on the pitch.
std::optional<RulerFit> fit_ruler(const std::vector<RulerNumeral>& numerals, int axis);

}  // namespace velmorin::pdf
