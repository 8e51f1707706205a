/*
 * Turns a frame's corner, origin and pitch into absolute line positions, shifts a frame from crop
 * to image coordinates, and tests a pixel against the paper colour.
 */
#include "engine/image/grid/grid_frame.h"

#include <cmath>

#include "engine/image/base/numeric.h"

namespace velmorin::image {

float GridFrame::vertical_line(std::uint32_t i) const {
  return static_cast<float>(x) + origin_x + static_cast<float>(i) * pitch_x;
}

float GridFrame::horizontal_line(std::uint32_t j) const {
  return static_cast<float>(y) + origin_y + static_cast<float>(j) * pitch_y;
}

// Moving the corner alone shifts every line, since the lines are computed from it; the sum
// saturates rather than wrapping.
GridFrame GridFrame::moved_from_crop(std::uint32_t crop_x, std::uint32_t crop_y) const {
  GridFrame moved = *this;
  moved.x = saturating_add(x, crop_x);
  moved.y = saturating_add(y, crop_y);
  return moved;
}

bool InkReference::is_ink(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
  const float dr = static_cast<float>(r) - paper_r;
  const float dg = static_cast<float>(g) - paper_g;
  const float db = static_cast<float>(b) - paper_b;
  return std::sqrt(dr * dr + dg * dg + db * db) > ink_distance;
}

}  // namespace velmorin::image
