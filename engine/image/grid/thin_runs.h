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

#include "engine/image/base/deadline.h"

namespace velmorin::image::detail {

// Whether two bytes differ by 16 or more: the larger less the smaller, in
// the form the compiler turns into a few byte-wide vector operations
// (std::max and std::min of bytes go through int and take three times as
// many).
inline bool bytes_far_apart(std::uint8_t p, std::uint8_t q) {
  const std::uint8_t hi = p > q ? p : q, lo = p > q ? q : p;
  return static_cast<std::uint8_t>(hi - lo) > 15;
}

// `bit` when `set`, else 0, as a mask rather than a choice.
inline std::uint8_t bit_if(bool set, std::uint8_t bit) {
  return static_cast<std::uint8_t>(-static_cast<std::uint8_t>(set) & bit);
}

struct ThinRunCounts {
  std::vector<std::uint32_t> rows;  // pixels on thin horizontal lines, per row
  std::vector<std::uint32_t> cols;  // pixels on thin vertical lines, per column
};

// The counts of count_thin_runs_by_rows split into bands: the row counts at
// the column edges `x_edges`, the column counts at the row edges `y_edges`
// (each ascending from 0 to the width or the height). rows[b * height + y]
// counts row y's pixels in columns x_edges[b] .. x_edges[b + 1] - 1, and
// cols[b * width + x] column x's in rows y_edges[b] .. y_edges[b + 1] - 1.
struct BandedThinRunCounts {
  std::vector<std::uint32_t> x_edges;
  std::vector<std::uint32_t> y_edges;
  std::vector<std::uint32_t> rows;
  std::vector<std::uint32_t> cols;
};

// The counts over rows whose comparison bits `row_bits(y, right, down)`
// writes into two rows of `width` bytes, every byte of them: bit k-1 of
// right[x] for pixel (x, y) against (x + k, y), of down[x] against
// (x, y + k), set where that pixel differs or lies beyond the border, the
// other bits clear.
//
// A pixel's left steps are the right comparisons of the pixels before it,
// its up steps the down comparisons of the four rows above it, kept in a
// ring of rows. The first step of a direction is its lowest set bit
// b = 2^(step-1), so two steps add up to at most 5 exactly when the product
// of their bits lies in 1..8.
template <class RowBits>
Result<BandedThinRunCounts, ImageImportError> count_thin_runs_in_bands(std::uint32_t width, std::uint32_t height,
                                                                       std::vector<std::uint32_t> x_edges,
                                                                       std::vector<std::uint32_t> y_edges,
                                                                       RowBits&& row_bits, const Deadline& deadline) {
  BandedThinRunCounts counts;
  const std::size_t x_bands = x_edges.size() - 1, y_bands = y_edges.size() - 1;
  counts.rows.assign(x_bands * height, 0);
  counts.cols.assign(y_bands * width, 0);
  const std::size_t w = width;
  constexpr std::uint8_t kAll = 0x0F;
  // across[4 + x]: pixel x against the pixels right of it; the four entries
  // before the row stand for the border on its left.
  std::vector<std::uint8_t> across(w + 4, kAll);
  // below[(y % 5) * w + x]: pixel (x, y) against the pixels under it.
  std::vector<std::uint8_t> below(5 * w);
  std::size_t y_band = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    while (y >= y_edges[y_band + 1]) ++y_band;
    std::uint32_t* on_cols = counts.cols.data() + y_band * w;
    std::uint8_t* a = across.data() + 4;
    std::uint8_t* d = below.data() + (y % 5) * w;
    row_bits(y, a, d);
    std::uint8_t up_border = 0;
    const std::uint8_t* above[4];
    for (std::size_t k = 1; k <= 4; ++k) {
      if (y < k) {
        up_border |= static_cast<std::uint8_t>(1u << (k - 1));
        above[k - 1] = d;  // any row: its bits are covered by the border's
      } else {
        above[k - 1] = below.data() + ((y - k) % 5) * w;
      }
    }
    const std::uint8_t *up1 = above[0], *up2 = above[1], *up3 = above[2], *up4 = above[3];
    const std::uint8_t *left1 = a - 1, *left2 = a - 2, *left3 = a - 3, *left4 = a - 4;
    for (std::size_t band = 0; band < x_bands; ++band) {
      std::uint32_t on_rows = 0;
      for (std::size_t x = x_edges[band], end = x_edges[band + 1]; x < end; ++x) {
        const auto left = static_cast<std::uint8_t>((left1[x] & 1) | (left2[x] & 2) | (left3[x] & 4) | (left4[x] & 8));
        const std::uint8_t right = a[x];
        const auto up =
            static_cast<std::uint8_t>(up_border | (up1[x] & 1) | (up2[x] & 2) | (up3[x] & 4) | (up4[x] & 8));
        const std::uint8_t down = d[x];
        // In bytes throughout, so that many pixels go at once.
        const auto lowest = [](std::uint8_t v) { return static_cast<std::uint8_t>(v & -v); };
        const auto thin = [](std::uint8_t b1, std::uint8_t b2) {
          return static_cast<std::uint8_t>(b1 * b2 - 1) < 8 ? 1u : 0u;
        };
        on_cols[x] += thin(lowest(left), lowest(right));
        on_rows += thin(lowest(up), lowest(down));
      }
      counts.rows[band * height + y] = on_rows;
    }
  }
  counts.x_edges = std::move(x_edges);
  counts.y_edges = std::move(y_edges);
  return counts;
}

