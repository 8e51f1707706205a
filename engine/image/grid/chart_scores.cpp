/*
 * Scores an image under a lattice of cells by reading a few pixels of each cell. Two of the
 * measures share a tally: for each cell whose centre lies in the image, the centre pixel marks a
 * colour class and four inner points give a variance, and the tally multiplies the two findings at
 * the end. They differ only in how a cell position becomes a pixel, by even division or through
 * the user's grid. The third settles the paper's polarity once for the whole picture, then looks
 * for a first ink pixel in each cell's central half.
 */
#include "engine/image/grid/chart_scores.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/image/base/numeric.h"
#include "engine/image/base/paper_polarity.h"
#include "engine/image/base/pixels.h"
#include "engine/image/grid/cell_boxes.h"

namespace velmorin::image {

namespace {

// The points lie a fifth of the cell in from its sides, clear of rules on the borders and of the
// middle.
constexpr float kSampleFractions[4][2] = {{0.2f, 0.2f}, {0.2f, 0.8f}, {0.8f, 0.2f}, {0.8f, 0.8f}};

// Keeps the top two bits of each channel, so the class is 0..63 and fits one bit of a 64-bit mask.
// (255, 128, 0) gives 3, 2, 0 and so class 56.
std::uint32_t colour_class(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} >> 6) << 4 | (std::uint32_t{p[1]} >> 6) << 2 | (std::uint32_t{p[2]} >> 6);
}

// Colour classes seen at cell centres and the flatness of the cells.
class ScoreTally {
 public:
  // Holds a reference, so the picture must outlive the tally.
  explicit ScoreTally(const RgbImage& rgb) : m_rgb(rgb) {}

  // The pixel at (x, y), or null outside the image or for a negative point.
  const std::uint8_t* pixel(float x, float y) const {
    // Tested before the conversion, which cuts fractions and saturates: a point just left of the
    // image would otherwise read column 0.
    if (x < 0.0f || y < 0.0f) return nullptr;
    const std::uint32_t px = saturate_u32(x), py = saturate_u32(y);
    if (px >= m_rgb.width || py >= m_rgb.height) return nullptr;
    return &m_rgb.pixels[(static_cast<std::size_t>(py) * m_rgb.width + px) * 3];
  }

  void add_centre(const std::uint8_t* p) { m_classes |= std::uint64_t{1} << colour_class(p); }

  // Adds the population variance of the sample points given (null ones skipped).
  void add_samples(const std::uint8_t* const (&points)[4]) {
    double sum[3] = {}, squares[3] = {};
    int k = 0;
    for (const std::uint8_t* p : points) {
      if (p == nullptr) continue;
      ++k;
      for (int c = 0; c < 3; ++c) {
        sum[c] += p[c];
        squares[c] += static_cast<double>(p[c]) * p[c];
      }
    }
    // One point has no spread. Such a cell stays out of the variance mean, though its centre
    // colour still counts as a class.
    if (k < 2) return;
    double variance = 0;
    for (int c = 0; c < 3; ++c) {
      const double mean = sum[c] / k;
      // Mean of the squares less the square of the mean: reds of 0, 0, 100, 100 give 5000 - 2500 =
      // 2500.
      variance += squares[c] / k - mean * mean;
    }
    m_variance_sum += variance / 3.0;
    ++m_cells;
  }

  float score() const {
    if (m_cells == 0) return 0.0f;
    const float v = static_cast<float>(m_variance_sum / static_cast<double>(m_cells));
    // Uniformity falls from 1 at no variance to 0 at 2000, and diversity rises from 0 for one
    // class to 1 for six. Four classes with a mean variance of 500 score 0.6 × 0.75 = 0.45.
    const float uniformity = std::clamp(1.0f - v / 2000.0f, 0.0f, 1.0f);
    const float classes = static_cast<float>(std::popcount(m_classes));
    const float diversity = std::clamp((classes - 1.0f) / 5.0f, 0.0f, 1.0f);
    return diversity * uniformity;
  }

