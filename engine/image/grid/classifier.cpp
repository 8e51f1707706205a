/*
 * Judges a frame by the colours and ink of the cells of a lattice laid over it. The chart gate
 * samples cell centres, reduces them to dominant colours, measures the dark share of each cell's
 * central half and combines both in one test. The flat-render reading takes a median colour per
 * cell instead and measures how well the medians fit their own dominant colours. Both rest on the
 * same colour bucketing, so a change there moves the two results together.
 */
#include "engine/image/grid/classifier.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "engine/image/base/numeric.h"
#include "engine/image/base/pixels.h"
#include "engine/image/base/trace.h"
#include "engine/image/grid/cell_boxes.h"

namespace velmorin::image {

namespace {

// Keeps the top four bits of each channel, giving 0..4095, which is why the tables indexed by it
// hold 4096 entries. (255, 128, 16) gives 15, 8, 1 and so key 3969.
std::uint32_t colour_key(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (std::uint32_t{r} >> 4) << 8 | (std::uint32_t{g} >> 4) << 4 | (std::uint32_t{b} >> 4);
}

std::string fixed3(float v) { return trace_fixed(v, 3); }

// Both are shares of the measured cells. They stay 0 when nothing is measured, which the gate then
// takes for a blank frame and admits.
struct InkMeasures {
  float inked = 0;
  float symbolic = 0;
};

}  // namespace

// Sums the samples per bucket so that each colour is the true mean of its members, not the
// bucket's corner. The buckets are then filtered by count, sorted and thinned by distance.
std::vector<MeanColour> dominant_colours(const std::vector<RgbSample>& samples) {
  struct Bucket {
    std::uint32_t count = 0;
    std::uint64_t r = 0, g = 0, b = 0;
  };
  std::vector<Bucket> buckets(4096);
  for (const RgbSample& s : samples) {
    Bucket& bucket = buckets[colour_key(s[0], s[1], s[2])];
    ++bucket.count;
    bucket.r += s[0];
    bucket.g += s[1];
    bucket.b += s[2];
  }
  const std::uint64_t n = samples.size();
  if (n == 0) return {};
  std::uint32_t mode = 0;
  for (const Bucket& bucket : buckets) mode = std::max(mode, bucket.count);
  struct Kept {
    std::uint32_t count;
    MeanColour mean;
  };
  std::vector<Kept> kept;
  for (const Bucket& bucket : buckets) {
    if (bucket.count == 0) continue;
    // The 1% is taken of the samples outside the modal bucket, so a large background does not push
    // out small colours. With 1000 samples and a mode of 600, a bucket needs 4 of the other 400.
    // Buckets tied at the mode stay whatever their size, even when each holds one sample.
    if (bucket.count != mode && !(bucket.count >= 2 && 100 * std::uint64_t{bucket.count} >= n - mode)) continue;
    const float c = static_cast<float>(bucket.count);
    kept.push_back({bucket.count,
                    {static_cast<float>(bucket.r) / c, static_cast<float>(bucket.g) / c, static_cast<float>(bucket.b) / c}});
  }
  // The order matters for the thinning below: the more frequent colour is placed first and absorbs
  // its near neighbours. The tie on the mean keeps the result independent of sample order.
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.mean < b.mean;
  });
  std::vector<MeanColour> colours;
  for (const Kept& k : kept) {
    // Compares only with colours already kept, so one colour split over two adjoining buckets
    // counts once.
    const bool distinct = std::all_of(colours.begin(), colours.end(), [&](const MeanColour& c) {
      const float dr = k.mean[0] - c[0], dg = k.mean[1] - c[1], db = k.mean[2] - c[2];
      return std::sqrt(dr * dr + dg * dg + db * db) > 16.0f;
    });
    if (distinct) colours.push_back(k.mean);
  }
  return colours;
}

