// Thin-run counts (grey and colour, the colour ones also channel by channel) checked against a direct walk of each
// pixel's four directions, on pictures small enough to reach the borders from everywhere
// and on random ones with runs of every length.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/image/grid/thin_runs.h"

namespace velmorin::image {
namespace {

// Steps (1..4, 0 for none) from (x, y) to the first pixel that differs in
// direction (dx, dy), the border counting as a difference.
template <class Differs>
unsigned step_to_change(std::uint32_t w, std::uint32_t h, std::int64_t x, std::int64_t y, int dx, int dy,
                        const Differs& differs) {
  for (unsigned k = 1; k <= 4; ++k) {
    const std::int64_t nx = x + dx * std::int64_t{k}, ny = y + dy * std::int64_t{k};
    if (nx < 0 || ny < 0 || nx >= w || ny >= h) return k;
    if (differs(static_cast<std::size_t>(y * w + x), static_cast<std::size_t>(ny * w + nx))) return k;
  }
  return 0;
}

template <class Differs>
detail::ThinRunCounts direct_counts(std::uint32_t w, std::uint32_t h, const Differs& differs) {
  detail::ThinRunCounts counts{std::vector<std::uint32_t>(h, 0), std::vector<std::uint32_t>(w, 0)};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const unsigned l = step_to_change(w, h, x, y, -1, 0, differs), r = step_to_change(w, h, x, y, 1, 0, differs);
      const unsigned u = step_to_change(w, h, x, y, 0, -1, differs), d = step_to_change(w, h, x, y, 0, 1, differs);
      if (l != 0 && r != 0 && l + r <= 5) ++counts.cols[x];
      if (u != 0 && d != 0 && u + d <= 5) ++counts.rows[y];
    }
  }
  return counts;
}

TEST(ThinRuns, CountsMatchADirectWalkOfEveryPixel) {
  struct Case {
    std::uint32_t w, h;
    unsigned levels;  // grey levels 0, 16, 32, ...: fewer levels, longer runs
  };
  const Case cases[] = {{1, 1, 2}, {1, 7, 2}, {7, 1, 2}, {3, 3, 3}, {5, 9, 2},  {9, 5, 4},
                        {4, 4, 1}, {40, 30, 2}, {33, 47, 3}, {64, 64, 8}, {17, 120, 2}};
  std::mt19937 random(61);
  for (const Case& c : cases) {
    std::vector<std::uint8_t> grey(std::size_t{c.w} * c.h);
    // Runs of 1 to 6 equal pixels along each row, so that thin and wide
    // runs both occur.
    for (std::size_t i = 0; i < grey.size();) {
      const std::uint8_t v = static_cast<std::uint8_t>(16 * (random() % c.levels));
      for (std::size_t n = 1 + random() % 6; n > 0 && i < grey.size(); --n) grey[i++] = v;
    }
    const auto differs = [&grey](std::size_t i, std::size_t j) { return std::abs(int{grey[i]} - int{grey[j]}) >= 16; };
    auto counts = detail::count_thin_runs(c.w, c.h, differs, bounded_deadline(deadline_after(std::nullopt)));
    ASSERT_TRUE(counts);
    const detail::ThinRunCounts expected = direct_counts(c.w, c.h, differs);
    EXPECT_EQ(counts->rows, expected.rows) << c.w << "x" << c.h;
    EXPECT_EQ(counts->cols, expected.cols) << c.w << "x" << c.h;
  }
}