// The counts in one band each way.
template <class RowBits>
Result<ThinRunCounts, ImageImportError> count_thin_runs_by_rows(std::uint32_t width, std::uint32_t height,
                                                                RowBits&& row_bits, const Deadline& deadline) {
  auto banded = count_thin_runs_in_bands(width, height, {0, width}, {0, height}, row_bits, deadline);
  if (!banded) return fail(std::move(banded).error());
  return ThinRunCounts{std::move(banded->rows), std::move(banded->cols)};
}

// The comparison bits of count_thin_runs_by_rows from `differs(i, j)`,
// which compares the pixels with linear indices i and j; it must not depend
// on their order (each pair is compared once, for both of its pixels): each
// row's comparisons with the pixels 1..4 to its right and 1..4 below it are
// made once.
template <class Differs>
auto row_bits_of(std::uint32_t width, std::uint32_t height, Differs differs) {
  return [width, height, differs](std::uint32_t y, std::uint8_t* a, std::uint8_t* d) {
    // Locals of their own, as in count_thin_colour_runs: a store through a
    // byte pointer could change the closure's copies for all the compiler
    // knows.
    const std::size_t w = width, h = height;
    const Differs differ = differs;
    const std::size_t row = static_cast<std::size_t>(y) * w;
    // Written without branches so that the compiler can run it over many
    // pixels at once: the pixels with all four neighbours to their right (or
    // below) in one pass, the others step by step, their first step's bits
    // written and the others' added.
    const std::size_t all_four = w > 4 ? w - 4 : 0;
    for (std::size_t x = 0; x < all_four; ++x) {
      const std::size_t i = row + x;
      a[x] = static_cast<std::uint8_t>(bit_if(differ(i, i + 1), 1) | bit_if(differ(i, i + 2), 2) |
                                       bit_if(differ(i, i + 3), 4) | bit_if(differ(i, i + 4), 8));
    }
    std::fill(a + all_four, a + w, std::uint8_t{0});
    for (std::size_t k = 1; k <= 4; ++k) {
      const auto bit = static_cast<std::uint8_t>(1u << (k - 1));
      const std::size_t inner = w > k ? w - k : 0;
      for (std::size_t x = all_four; x < inner; ++x) a[x] |= bit_if(differ(row + x, row + x + k), bit);
      for (std::size_t x = inner; x < w; ++x) a[x] |= bit;
    }
    if (std::size_t{y} + 4 < h) {
      for (std::size_t x = 0; x < w; ++x) {
        const std::size_t i = row + x;
        d[x] = static_cast<std::uint8_t>(bit_if(differ(i, i + w), 1) | bit_if(differ(i, i + 2 * w), 2) |
                                         bit_if(differ(i, i + 3 * w), 4) | bit_if(differ(i, i + 4 * w), 8));
      }
      return;
    }
    std::fill(d, d + w, std::uint8_t{0});
    for (std::size_t k = 1; k <= 4; ++k) {
      const auto bit = static_cast<std::uint8_t>(1u << (k - 1));
      if (std::size_t{y} + k < h) {
        for (std::size_t x = 0; x < w; ++x) d[x] |= bit_if(differ(row + x, row + x + k * w), bit);
      } else {
        for (std::size_t x = 0; x < w; ++x) d[x] |= bit;
      }
    }
  };
}

