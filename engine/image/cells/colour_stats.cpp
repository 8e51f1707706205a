/*
 * Measures colours straight from the pixels and reduces them to figures that chart assembly can
 * test against fixed limits. The margin colour comes from bucketing a thin ring around the frame
 * and averaging the dominant bucket. The ring share counts matching pixels between two boxes, and
 * the candidate test builds those boxes for each listed cell and turns the share into a marked
 * flag. The outlier bound works on plain numbers and stands apart from the rest. Nothing is kept
 * between calls.
 */
#include "engine/image/cells/colour_stats.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "engine/image/base/numeric.h"

namespace velmorin::image {
namespace {

// Full 8-bit sums are kept beside the count, so the colour returned is the mean of the real pixels
// and not the coarse bucket value.
struct SurroundBucket {
  std::uint32_t count = 0;
  std::uint64_t r = 0, g = 0, b = 0;
};

}  // namespace

std::optional<Rgb> frame_surround_colour(const RgbImage& image, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                                         std::int64_t y1, std::int64_t band) {
  const std::int64_t left = x0 - band, top = y0 - band, right = x1 + band, bottom = y1 + band;
  // A negative band can shrink the frame to nothing, which leaves no ring to read.
  if (right <= left || bottom <= top) return std::nullopt;
  const std::int64_t w = image.width, h = image.height;
  const std::int64_t row0 = std::max<std::int64_t>(top - 4, 0), row1 = std::min<std::int64_t>(bottom + 4, h);
  const std::int64_t col0 = std::max<std::int64_t>(left - 4, 0), col1 = std::min<std::int64_t>(right + 4, w);
  // Ordered by key, so the tie-break below never sees a hash order.
  std::map<std::uint16_t, SurroundBucket> buckets;
  std::uint32_t total = 0;
  for (std::int64_t y = row0; y < row1; ++y) {
    const bool inside_rows = y >= top && y < bottom;
    for (std::int64_t x = col0; x < col1; ++x) {
      if (inside_rows && x >= left && x < right) {
        // Jumps over the frame's interior: the loop's increment then lands on right, the first
        // column past it, so a row costs only its ring pixels.
        x = right - 1;
        continue;
      }
      const std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 3;
      SurroundBucket& bucket = buckets[colour_key(p[0], p[1], p[2])];
      ++bucket.count;
      bucket.r += p[0];
      bucket.g += p[1];
      bucket.b += p[2];
      ++total;
    }
  }
  // Taken from the frame before it grows by band. A 100 × 50 frame needs 300 ring pixels, while
  // its whole ring at band 0 holds 1264, so a frame partly against the picture's edge can still
  // pass.
  const std::int64_t perimeter = 2 * ((x1 - x0) + (y1 - y0));
  if (total == 0 || static_cast<std::int64_t>(total) < perimeter) return std::nullopt;
  const SurroundBucket* best = nullptr;
  for (const auto& entry : buckets) {
    const SurroundBucket& b = entry.second;
    if (best == nullptr || std::tie(b.count, b.r, b.g, b.b) > std::tie(best->count, best->r, best->g, best->b)) {
      best = &b;
    }
  }
  // With 1000 ring pixels the largest bucket needs about 900. A total above 0 guarantees that best
  // is set here.
  if (0.9f * static_cast<float>(total) > static_cast<float>(best->count)) return std::nullopt;
  return Rgb{static_cast<std::uint8_t>(best->r / best->count), static_cast<std::uint8_t>(best->g / best->count),
             static_cast<std::uint8_t>(best->b / best->count)};
}

// For {1, 2, 3, 4, 100} the median is 3, the sorted deviations are {0, 1, 1, 2, 97} and their
// middle is 1, giving a bound of 9 that the 100 barely affects. When more than half the values are
// equal, the deviation is 0 and the bound is the median itself.
float robust_upper_bound(const std::vector<float>& values) {
  if (values.empty()) return 0.0f;
  std::vector<float> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t mid = sorted.size() / 2;
  const float median = sorted[mid];
  std::vector<float> deviations;
  deviations.reserve(values.size());
  for (float v : values) deviations.push_back(std::fabs(v - median));
  std::sort(deviations.begin(), deviations.end());
  return median + 6.0f * deviations[mid];
}

RingShare ring_colour_share(const RgbImage& image, const ProbeBox& outer, const ProbeBox& inner, Rgb reference) {
  const std::uint32_t xs = std::min(image.width, saturate_u32(outer.x));
  const std::uint32_t xe = std::min(image.width, saturate_u32(outer.x + outer.w));
  const std::uint32_t ys = saturate_u32(outer.y);
  // The ends are clipped to the picture, which keeps the pixel index below within the image.
  const std::uint32_t ye = std::min(image.height, saturate_u32(outer.y + outer.h));
  const std::uint32_t ixs = std::min(image.width, saturate_u32(inner.x));
  const std::uint32_t ixe = saturate_u32(inner.x + inner.w);
  const std::uint32_t iys = std::min(image.height, saturate_u32(inner.y));
  const std::uint32_t iye = std::min(image.height, saturate_u32(inner.y + inner.h));
  std::uint64_t sampled = 0, matches = 0;
  for (std::uint32_t y = ys; y < ye; ++y) {
    const bool inner_row = y >= iys && y < iye;
    for (std::uint32_t x = xs; x < xe; ++x) {
      if (inner_row && x >= ixs && x < ixe) continue;
      ++sampled;
      const std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 3;
      // Clearing the bits lowers a channel by up to 7, so 207 is compared as 200; the reference is
      // used as passed in.
      const Rgb cleared{static_cast<std::uint8_t>(p[0] & 0xF8), static_cast<std::uint8_t>(p[1] & 0xF8),
                        static_cast<std::uint8_t>(p[2] & 0xF8)};
      if (rgb_distance(cleared, reference) <= 24.0f) ++matches;
    }
  }
  // An inner box that covers the outer one, or a box off the picture, leaves no pixels; the
  // default result avoids dividing by zero.
  if (sampled == 0) return {};
  return {true, static_cast<float>(matches) / static_cast<float>(sampled)};
}

Result<std::vector<RingTestRecord>, ImageImportError> ring_test_candidates(
    const RgbImage& image, const CellList& cells, const std::vector<RingCandidate>& candidates,
    const RingTestGeometry& g, Rgb reference, const Deadline& deadline) {
  std::vector<RingTestRecord> records;
  std::optional<std::uint32_t> tested_row;
  for (const RingCandidate& candidate : candidates) {
    const CellRead& cell = cells.at(candidate.cell);
    // Candidates grouped by row cost one deadline check per row; an unsorted list merely checks
    // more often.
    if (!tested_row || *tested_row != cell.row) {
      if (auto late = deadline.check(); !late) return fail(std::move(late).error());
      tested_row = cell.row;
    }
    const float col = static_cast<float>(cell.col), row = static_cast<float>(cell.row);
    // The two boxes have separate origins and pitches. The inset comes off both sides of the inner
    // box, so pitch 20 with inset 3 leaves 14 px.
    const ProbeBox inner{g.inner_origin_x + g.inner_pitch_x * col + g.inset_x,
                         g.inner_origin_y + g.inner_pitch_y * row + g.inset_y, g.inner_pitch_x - 2 * g.inset_x,
                         g.inner_pitch_y - 2 * g.inset_y};
    const ProbeBox outer{g.outer_origin_x + g.outer_pitch_x * col, g.outer_origin_y + g.outer_pitch_y * row,
                         g.outer_pitch_x, g.outer_pitch_y};
    const RingShare share = ring_colour_share(image, outer, inner, reference);
    // Dropping these makes the result shorter than the candidate list, so a record is matched to
    // its cell by its cell field, not by position.
    if (candidate.kind == 2) continue;
    // An unsampled ring gives an unmarked record; of 40 sampled pixels, 14 must match.
    records.push_back(
        {candidate.kind, candidate.payload, candidate.cell, share.sampled && share.share >= 0.35f, cell.colour});
  }
  return records;
}

}  // namespace velmorin::image
