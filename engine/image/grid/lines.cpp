/*
 * Finds straight lines by a Hough vote. The picture is made grey and reduced to edges, each edge
 * pixel votes for one distance at each of 180 whole-degree angles, and the local peaks that reach
 * the threshold are clipped to the picture. Lines come out ordered by angle, then distance, not by
 * strength. The deadline is checked between the stages and before each row of voting.
 */
#include "engine/image/grid/lines.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <limits>

#include "engine/core/numeric.h"
#include "engine/image/base/pixels.h"

namespace velmorin::image {

namespace {

constexpr std::uint32_t kAngles = 180;

// The input matrix borrows the grey buffer without copying, and Canny only reads it, hence the
// const_cast. The result is copied row by row so that any padding between matrix rows is left out,
// as the voting loop expects tightly packed rows.
std::vector<std::uint8_t> edge_map(const GreyImage& grey, float low, float high) {
  cv::Mat input(static_cast<int>(grey.height), static_cast<int>(grey.width), CV_8UC1,
                const_cast<std::uint8_t*>(grey.pixels.data()));
  cv::Mat edges;
  cv::Canny(input, edges, static_cast<double>(low), static_cast<double>(high));
  std::vector<std::uint8_t> out(grey.pixels.size());
  for (int y = 0; y < edges.rows; ++y) {
    const std::uint8_t* row = edges.ptr<std::uint8_t>(y);
    std::copy(row, row + edges.cols, out.begin() + static_cast<std::ptrdiff_t>(y) * edges.cols);
  }
  return out;
}

bool inside(float x, float y, float width, float height) { return x >= 0 && x <= width && y >= 0 && y <= height; }

// The first point inside the picture walking from `from` toward `to` in unit
// steps (at most 8192 points), else `from`.
std::array<float, 2> first_inside(std::array<float, 2> from, std::array<float, 2> to, float width, float height) {
  if (inside(from[0], from[1], width, height)) return from;
  const float dx = to[0] - from[0];
  const float dy = to[1] - from[1];
  const float length = std::sqrt(dx * dx + dy * dy);
  // Points this close have no usable direction, and dividing by the length could blow up.
  if (length < 0.001f) return from;
  const float sx = dx / length;
  const float sy = dy / length;
  std::array<float, 2> p = from;
  for (int step = 0; step < 8192; ++step) {
    if (inside(p[0], p[1], width, height)) return p;
    p[0] += sx;
    p[1] += sy;
  }
  return from;
}

}  // namespace

// The line is x·cos + y·sin = r. From its point nearest the origin, the ends are set 4096 px away
// in both directions, and each then walks toward the other until it enters the picture. For r = 50
// at 90 degrees in a 100 × 80 picture the result runs from about (100, 50) to (0, 50), right to
// left. An end that never enters stays where it was, outside the picture.
DetectedLine clip_polar_line(float r, std::uint32_t angle_degrees, float width, float height) {
  const float t = static_cast<float>(angle_degrees) * 3.14159274f / 180.0f;
  const float s = std::sin(t);
  const float c = std::cos(t);
  const float px = r * c;
  const float py = r * s;
  const std::array<float, 2> a{px + 4096.0f * s, py - 4096.0f * c};
  const std::array<float, 2> b{px - 4096.0f * s, py + 4096.0f * c};
  const std::array<float, 2> first = first_inside(a, b, width, height);
  const std::array<float, 2> second = first_inside(b, a, width, height);
  return {first[0], first[1], second[0], second[1]};
}

Result<std::vector<DetectedLine>, ImageImportError> detect_lines(const DecodedImage& image,
                                                                 const LineDetectParams& params,
                                                                 const Deadline& deadline) {
  if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
  const GreyImage grey = to_grey(image);
  if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
  const std::uint32_t w = grey.width;
  const std::uint32_t h = grey.height;
  if (w == 0 || h == 0) return std::vector<DetectedLine>{};
  const std::vector<std::uint8_t> edges = edge_map(grey, params.edge_low, params.edge_high);
  if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());

  // Distances can be negative, so each angle has cells for −rmax to rmax and the index is shifted
  // by rmax. A 300 × 400 picture has rmax 500 and 1001 cells an angle, with distance −20 in cell
  // 480.
  const auto rmax = static_cast<std::int64_t>(std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h));
  const std::size_t span = static_cast<std::size_t>(2 * rmax + 1);
  std::vector<std::uint32_t> votes(kAngles * span, 0);
  std::array<float, kAngles> sines{};
  std::array<float, kAngles> cosines{};
  for (std::uint32_t a = 0; a < kAngles; ++a) {
    const float t = static_cast<float>(a) * 0.0174532924f;
    sines[a] = std::sin(t);
    cosines[a] = std::cos(t);
  }

  for (std::uint32_t y = 0; y < h; ++y) {
    if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
    const std::uint8_t* row = edges.data() + static_cast<std::size_t>(y) * w;
    const float fy = static_cast<float>(y);
    for (std::uint32_t x = 0; x < w; ++x) {
      if (row[x] == 0) continue;
      const float fx = static_cast<float>(x);
      // Rounded, not truncated: at 90 degrees the f32 cosine is -4.4e-8, and
      // truncation would split a level rule's votes between two distances,
      // letting a tilted line through both edges of the rule outvote it.
      for (std::uint32_t a = 0; a < kAngles; ++a) {
        const std::int64_t i = std::int64_t{round_i32(fx * cosines[a] + fy * sines[a])} + rmax;
        // The diagonal is truncated while distances are rounded, so an index can fall just outside
        // the range; such a vote is dropped.
        if (i >= 0 && i <= 2 * rmax) ++votes[a * span + static_cast<std::size_t>(i)];
      }
    }
  }
  if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());

  // A count survives when no cell of its window holds more, nor as much at an
  // earlier (distance, angle) position; counts below the threshold need no test.
  const std::int64_t radius = params.suppression_radius;
  const std::int64_t last_i = 2 * rmax;
  std::vector<DetectedLine> out;
  const float fw = static_cast<float>(w);
  const float fh = static_cast<float>(h);
  for (std::int64_t a = 0; a < kAngles; ++a) {
    for (std::int64_t i = 0; i <= last_i; ++i) {
      const std::uint32_t count = votes[static_cast<std::size_t>(a) * span + static_cast<std::size_t>(i)];
      if (count == 0 || count < params.vote_threshold) continue;
      bool peak = true;
      // The window is cut off at 0 and 179 degrees and does not wrap, so nearly upright lines on
      // either side of that seam do not suppress each other.
      for (std::int64_t a2 = std::max<std::int64_t>(0, a - radius);
           peak && a2 <= std::min<std::int64_t>(kAngles - 1, a + radius); ++a2) {
        for (std::int64_t i2 = std::max<std::int64_t>(0, i - radius); i2 <= std::min(last_i, i + radius); ++i2) {
          if (a2 == a && i2 == i) continue;
          const std::uint32_t other = votes[static_cast<std::size_t>(a2) * span + static_cast<std::size_t>(i2)];
          // Distance decides before angle, unlike the scan order. Of two equal counts in one
          // window, distance 40 at 90 degrees beats distance 41 at 89, so a tied pair does not
          // yield two lines.
          const bool earlier = i2 < i || (i2 == i && a2 < a);
          if (other > count || (other == count && earlier)) {
            peak = false;
            break;
          }
        }
      }
      if (!peak) continue;
      out.push_back(clip_polar_line(static_cast<float>(i - rmax), static_cast<std::uint32_t>(a), fw, fh));
    }
  }
  return out;
}

}  // namespace velmorin::image