// The counts by `differs` (as row_bits_of takes it).
template <class Differs>
Result<ThinRunCounts, ImageImportError> count_thin_runs(std::uint32_t width, std::uint32_t height, Differs differs,
                                                        const Deadline& deadline) {
  return count_thin_runs_by_rows(width, height, row_bits_of(width, height, differs), deadline);
}

// Which counts of a picture's thin runs a caller reads: the comparisons only
// the other counts need are not made, and those counts come out 0.
enum class ThinRunAxes : std::uint8_t { Both, RowsOnly, ColsOnly };

// The counts of an 8-bit RGB picture whose row y (width·3 bytes, red first)
// `row_at(y)` gives, valid until the call for row y + 5, pixels differing
// where any channel differs by 16 or more; `axes` says which counts are
// wanted. Each channel is compared on its own over the row's bytes, which
// run many at once, and a pixel's bits are those of its three channels
// together.
template <class RowAt>
Result<ThinRunCounts, ImageImportError> count_thin_colour_runs_of_rows(std::uint32_t width, std::uint32_t height,
                                                                       RowAt&& row_at, ThinRunAxes axes,
                                                                       const Deadline& deadline) {
  std::vector<std::uint8_t> right_bytes(3 * std::size_t{width}), down_bytes(3 * std::size_t{width});
  const bool want_cols = axes != ThinRunAxes::RowsOnly, want_rows = axes != ThinRunAxes::ColsOnly;
  const auto row_bits = [&](std::uint32_t y, std::uint8_t* a, std::uint8_t* d) {
    // Sizes and pointers in locals of their own: a store through a byte
    // pointer could change anything else for all the compiler knows, which
    // keeps it from running the loops over many bytes at once.
    const std::size_t w = width, bytes = 3 * w;
    const std::uint8_t* row = row_at(y);
    std::uint8_t* right = right_bytes.data();
    std::uint8_t* down = down_bytes.data();
    // Each byte's bits against the same channel of the pixels to its right
    // (or below) are written over the row's bytes; byte j then takes the
    // bits of bytes j + 1 and j + 2 (read before they change, the loop
    // running forwards), over the whole row at once, so that each pixel's
    // first byte holds its three channels' bits.
    if (want_cols) {
      // The bytes with all four neighbours to their right in one pass; the
      // last four pixels' bytes step by step, the border's bits after.
      const std::size_t all_four = w > 4 ? 3 * (w - 4) : 0;
      for (std::size_t j = 0; j < all_four; ++j) {
        const std::uint8_t p = row[j];
        right[j] = static_cast<std::uint8_t>(bit_if(bytes_far_apart(p, row[j + 3]), 1) |
                                             bit_if(bytes_far_apart(p, row[j + 6]), 2) |
                                             bit_if(bytes_far_apart(p, row[j + 9]), 4) |
                                             bit_if(bytes_far_apart(p, row[j + 12]), 8));
      }
      std::fill(right + all_four, right + bytes, std::uint8_t{0});
      for (std::size_t k = 1; k <= 4; ++k) {
        const auto bit = static_cast<std::uint8_t>(1u << (k - 1));
        const std::size_t inner = w > k ? 3 * (w - k) : 0;
        const std::uint8_t* beside = row + 3 * k;
        for (std::size_t j = all_four; j < inner; ++j) right[j] |= bit_if(bytes_far_apart(row[j], beside[j]), bit);
      }
      for (std::size_t j = 0; j + 2 < bytes; ++j) {
        right[j] = static_cast<std::uint8_t>(right[j] | right[j + 1] | right[j + 2]);
      }
      for (std::size_t x = 0; x < w; ++x) a[x] = right[3 * x];
      // The last k pixels have no pixel k to their right: the border's bit.
      for (std::size_t k = 1; k <= 4; ++k) {
        for (std::size_t x = w > k ? w - k : 0; x < w; ++x) a[x] |= static_cast<std::uint8_t>(1u << (k - 1));
      }
    } else {
      std::fill(a, a + w, std::uint8_t{0});
    }
    if (want_rows && std::size_t{y} + 4 < height) {
      // All four rows below within the picture: one pass.
      const std::uint8_t *under1 = row_at(y + 1), *under2 = row_at(y + 2), *under3 = row_at(y + 3),
                         *under4 = row_at(y + 4);
      for (std::size_t j = 0; j < bytes; ++j) {
        const std::uint8_t p = row[j];
        down[j] = static_cast<std::uint8_t>(bit_if(bytes_far_apart(p, under1[j]), 1) |
                                            bit_if(bytes_far_apart(p, under2[j]), 2) |
                                            bit_if(bytes_far_apart(p, under3[j]), 4) |
                                            bit_if(bytes_far_apart(p, under4[j]), 8));
      }
      for (std::size_t j = 0; j + 2 < bytes; ++j) {
        down[j] = static_cast<std::uint8_t>(down[j] | down[j + 1] | down[j + 2]);
      }
      for (std::size_t x = 0; x < w; ++x) d[x] = down[3 * x];
    } else if (want_rows) {
      // Rows under the picture's last are the border's.
      std::uint8_t down_border = 0;
      for (std::size_t k = 1; k <= 4; ++k) {
        const auto bit = static_cast<std::uint8_t>(1u << (k - 1));
        if (std::size_t{y} + k >= height) {
          if (k == 1) std::fill(down, down + bytes, std::uint8_t{0});
          down_border |= bit;
          continue;
        }
        const std::uint8_t* under = row_at(y + static_cast<std::uint32_t>(k));
        if (k == 1) {
          for (std::size_t j = 0; j < bytes; ++j) down[j] = bit_if(bytes_far_apart(row[j], under[j]), bit);
        } else {
          for (std::size_t j = 0; j < bytes; ++j) down[j] |= bit_if(bytes_far_apart(row[j], under[j]), bit);
        }
      }
      for (std::size_t j = 0; j + 2 < bytes; ++j) {
        down[j] = static_cast<std::uint8_t>(down[j] | down[j + 1] | down[j + 2]);
      }
      for (std::size_t x = 0; x < w; ++x) d[x] = static_cast<std::uint8_t>(down[3 * x] | down_border);
    } else {
      std::fill(d, d + w, std::uint8_t{0});
    }
  };
  return count_thin_runs_by_rows(width, height, row_bits, deadline);
}