ColourHistogramStats colour_histogram_stats(const DecodedImage& frame) {
  const RgbImage rgb = rgb8_view(frame);
  const std::uint32_t w = rgb.width, h = rgb.height;
  if (w < 40 || h < 40) return {};
  // Rounded up, so the sample stays at or near the target: 4000 × 3000 pixels give sqrt(40) = 6.3,
  // a step of 7 and about 245,000 samples.
  const double step_f = std::max(1.0, std::ceil(std::sqrt(static_cast<double>(w) * h / 300000.0)));
  const std::uint32_t step = std::max<std::uint32_t>(1, saturate_u32(step_f));
  std::vector<std::uint64_t> counts(4096, 0);
  std::uint64_t samples = 0, pairs = 0, soft = 0;
  for (std::uint64_t y = 0; y < h; y += step) {
    for (std::uint64_t x = 0; x < w; x += step) {
      const std::uint8_t* p = &rgb.pixels[(y * w + x) * 3];
      ++counts[colour_key(p[0], p[1], p[2])];
      ++samples;
      // The partner is the pixel directly to the right, not the next sample, so softness is read
      // at full resolution. The last column has none.
      if (x + 1 < w) {
        ++pairs;
        int largest = 0;
        for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(int{p[c]} - int{p[3 + c]}));
        // Equal pixels are flat and larger jumps are edges; only the small changes between them
        // count as soft.
        if (largest >= 1 && largest <= 12) ++soft;
      }
    }
  }
  if (samples == 0 || pairs == 0) return {};
  ColourHistogramStats stats;
  for (const std::uint64_t c : counts) {
    if (static_cast<double>(c) >= 0.005 * static_cast<double>(samples)) ++stats.buckets;
  }
  std::sort(counts.begin(), counts.end(), std::greater<>());
  const std::uint64_t top = counts[0] + counts[1] + counts[2] + counts[3];
  stats.top4 = static_cast<float>(top) / static_cast<float>(samples);
  stats.soft = static_cast<float>(soft) / static_cast<float>(pairs);
  return stats;
}

Result<bool, ImageImportError> admits_chart_shape(const DecodedImage& frame, std::uint32_t cols, std::uint32_t rows,
                                                  const Deadline& deadline) {
  // Small lattices pass before anything is measured, and before the deadline is looked at.
  if (cols < 10 || rows < 10) return true;
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  const float cw = static_cast<float>(frame.width) / static_cast<float>(cols);
  const float ch = static_cast<float>(frame.height) / static_cast<float>(rows);

  // Colour pass: one sample at each cell centre.
  std::size_t palette = 0;
  {
    const RgbImage rgb = rgb8_view(frame);
    if (rgb.width != 0 && rgb.height != 0) {
      std::vector<RgbSample> samples;
      for (std::uint32_t r = 0; r < rows; ++r) {
        if (auto late = deadline.check(); !late) return fail(std::move(late).error());
        const std::uint32_t y = saturate_u32(static_cast<float>(r) * ch + 0.5f * ch);
        for (std::uint32_t c = 0; c < cols; ++c) {
          const std::uint32_t x = saturate_u32(static_cast<float>(c) * cw + 0.5f * cw);
          // A centre rounded past the last pixel gives no sample.
          if (x >= rgb.width || y >= rgb.height) continue;
          const std::uint8_t* p = &rgb.pixels[(static_cast<std::size_t>(y) * rgb.width + x) * 3];
          samples.push_back({p[0], p[1], p[2]});
        }
      }
      palette = dominant_colours(samples).size();
    }
  }
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());

  // Ink pass: the dark share of each cell's central half.
  InkMeasures ink;
  const GreyImage grey = to_grey(frame);
  if (grey.width >= 8 && grey.height >= 8) {
    std::uint64_t counted = 0, inked = 0, symbolic = 0;
    auto walked = detail::for_each_central_half(
        grey.width, grey.height, cols, rows, deadline,
        [&](std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) {
          ++counted;
          std::uint64_t dark = 0;
          for (std::uint32_t y = y0; y <= y1; ++y) {
            for (std::uint32_t x = x0; x <= x1; ++x) dark += grey.at(x, y) < 128 ? 1 : 0;
          }
          const std::uint64_t read = std::uint64_t{x1 - x0 + 1} * (y1 - y0 + 1);
          const float f = static_cast<float>(dark) / static_cast<float>(read);
          // Ink here is any grey under 128, whatever the paper. Under 2% the cell counts as empty;
          // from 85% it is inked but solid, so only the range between adds to the marks.
          if (f >= 0.02f) {
            ++inked;
            if (f < 0.85f) ++symbolic;
          }
        });
    if (!walked) return fail(std::move(walked).error());
    if (counted > 0) {
      ink.inked = static_cast<float>(inked) / static_cast<float>(counted);
      ink.symbolic = static_cast<float>(symbolic) / static_cast<float>(counted);
    }
  }
  // Turns the symbolic share of all cells into a share of the inked ones, with the tiny floor
  // guarding the division. Of 400 cells, 100 inked and 30 symbolic give 0.25 and 0.075, a ratio of
  // 0.3.
  const float ratio = ink.inked > 1.1920929e-7f ? ink.symbolic / ink.inked : 0.0f;
  // The cases stand alone: almost no ink, five colours or more, mostly marks, or some marks backed
  // by at least three colours. A ratio of 0.3 with two colours is refused, with three it is
  // admitted.
  const bool admitted = ink.inked < 0.02f || palette > 4 || ratio >= 0.6f || (ratio >= 0.2f && palette >= 3);
  // The histogram is computed only for the trace and has no part in the answer.
  if (debug_switch_on(kDebugRaster)) {
    const ColourHistogramStats stats = colour_histogram_stats(frame);
    write_trace("[classifier] admits_chart_shape " + std::to_string(cols) + "x" + std::to_string(rows) +
                " palette=" + std::to_string(palette) + " inked=" + fixed3(ink.inked) + " symbolic=" + fixed3(ratio) +
                " buckets=" + std::to_string(stats.buckets) + " top4=" + fixed3(stats.top4) +
                " soft=" + fixed3(stats.soft) + " -> " + (admitted ? "true" : "false"));
  }
  return admitted;
}

}  // namespace velmorin::image

