/*
 * Gives each cell of a grid laid over a picture one colour, in row-major order. Both readers walk
 * the rows and columns, map fractional cell coordinates to picture points through grid_point_at
 * and reduce the samples to one colour. The first turns point samples into colour keys and lets
 * the most frequent key win, so its result is the colour of a bucket; the second blends
 * neighbouring pixels and takes medians in Lab. The deadline is checked on entry, before the list
 * is reserved, and again before each row, and a timeout discards the cells already read.
 */
#include "engine/image/cells/user_grid_cells.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/image/base/numeric.h"

namespace velmorin::image {

namespace {

// No bounds check: the caller must pass x below the width and y below the height.
Rgb pixel_at(const RgbImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 3;
  return Rgb{p[0], p[1], p[2]};
}

// Bilinear sample; black off the picture.
Rgb bilinear_sample(const RgbImage& image, float x, float y) {
  // The comparisons are negated so that a NaN coordinate also reads black instead of reaching the
  // integer casts below.
  if (!(x >= 0) || !(y >= 0)) return Rgb{};
  const float fx0 = std::floor(x);
  const float fy0 = std::floor(y);
  if (fx0 >= static_cast<float>(image.width) || fy0 >= static_cast<float>(image.height)) return Rgb{};
  const auto x0 = static_cast<std::uint32_t>(fx0);
  const auto y0 = static_cast<std::uint32_t>(fy0);
  // At the last column and row the neighbour is the edge pixel itself: with width 10 and x = 9.4,
  // x0 and x1 are both 9 and the blend returns column 9.
  const std::uint32_t x1 = std::min(x0 + 1, image.width - 1);
  const std::uint32_t y1 = std::min(y0 + 1, image.height - 1);
  // A whole coordinate gives its neighbour no weight: x = 7 returns column 7 alone, x = 7.25 three
  // quarters of it and one quarter of column 8.
  const float fx = x - fx0;
  const float fy = y - fy0;
  const Rgb p00 = pixel_at(image, x0, y0), p10 = pixel_at(image, x1, y0);
  const Rgb p01 = pixel_at(image, x0, y1), p11 = pixel_at(image, x1, y1);
  const auto channel = [&](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    const float top = (1 - fx) * static_cast<float>(a) + fx * static_cast<float>(b);
    const float bottom = (1 - fx) * static_cast<float>(c) + fx * static_cast<float>(d);
    const float v = round_half_away(top * (1 - fy) + bottom * fy);
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
  };
  return Rgb{channel(p00.r, p10.r, p01.r, p11.r), channel(p00.g, p10.g, p01.g, p11.g),
             channel(p00.b, p10.b, p01.b, p11.b)};
}

// The median of the values (sorted in place): the mean of the middle two for
// an even count.
float median_of(std::vector<float>& values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n == 0) return 0;
  if (n % 2 == 1) return values[n / 2];
  return (values[n / 2 - 1] + values[n / 2]) / 2.0f;
}

CellRead user_grid_cell(std::uint32_t col, std::uint32_t row, Rgb colour) {
  CellRead cell;
  cell.col = col;
  cell.row = row;
  cell.colour = colour;
  return cell;
}

}  // namespace

Result<CellList, ImageImportError> read_cells_on_user_grid(const RgbImage& image, const UserGrid& grid,
                                                           const Deadline& deadline) {
  if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
  CellList cells;
  cells.reserve(static_cast<std::size_t>(grid.cols) * grid.rows);
  const float width = static_cast<float>(image.width);
  const float height = static_cast<float>(image.height);
  for (std::uint32_t r = 0; r < grid.rows; ++r) {
    if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
    for (std::uint32_t c = 0; c < grid.cols; ++c) {
      std::array<ColourKey, 25> keys{};
      std::size_t count = 0;
      for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
          // Steps of an eighth over the cell's middle half: column 3 is sampled at u = 3.25,
          // 3.375, 3.5, 3.625 and 3.75, away from its edges.
          const float u = static_cast<float>(c) + 0.25f + 0.125f * static_cast<float>(j);
          const float v = static_cast<float>(r) + 0.25f + 0.125f * static_cast<float>(i);
          const GridPoint p = grid_point_at(grid, u, v);
          // Guards pixel_at, and skips NaN points too, since no comparison with NaN holds.
          if (!(p.x >= 0 && p.x < width && p.y >= 0 && p.y < height)) continue;
          const Rgb px = pixel_at(image, saturate_u32(p.x), saturate_u32(p.y));
          keys[count++] = colour_key(px.r, px.g, px.b);
        }
      }
      // The most frequent key, the larger on equal counts; with no sample
      // every count is 0 and the largest key wins.
      ColourKey best = 0x7FFF;
      std::size_t best_count = 0;
      for (std::size_t k = 0; k < count; ++k) {
        const auto n = static_cast<std::size_t>(std::count(keys.begin(), keys.begin() + count, keys[k]));
        // A sampled key counts at least 1, so the first one replaces the starting value however
        // small it is.
        if (n > best_count || (n == best_count && keys[k] > best)) {
          best = keys[k];
          best_count = n;
        }
      }
      cells.push_back(user_grid_cell(c, r, decode_colour_key(best)));
    }
  }
  return cells;
}

Result<CellList, ImageImportError> read_cells_on_user_grid_lab(const RgbImage& image, const UserGrid& grid,
                                                               const Deadline& deadline) {
  if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
  CellList cells;
  cells.reserve(static_cast<std::size_t>(grid.cols) * grid.rows);
  std::vector<float> ls, as, bs;
  ls.reserve(144);
  as.reserve(144);
  bs.reserve(144);
  for (std::uint32_t r = 0; r < grid.rows; ++r) {
    if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
    for (std::uint32_t c = 0; c < grid.cols; ++c) {
      ls.clear();
      as.clear();
      bs.clear();
      for (std::uint32_t k = 0; k < 12; ++k) {
        for (std::uint32_t i = 0; i < 12; ++i) {
          // In 24ths of a cell: for column 2 the samples run from 54/24 = 2.25 to 65/24, about
          // 2.71.
          const float u = static_cast<float>(24 * c + 6 + i) / 24.0f;
          const float v = static_cast<float>(24 * r + 6 + k) / 24.0f;
          const GridPoint p = grid_point_at(grid, u, v);
          const Lab lab = srgb_to_lab(bilinear_sample(image, p.x, p.y));
          ls.push_back(lab.l);
          as.push_back(lab.a);
          bs.push_back(lab.b);
        }
      }
      // The components are sorted apart, so the result need not be the colour of one sample.
      // Sorting breaks the pairing of the three lists, which are cleared before the next cell.
      const Lab median{median_of(ls), median_of(as), median_of(bs)};
      cells.push_back(user_grid_cell(c, r, lab_to_srgb(median)));
    }
  }
  return cells;
}

}  // namespace velmorin::image