// The counts of an 8-bit RGB picture (width·height·3 bytes, rows packed)
// whose pixels differ where any channel differs by 16 or more.
inline Result<ThinRunCounts, ImageImportError> count_thin_colour_runs(const std::uint8_t* rgb, std::uint32_t width,
                                                                      std::uint32_t height,
                                                                      const Deadline& deadline) {
  const std::size_t bytes = 3 * std::size_t{width};
  return count_thin_colour_runs_of_rows(
      width, height, [rgb, bytes](std::uint32_t y) { return rgb + static_cast<std::size_t>(y) * bytes; },
      ThinRunAxes::Both, deadline);
}

// The thin-line counts of the area (x, y, w, h) of an 8-bit RGB picture
// `picture_width` pixels wide, sampled every `stride`-th row and column of
// the area (from its first): the column counts (vertical lines) of its
// sampled rows packed into a picture of their own, which keeps the lines
// whole and their edges across, and the row counts of its sampled columns
// packed likewise. Counts are of sampled pixels. The rows are read in place,
// the sampled columns' pixels gathered row by row. A stride of 0 is taken
// as 1. Runs on the baseline's vectors; count_sampled_thin_colour_runs on
// the widest the processor has.
inline Result<ThinRunCounts, ImageImportError> count_sampled_thin_colour_runs_plain(
    const std::uint8_t* rgb, std::uint32_t picture_width, std::uint32_t x, std::uint32_t y, std::uint32_t w,
    std::uint32_t h, std::uint32_t stride, const Deadline& deadline) {
  stride = std::max<std::uint32_t>(stride, 1);
  const std::size_t line = std::size_t{picture_width} * 3;
  const std::uint8_t* origin = rgb + std::size_t{y} * line + std::size_t{x} * 3;
  auto across = count_thin_colour_runs_of_rows(
      w, (h + stride - 1) / stride,
      [origin, line, stride](std::uint32_t j) { return origin + std::size_t{j} * stride * line; },
      ThinRunAxes::ColsOnly, deadline);
  if (!across) return fail(std::move(across).error());
  // A row's comparisons read the four rows below it too: five gathered rows
  // are kept in a ring, each gathered once.
  const std::uint32_t sampled_w = (w + stride - 1) / stride;
  const std::size_t sampled_bytes = std::size_t{sampled_w} * 3;
  std::vector<std::uint8_t> ring(5 * sampled_bytes);
  std::uint32_t held[5] = {};
  bool filled[5] = {};
  const auto gathered = [&](std::uint32_t j) -> const std::uint8_t* {
    const std::uint32_t at = j % 5;
    std::uint8_t* slot = ring.data() + at * sampled_bytes;
    if (!filled[at] || held[at] != j) {
      const std::uint8_t* from = origin + std::size_t{j} * line;
      for (std::size_t i = 0; i < sampled_w; ++i) {
        const std::uint8_t* p = from + i * stride * 3;
        slot[3 * i] = p[0];
        slot[3 * i + 1] = p[1];
        slot[3 * i + 2] = p[2];
      }
      held[at] = j;
      filled[at] = true;
    }
    return slot;
  };
  auto down = count_thin_colour_runs_of_rows(sampled_w, h, gathered, ThinRunAxes::RowsOnly, deadline);
  if (!down) return fail(std::move(down).error());
  return ThinRunCounts{std::move(down->rows), std::move(across->cols)};
}