TEST(ThinRuns, ColourCountsMatchADirectWalkOfEveryPixel) {
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {2, 9}, {9, 2}, {5, 5}, {37, 29}, {80, 41}};
  std::mt19937 random(16);
  for (const auto& [w, h] : sizes) {
    // Runs of equal pixels, each run changing one channel by 0, 15, 16 or 40
    // (15 is under the threshold, 16 on it).
    std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3, 128);
    static constexpr int kSteps[] = {0, 15, 16, 40, -15, -16};
    std::uint8_t colour[3] = {128, 128, 128};
    for (std::size_t i = 0; i < std::size_t{w} * h;) {
      const std::size_t channel = random() % 3;
      colour[channel] = static_cast<std::uint8_t>(std::clamp(colour[channel] + kSteps[random() % 6], 0, 255));
      for (std::size_t n = 1 + random() % 5; n > 0 && i < std::size_t{w} * h; --n, ++i) {
        std::copy(colour, colour + 3, rgb.begin() + static_cast<std::ptrdiff_t>(3 * i));
      }
    }
    const auto differs = [&rgb](std::size_t i, std::size_t j) {
      const std::uint8_t* a = rgb.data() + 3 * i;
      const std::uint8_t* b = rgb.data() + 3 * j;
      return std::abs(a[0] - b[0]) >= 16 || std::abs(a[1] - b[1]) >= 16 || std::abs(a[2] - b[2]) >= 16;
    };
    const Deadline none = bounded_deadline(deadline_after(std::nullopt));
    auto counts = detail::count_thin_runs(w, h, differs, none);
    auto by_channel = detail::count_thin_colour_runs(rgb.data(), w, h, none);
    ASSERT_TRUE(counts);
    ASSERT_TRUE(by_channel);
    const detail::ThinRunCounts expected = direct_counts(w, h, differs);
    EXPECT_EQ(counts->rows, expected.rows) << w << "x" << h;
    EXPECT_EQ(counts->cols, expected.cols) << w << "x" << h;
    EXPECT_EQ(by_channel->rows, expected.rows) << w << "x" << h;
    EXPECT_EQ(by_channel->cols, expected.cols) << w << "x" << h;
  }
}

// Colour counts read in place, of part of a picture, of one axis only, or of
// every few rows and columns of an area, equal those of the same pixels
// packed into a picture of their own; the axis not asked for comes out 0.
TEST(ThinRuns, ColourCountsReadInPlaceMatchThoseOfAPackedCopy) {
  struct Case {
    std::uint32_t width, height;  // the picture
    std::uint32_t x, y, w, h;     // the area
    std::uint32_t stride;
  };
  const Case cases[] = {
      {40, 30, 0, 0, 40, 30, 1},  {41, 37, 3, 5, 30, 25, 1}, {80, 61, 7, 4, 70, 50, 3}, {50, 50, 0, 0, 50, 50, 8},
      {33, 29, 2, 1, 9, 27, 4},   {64, 9, 10, 0, 50, 9, 2},  {9, 9, 0, 0, 9, 9, 10},    {1, 1, 0, 0, 1, 1, 1},
  };
  std::mt19937 random(23);
  const Deadline none = bounded_deadline(deadline_after(std::nullopt));
  for (const Case& c : cases) {
    const std::string where = std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.x) + "," +
                              std::to_string(c.y) + " of " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                              " every " + std::to_string(c.stride);
    // Runs of one to six equal pixels, each setting one channel to a level
    // from 100 to 151, so that neighbours differ by less than 16 or more;
    // a row copies the one above it at random, so that runs down the
    // picture have every length too.
    const std::size_t line = std::size_t{c.width} * 3;
    std::vector<std::uint8_t> rgb(line * c.height);
    std::uint8_t colour[3] = {128, 128, 128};
    for (std::size_t i = 0; i < std::size_t{c.width} * c.height;) {
      colour[random() % 3] = static_cast<std::uint8_t>(16 * (random() % 4) + random() % 4 + 100);
      for (std::size_t n = 1 + random() % 6; n > 0 && i < std::size_t{c.width} * c.height; --n, ++i) {
        std::copy(colour, colour + 3, rgb.begin() + static_cast<std::ptrdiff_t>(3 * i));
      }
    }
    for (std::size_t y = 1; y < c.height; ++y) {
      if (random() % 3 == 0) continue;
      const auto above = rgb.begin() + static_cast<std::ptrdiff_t>((y - 1) * line);
      std::copy(above, above + static_cast<std::ptrdiff_t>(line), above + static_cast<std::ptrdiff_t>(line));
    }
    // The pixels at (x + i·step_x, y + j·step_y) packed.
    const auto packed = [&](std::uint32_t step_x, std::uint32_t step_y) {
      std::vector<std::uint8_t> out;
      for (std::uint32_t j = 0; j < c.h; j += step_y) {
        for (std::uint32_t i = 0; i < c.w; i += step_x) {
          const std::uint8_t* p = rgb.data() + (std::size_t{c.y + j} * c.width + c.x + i) * 3;
          out.insert(out.end(), p, p + 3);
        }
      }
      return out;
    };
    const auto sampled = [&](std::uint32_t n, std::uint32_t step) { return (n + step - 1) / step; };
    const std::vector<std::uint8_t> area = packed(1, 1);
    auto expected = detail::count_thin_colour_runs(area.data(), c.w, c.h, none);
    ASSERT_TRUE(expected) << where;
    const std::uint8_t* origin = rgb.data() + (std::size_t{c.y} * c.width + c.x) * 3;
    const auto row_at = [&](std::uint32_t j) { return origin + std::size_t{j} * c.width * 3; };
    const std::vector<std::uint32_t> no_rows(c.h, 0), no_cols(c.w, 0);
    const struct {
      detail::ThinRunAxes axes;
      bool rows, cols;
    } asked[] = {{detail::ThinRunAxes::Both, true, true},
                 {detail::ThinRunAxes::RowsOnly, true, false},
                 {detail::ThinRunAxes::ColsOnly, false, true}};
    for (const auto& a : asked) {
      auto found = detail::count_thin_colour_runs_of_rows(c.w, c.h, row_at, a.axes, none);
      ASSERT_TRUE(found) << where;
      EXPECT_EQ(found->rows, a.rows ? expected->rows : no_rows) << where;
      EXPECT_EQ(found->cols, a.cols ? expected->cols : no_cols) << where;
    }
    const std::vector<std::uint8_t> rows = packed(1, c.stride), cols = packed(c.stride, 1);
    auto across = detail::count_thin_colour_runs(rows.data(), c.w, sampled(c.h, c.stride), none);
    auto down = detail::count_thin_colour_runs(cols.data(), sampled(c.w, c.stride), c.h, none);
    auto found = detail::count_sampled_thin_colour_runs(rgb.data(), c.width, c.x, c.y, c.w, c.h, c.stride, none);
    ASSERT_TRUE(across && down && found) << where;
    EXPECT_EQ(found->rows, down->rows) << where;
    EXPECT_EQ(found->cols, across->cols) << where;
  }
  const std::vector<std::uint8_t> rgb(10 * 10 * 3, 0);
  EXPECT_FALSE(detail::count_sampled_thin_colour_runs(rgb.data(), 10, 0, 0, 10, 10, 2, Deadline::passed_already()));
}

