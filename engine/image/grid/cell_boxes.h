#pragma once
// The central half of each cell of a uniform cols × rows lattice over a
// raster, as the chart-shape gate and the inked-cell share read it: the box
// from 0.25 to 0.75 of the cell on each axis (positions in f32, truncated
// and saturated), both ends included, skipped unless it is non-empty and
// inside the raster.

#include <cstdint>

#include "engine/image/base/deadline.h"
#include "engine/image/base/numeric.h"

namespace velmorin::image::detail {

// Calls visit(x0, x1, y0, y1) for every such box, row by row, checking the
// deadline before each row of cells.
template <class Visit>
Result<void, ImageImportError> for_each_central_half(std::uint32_t width, std::uint32_t height, std::uint32_t cols,
                                                     std::uint32_t rows, const Deadline& deadline, Visit visit) {
  const float cw = static_cast<float>(width) / static_cast<float>(cols);
  const float ch = static_cast<float>(height) / static_cast<float>(rows);
  for (std::uint32_t r = 0; r < rows; ++r) {
    if (auto late = deadline.check(); !late) return late;
    const std::uint32_t y0 = saturate_u32(static_cast<float>(r) * ch + 0.25f * ch);
    const std::uint32_t y1 = saturate_u32(static_cast<float>(r) * ch + 0.75f * ch);
    if (!(y0 < y1 && y1 < height)) continue;
    for (std::uint32_t c = 0; c < cols; ++c) {
      const std::uint32_t x0 = saturate_u32(static_cast<float>(c) * cw + 0.25f * cw);
      const std::uint32_t x1 = saturate_u32(static_cast<float>(c) * cw + 0.75f * cw);
      if (!(x0 < x1 && x1 < width)) continue;
      visit(x0, x1, y0, y1);
    }
  }
  return {};
}

}  // namespace velmorin::image::detail