// The vector instructions a whole-picture thin-run count runs on: those of
// the x86-64 baseline (SSE2), or AVX2's registers of twice the width where
// the processor has them. Both give the same counts: the loops compare
// bytes and add integers.
enum class ThinRunVectors : std::uint8_t { Baseline, Avx2 };

// Avx2 when this processor runs it (on x86-64), else Baseline.
ThinRunVectors widest_thin_run_vectors();

// count_thin_colour_runs on `vectors` (Avx2 only where
// widest_thin_run_vectors() gives it; Baseline otherwise).
Result<ThinRunCounts, ImageImportError> count_thin_colour_runs_on(ThinRunVectors vectors, const std::uint8_t* rgb,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  const Deadline& deadline);

// count_sampled_thin_colour_runs_plain on `vectors` (as above).
Result<ThinRunCounts, ImageImportError> count_sampled_thin_colour_runs_on(
    ThinRunVectors vectors, const std::uint8_t* rgb, std::uint32_t picture_width, std::uint32_t x, std::uint32_t y,
    std::uint32_t w, std::uint32_t h, std::uint32_t stride, const Deadline& deadline);

// count_sampled_thin_colour_runs_plain on the widest vectors this processor has.
inline Result<ThinRunCounts, ImageImportError> count_sampled_thin_colour_runs(
    const std::uint8_t* rgb, std::uint32_t picture_width, std::uint32_t x, std::uint32_t y, std::uint32_t w,
    std::uint32_t h, std::uint32_t stride, const Deadline& deadline) {
  return count_sampled_thin_colour_runs_on(widest_thin_run_vectors(), rgb, picture_width, x, y, w, h, stride,
                                           deadline);
}

// The thin-run counts of a grey picture (width·height bytes, rows packed)
// split into bands at `x_edges` and `y_edges` (as count_thin_runs_in_bands
// takes them), pixels differing by 16 or more, on `vectors` (as above).
Result<BandedThinRunCounts, ImageImportError> count_grey_thin_runs_in_bands_on(
    ThinRunVectors vectors, const std::uint8_t* grey, std::uint32_t width, std::uint32_t height,
    std::vector<std::uint32_t> x_edges, std::vector<std::uint32_t> y_edges, const Deadline& deadline);

}  // namespace velmorin::image::detail