namespace velmorin::image {

namespace {

// The element at index floor(n / 2) of the values in ascending order.
std::uint8_t upper_median(std::vector<std::uint8_t>& values) {
  // Needs at least one value and leaves the list reordered. For 10, 20, 30, 40 it gives 30.
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace

// Takes each cell's median colour, finds the dominant colours of those medians, then assigns every
// median to its nearest one and counts the misses.
Result<FlatRenderReading, ImageImportError> read_flat_render(const DecodedImage& frame, std::uint32_t cols,
                                                             std::uint32_t rows, const Deadline& deadline) {
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  const RgbImage rgb = rgb8_view(frame);
  const FlatRenderReading degenerate{};
  if (rgb.width < 8 || rgb.height < 8 || cols == 0 || rows == 0) return degenerate;
  const float cw = static_cast<float>(rgb.width) / static_cast<float>(cols);
  const float ch = static_cast<float>(rgb.height) / static_cast<float>(rows);

  std::vector<RgbSample> medians;
  std::array<std::vector<std::uint8_t>, 3> channel;
  for (std::uint32_t r = 0; r < rows; ++r) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    // The box follows the same bounds as for_each_central_half, and the two should stay in step. A
    // box that passes both tests is at least 2 × 2 pixels, so the medians always have values.
    const std::uint32_t y0 = saturate_u32(static_cast<float>(r) * ch + 0.25f * ch);
    const std::uint32_t y1 = saturate_u32(static_cast<float>(r) * ch + 0.75f * ch);
    if (!(y0 < y1 && y1 < rgb.height)) continue;
    for (std::uint32_t c = 0; c < cols; ++c) {
      const std::uint32_t x0 = saturate_u32(static_cast<float>(c) * cw + 0.25f * cw);
      const std::uint32_t x1 = saturate_u32(static_cast<float>(c) * cw + 0.75f * cw);
      if (!(x0 < x1 && x1 < rgb.width)) continue;
      for (auto& values : channel) values.clear();
      // Both ends of the box are included.
      for (std::uint32_t y = y0; y <= y1; ++y) {
        const std::uint8_t* p = &rgb.pixels[(std::size_t{y} * rgb.width + x0) * 3];
        for (std::uint32_t x = x0; x <= x1; ++x, p += 3)
          for (int k = 0; k < 3; ++k) channel[k].push_back(p[k]);
      }
      // The median is taken per channel, so a mark covering less than half the box leaves the
      // cell's fill colour standing.
      medians.push_back({upper_median(channel[0]), upper_median(channel[1]), upper_median(channel[2])});
    }
  }
  if (medians.empty()) return degenerate;

  const std::vector<MeanColour> palette = dominant_colours(medians);
  std::vector<std::uint64_t> counts(palette.size(), 0);
  std::uint64_t off = 0;
  for (const RgbSample& m : medians) {
    std::size_t best = 0;
    float best_distance = 0;
    for (std::size_t i = 0; i < palette.size(); ++i) {
      float sum = 0;
      for (int k = 0; k < 3; ++k) {
        const float d = static_cast<float>(m[k]) - palette[i][k];
        sum += d * d;
      }
      const float distance = std::sqrt(sum);
      if (i == 0 || distance < best_distance) {
        best = i;
        best_distance = distance;
      }
    }
    // Tighter than the 16 within which dominant colours merge, so a median near a merged colour
    // can still count as off the palette.
    if (!palette.empty() && best_distance <= 12.0f) {
      ++counts[best];
    } else {
      ++off;
    }
  }
  // Sorted so that index 1 is the second most populous colour. With 100 cells counted as 70 and 20
  // and 10 off, second_share is 0.2 and off_palette 0.1.
  std::sort(counts.begin(), counts.end(), std::greater<>());
  const float measured = static_cast<float>(medians.size());
  FlatRenderReading reading;
  reading.colours = palette.size();
  reading.off_palette = static_cast<float>(off) / measured;
  reading.second_share = counts.size() >= 2 ? static_cast<float>(counts[1]) / measured : 0.0f;
  return reading;
}

}  // namespace velmorin::image