// Every pair of bytes: far apart exactly when they differ by 16 or more, and
// the mask form of a set bit.
TEST(ThinRuns, BytesFarApartExactlyFromADifferenceOfSixteen) {
  std::uint32_t wrong = 0;
  for (int p = 0; p < 256; ++p) {
    for (int q = 0; q < 256; ++q) {
      const bool far = detail::bytes_far_apart(static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(q));
      if (far != (std::abs(p - q) >= 16) && wrong++ == 0) ADD_FAILURE() << p << " and " << q;
    }
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(detail::bit_if(true, 4), 4);
  EXPECT_EQ(detail::bit_if(false, 4), 0);
  EXPECT_EQ(detail::bit_if(true, 0x80), 0x80);
}

// The whole-picture counts on AVX2 give the baseline's, on pictures whose
// rows end anywhere in a vector (16 and 32 bytes, a colour row three bytes a
// pixel), one pixel wide or high, and split into bands at uneven edges.
TEST(ThinRuns, WideVectorCountsMatchTheBaselineOnes) {
  if (detail::widest_thin_run_vectors() != detail::ThinRunVectors::Avx2) {
    GTEST_SKIP() << "this processor runs no AVX2: the baseline is the only path here";
  }
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
      {1, 1},  {1, 40}, {40, 1}, {2, 3},  {5, 6},   {10, 9},  {11, 5},  {15, 4},  {16, 5},  {17, 6},
      {21, 8}, {31, 9}, {32, 3}, {33, 7}, {47, 12}, {64, 2},  {65, 11}, {96, 10}, {100, 37}, {129, 6}};
  constexpr auto kBaseline = detail::ThinRunVectors::Baseline, kAvx2 = detail::ThinRunVectors::Avx2;
  std::mt19937 random(87);
  const Deadline none = bounded_deadline(deadline_after(std::nullopt));
  for (const auto& [w, h] : sizes) {
    const std::string where = std::to_string(w) + "x" + std::to_string(h);
    // Runs of one to six equal pixels, each moving one channel by under 16
    // or by 16 and more; grey from the same bytes' first channel.
    std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
    std::uint8_t colour[3] = {128, 128, 128};
    for (std::size_t i = 0; i < std::size_t{w} * h;) {
      colour[random() % 3] = static_cast<std::uint8_t>(16 * (random() % 4) + random() % 4 + 100);
      for (std::size_t n = 1 + random() % 6; n > 0 && i < std::size_t{w} * h; --n, ++i) {
        std::copy(colour, colour + 3, rgb.begin() + static_cast<std::ptrdiff_t>(3 * i));
      }
    }
    std::vector<std::uint8_t> grey(std::size_t{w} * h);
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = rgb[3 * i];

    auto plain = detail::count_thin_colour_runs_on(kBaseline, rgb.data(), w, h, none);
    auto wide = detail::count_thin_colour_runs_on(kAvx2, rgb.data(), w, h, none);
    ASSERT_TRUE(plain && wide) << where;
    EXPECT_EQ(wide->rows, plain->rows) << where;
    EXPECT_EQ(wide->cols, plain->cols) << where;

    const std::vector<std::uint32_t> x_edges = w > 2 ? std::vector<std::uint32_t>{0, w / 3, w - 1, w}
                                                     : std::vector<std::uint32_t>{0, w};
    const std::vector<std::uint32_t> y_edges = h > 1 ? std::vector<std::uint32_t>{0, h / 2, h}
                                                     : std::vector<std::uint32_t>{0, h};
    auto plain_bands = detail::count_grey_thin_runs_in_bands_on(kBaseline, grey.data(), w, h, x_edges, y_edges, none);
    auto wide_bands = detail::count_grey_thin_runs_in_bands_on(kAvx2, grey.data(), w, h, x_edges, y_edges, none);
    ASSERT_TRUE(plain_bands && wide_bands) << where;
    EXPECT_EQ(wide_bands->rows, plain_bands->rows) << where;
    EXPECT_EQ(wide_bands->cols, plain_bands->cols) << where;

    for (const std::uint32_t stride : {1u, 3u}) {
      const std::uint32_t x = w > 4 ? 1 : 0, y = h > 4 ? 2 : 0;
      auto plain_sampled =
          detail::count_sampled_thin_colour_runs_on(kBaseline, rgb.data(), w, x, y, w - x, h - y, stride, none);
      auto wide_sampled =
          detail::count_sampled_thin_colour_runs_on(kAvx2, rgb.data(), w, x, y, w - x, h - y, stride, none);
      ASSERT_TRUE(plain_sampled && wide_sampled) << where << " every " << stride;
      EXPECT_EQ(wide_sampled->rows, plain_sampled->rows) << where << " every " << stride;
      EXPECT_EQ(wide_sampled->cols, plain_sampled->cols) << where << " every " << stride;
    }
  }
  const std::vector<std::uint8_t> rgb(10 * 10 * 3, 0);
  EXPECT_FALSE(detail::count_thin_colour_runs_on(kAvx2, rgb.data(), 10, 10, Deadline::passed_already()));
  EXPECT_FALSE(detail::count_grey_thin_runs_in_bands_on(kAvx2, rgb.data(), 10, 10, {0, 10}, {0, 10},
                                                        Deadline::passed_already()));
}

TEST(ThinRuns, StopsWhenTheDeadlineHasPassed) {
  const auto differs = [](std::size_t, std::size_t) { return false; };
  EXPECT_FALSE(detail::count_thin_runs(10, 10, differs, Deadline::passed_already()));
  const std::vector<std::uint8_t> rgb(10 * 10 * 3, 0);
  EXPECT_FALSE(detail::count_thin_colour_runs(rgb.data(), 10, 10, Deadline::passed_already()));
}

}  // namespace
}  // namespace velmorin::image
