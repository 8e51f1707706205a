#pragma once
// Thin-run counting shared by the grey thin-rule profiles and the colour
// (chroma) rules: for every pixel, the steps (1..4, 0 for none) to the first
// neighbour that differs from it in each of the four directions, the image
// border counting as a difference. A pixel lies on a thin vertical line when
// its left and right steps are both set and left + right <= 5 (a run of at
// most 4 px), on a thin horizontal line likewise with up and down.
//
// Row by row, in four byte buffers of one row each; the steps k = 1..4 are
// applied in order over the whole row, so a step once set is never replaced.
// Indices are unsigned; an offset to the left or upwards is given modulo
// 2^64, which lands on the right pixel.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/image/deadline.h"

namespace velmorin::image::detail {

struct ThinRunCounts {
  std::vector<std::uint32_t> rows;  // pixels on thin horizontal lines, per row
  std::vector<std::uint32_t> cols;  // pixels on thin vertical lines, per column
};

// `differs(i, j)` compares the pixels with linear indices i and j.
template <class Differs>
Result<ThinRunCounts, ImageImportError> count_thin_runs(std::uint32_t width, std::uint32_t height, Differs differs,
                                                        const Deadline& deadline) {
  ThinRunCounts counts;
  counts.rows.assign(height, 0);
  counts.cols.assign(width, 0);
  std::vector<std::uint8_t> left(width), right(width), up(width), down(width);
  const std::size_t w = width;
  for (std::uint32_t y = 0; y < height; ++y) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    std::fill(left.begin(), left.end(), 0);
    std::fill(right.begin(), right.end(), 0);
    std::fill(up.begin(), up.end(), 0);
    std::fill(down.begin(), down.end(), 0);
    const std::size_t row = static_cast<std::size_t>(y) * w;
    // Sets steps[x] = k for x in [from, to) where it is still 0 and the pixel
    // differs from the one `offset` away; written without branches so that
    // the compiler can run it over many pixels at once.
    const auto mark = [&](std::vector<std::uint8_t>& steps, std::size_t from, std::size_t to, std::size_t offset,
                          std::uint8_t k) {
      std::uint8_t* s = steps.data();
      for (std::size_t x = from; x < to; ++x) {
        const std::uint8_t hit = differs(row + x, row + x + offset) ? k : 0;
        s[x] = s[x] != 0 ? s[x] : hit;
      }
    };
    // The border counts as a difference.
    const auto border = [](std::vector<std::uint8_t>& steps, std::size_t from, std::size_t to, std::uint8_t k) {
      for (std::size_t x = from; x < to; ++x) {
        if (steps[x] == 0) steps[x] = k;
      }
    };
    for (std::uint8_t k = 1; k <= 4; ++k) {
      const std::size_t inner = w > k ? w - k : 0;
      border(left, 0, std::min<std::size_t>(k, w), k);
      mark(left, std::min<std::size_t>(k, w), w, static_cast<std::size_t>(0) - k, k);
      mark(right, 0, inner, k, k);
      border(right, inner, w, k);
      if (y < k) {
        border(up, 0, w, k);
      } else {
        mark(up, 0, w, static_cast<std::size_t>(0) - k * w, k);
      }
      if (std::size_t{y} + k >= height) {
        border(down, 0, w, k);
      } else {
        mark(down, 0, w, k * w, k);
      }
    }
    std::uint32_t on_rows = 0;
    for (std::size_t x = 0; x < w; ++x) {
      if (left[x] != 0 && right[x] != 0 && left[x] + right[x] <= 5) ++counts.cols[x];
      if (up[x] != 0 && down[x] != 0 && up[x] + down[x] <= 5) ++on_rows;
    }
    counts.rows[y] = on_rows;
  }
  return counts;
}

}  // namespace velmorin::image::detail