 private:
  const RgbImage& m_rgb;
  std::uint64_t m_classes = 0;
  double m_variance_sum = 0;
  std::uint64_t m_cells = 0;
};

}  // namespace

Result<float, ImageImportError> chart_likelihood_score(const DecodedImage& image, std::uint32_t cols,
                                                       std::uint32_t rows, const Deadline& deadline) {
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  if (cols < 4 || rows < 4 || image.width < 40 || image.height < 40) return 0.0f;
  const RgbImage rgb = rgb8_view(image);
  const float cw = static_cast<float>(rgb.width) / static_cast<float>(cols);
  const float ch = static_cast<float>(rgb.height) / static_cast<float>(rows);
  ScoreTally tally(rgb);
  for (std::uint32_t r = 0; r < rows; ++r) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    const float top = static_cast<float>(r) * ch;
    if (saturate_u32(top + 0.5f * ch) >= rgb.height) continue;
    for (std::uint32_t c = 0; c < cols; ++c) {
      const float left = static_cast<float>(c) * cw;
      const std::uint8_t* centre = tally.pixel(left + 0.5f * cw, top + 0.5f * ch);
      if (centre == nullptr) continue;
      tally.add_centre(centre);
      const std::uint8_t* points[4];
      for (int i = 0; i < 4; ++i) {
        points[i] = tally.pixel(kSampleFractions[i][0] * cw + left, kSampleFractions[i][1] * ch + top);
      }
      tally.add_samples(points);
    }
  }
  return tally.score();
}

float user_grid_likelihood_score(const DecodedImage& image, const UserGrid& grid) {
  if (grid.cols < 4 || grid.rows < 4 || image.width < 40 || image.height < 40) return 0.0f;
  const RgbImage rgb = rgb8_view(image);
  ScoreTally tally(rgb);
  // Takes a position counted in cells, so u + 0.5 is a cell's middle; the grid turns it into an
  // image point, which may lie outside and then gives null.
  const auto at = [&](float u, float v) {
    const GridPoint p = grid_point_at(grid, u, v);
    return tally.pixel(p.x, p.y);
  };
  for (std::uint32_t r = 0; r < grid.rows; ++r) {
    for (std::uint32_t c = 0; c < grid.cols; ++c) {
      const float u = static_cast<float>(c), v = static_cast<float>(r);
      const std::uint8_t* centre = at(u + 0.5f, v + 0.5f);
      if (centre == nullptr) continue;
      tally.add_centre(centre);
      const std::uint8_t* points[4];
      for (int i = 0; i < 4; ++i) points[i] = at(u + kSampleFractions[i][0], v + kSampleFractions[i][1]);
      tally.add_samples(points);
    }
  }
  return tally.score();
}

Result<float, ImageImportError> inked_cell_share(const DecodedImage& image, std::uint32_t cols, std::uint32_t rows,
                                                 const Deadline& deadline) {
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  if (image.width < 40 || cols < 4 || rows < 4 || image.height < 40) return 0.0f;
  const GreyImage grey = to_grey(image);
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  const bool light = is_light_paper(grey);
  std::uint64_t counted = 0, inked = 0;
  auto walked = detail::for_each_central_half(
      grey.width, grey.height, cols, rows, deadline,
      [&](std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) {
        // Boxes that the walk skips add to neither count, so the share is over the cells really
        // read.
        ++counted;
        // The scan of a cell stops at its first ink pixel.
        for (std::uint32_t y = y0; y <= y1; ++y) {
          for (std::uint32_t x = x0; x <= x1; ++x) {
            if (is_ink_grey(grey.at(x, y), light)) {
              ++inked;
              return;
            }
          }
        }
      });
  if (!walked) return fail(std::move(walked).error());
  return counted == 0 ? 0.0f : static_cast<float>(inked) / static_cast<float>(counted);
}

}  // namespace velmorin::image
