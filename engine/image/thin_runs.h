#pragma once
// Thin-run counting shared by the grey thin-rule profiles and the colour
// (chroma) rules: for every pixel, the steps (1..4, 0 for none) to the first
// neighbour that differs from it in each of the four directions, the image
// border counting as a difference. A pixel lies on a thin vertical line when
// its left and right steps are both set and left + right <= 5 (a run of at
// most 4 px), on a thin horizontal line likewise with up and down.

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

// Each pixel pair is compared once, for both of its pixels, so the
// comparison must not depend on their order. Each row's comparisons with the pixels 1..4 to its right and 1..4 below it
// are made once, as one bit per distance (bit k-1 for distance k, set beyond
// the border); a pixel's left steps are the right comparisons of the pixels
// before it, its up steps the down comparisons of the four rows above it,
// kept in a ring of rows. The first step of a direction is its lowest set
// bit b = 2^(step-1), so two steps add up to at most 5 exactly when the
// product of their bits lies in 1..8.
//
// `mark(out, first, offset, n, bit)` sets `bit` in out[x] for x in [0, n)
// where pixel first + x differs from pixel first + x + offset.
template <class Mark>
Result<ThinRunCounts, ImageImportError> count_thin_runs_marked(std::uint32_t width, std::uint32_t height, Mark mark,
                                                               const Deadline& deadline) {
  ThinRunCounts counts;
  counts.rows.assign(height, 0);
  counts.cols.assign(width, 0);
  const std::size_t w = width;
  constexpr std::uint8_t kAll = 0x0F;
  // across[4 + x]: pixel x against the pixels right of it; the four entries
  // before the row stand for the border on its left.
  std::vector<std::uint8_t> across(w + 4, kAll);
  // below[(y % 5) * w + x]: pixel (x, y) against the pixels under it.
  std::vector<std::uint8_t> below(5 * w);
  std::uint32_t* on_cols = counts.cols.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    const std::size_t row = static_cast<std::size_t>(y) * w;
    std::uint8_t* a = across.data() + 4;
    std::uint8_t* d = below.data() + (y % 5) * w;
    std::fill(a, a + w, 0);
    std::fill(d, d + w, 0);
    std::uint8_t up_border = 0;
    const std::uint8_t* above[4];
    for (std::size_t k = 1; k <= 4; ++k) {
      const auto bit = static_cast<std::uint8_t>(1u << (k - 1));
      const std::size_t inner = w > k ? w - k : 0;
      mark(a, row, k, inner, bit);
      for (std::size_t x = inner; x < w; ++x) a[x] |= bit;
      if (std::size_t{y} + k < height) {
        mark(d, row, k * w, w, bit);
      } else {
        for (std::size_t x = 0; x < w; ++x) d[x] |= bit;
      }
      if (y < k) {
        up_border |= bit;
        above[k - 1] = d;  // any row: its bits are covered by the border's
      } else {
        above[k - 1] = below.data() + ((y - k) % 5) * w;
      }
    }
    const std::uint8_t *up1 = above[0], *up2 = above[1], *up3 = above[2], *up4 = above[3];
    const std::uint8_t *left1 = a - 1, *left2 = a - 2, *left3 = a - 3, *left4 = a - 4;
    std::uint32_t on_rows = 0;
    for (std::size_t x = 0; x < w; ++x) {
      const auto left = static_cast<std::uint8_t>((left1[x] & 1) | (left2[x] & 2) | (left3[x] & 4) | (left4[x] & 8));
      const std::uint8_t right = a[x];
      const auto up = static_cast<std::uint8_t>(up_border | (up1[x] & 1) | (up2[x] & 2) | (up3[x] & 4) | (up4[x] & 8));
      const std::uint8_t down = d[x];
      // In bytes throughout, so that many pixels go at once.
      const auto lowest = [](std::uint8_t v) { return static_cast<std::uint8_t>(v & -v); };
      const auto thin = [](std::uint8_t b1, std::uint8_t b2) {
        return static_cast<std::uint8_t>(b1 * b2 - 1) < 8 ? 1u : 0u;
      };
      on_cols[x] += thin(lowest(left), lowest(right));
      on_rows += thin(lowest(up), lowest(down));
    }
    counts.rows[y] = on_rows;
  }
  return counts;
}

// count_thin_runs_marked with `differs(i, j)` comparing the pixels with
// linear indices i and j.
template <class Differs>
Result<ThinRunCounts, ImageImportError> count_thin_runs(std::uint32_t width, std::uint32_t height, Differs differs,
                                                        const Deadline& deadline) {
  const auto mark = [&differs](std::uint8_t* out, std::size_t first, std::size_t offset, std::size_t n,
                               std::uint8_t bit) {
    // Written without branches so that the compiler can run it over many
    // pixels at once.
    for (std::size_t x = 0; x < n; ++x) out[x] |= differs(first + x, first + x + offset) ? bit : 0;
  };
  return count_thin_runs_marked(width, height, mark, deadline);
}

// count_thin_runs on 8-bit RGB pixels (width·height·3 bytes), two pixels
// differing when any channel changes by 16 or more. The channels are
// compared byte by byte over the whole row first, so that many go at once.
inline Result<ThinRunCounts, ImageImportError> count_thin_runs_rgb(const std::uint8_t* pixels, std::uint32_t width,
                                                                   std::uint32_t height, const Deadline& deadline) {
  std::vector<std::uint8_t> far(std::size_t{width} * 3);
  const auto mark = [pixels, &far](std::uint8_t* out, std::size_t first, std::size_t offset, std::size_t n,
                                   std::uint8_t bit) {
    const std::uint8_t* p = pixels + 3 * first;
    const std::uint8_t* q = pixels + 3 * (first + offset);
    std::uint8_t* f = far.data();
    for (std::size_t b = 0; b < 3 * n; ++b) {
      f[b] = static_cast<std::uint8_t>(std::max(p[b], q[b]) - std::min(p[b], q[b])) >= 16 ? 1 : 0;
    }
    for (std::size_t x = 0; x < n; ++x) out[x] |= (f[3 * x] | f[3 * x + 1] | f[3 * x + 2]) != 0 ? bit : 0;
  };
  return count_thin_runs_marked(width, height, mark, deadline);
}

}  // namespace velmorin::image::detail
