#pragma once
// The chart-shape gate: does a lattice of cols × rows cells laid over a frame
// look like a printed chart, a colour chart (several distinct cell colours)
// or a symbol chart (cells holding small marks rather than solid fills)?

#include <array>
#include <cstdint>
#include <vector>

#include "engine/image/base/deadline.h"

namespace velmorin::image {

using RgbSample = std::array<std::uint8_t, 3>;
using MeanColour = std::array<float, 3>;

// The frame's dominant colours: 12-bit colour buckets holding the modal count
// or at least 1% of the other samples (and two samples), by count (ties by
// mean red, green, blue ascending), each kept only when farther than 16 from
// every colour kept before. Empty for no samples.
std::vector<MeanColour> dominant_colours(const std::vector<RgbSample>& samples);

struct ColourHistogramStats {
  std::uint64_t buckets = 0;  // colour keys holding at least 0.5% of the samples
  float top4 = 1.0f;          // share of the four largest buckets
  float soft = 0.0f;          // share of neighbour pairs differing by 1..12
};

// Statistics of a subsample of about 300,000 pixels; printed by the gate's
// trace only.
ColourHistogramStats colour_histogram_stats(const DecodedImage& frame);

// True when the frame may be a chart: always for fewer than 10 columns or
// rows, for a nearly blank frame, more than four dominant cell colours, or
// inked cells that are mostly marks rather than solid fills. The only error
// is Timeout.
Result<bool, ImageImportError> admits_chart_shape(const DecodedImage& frame, std::uint32_t cols, std::uint32_t rows,
                                                  const Deadline& deadline);

// How a frame reads as a flat rendering (one solid colour a cell).
struct FlatRenderReading {
  std::uint64_t colours = 0;  // dominant colours among the cells' median colours
  float off_palette = 1.0f;   // share of measured cells farther than 12 from every dominant colour
  float second_share = 0.0f;  // share of measured cells on the second most populous colour

  bool operator==(const FlatRenderReading&) const = default;
};

// Measures the central half of each cell of a cols × rows lattice laid over
// the frame. A frame under 8 px a side, or with no measured cell, gives the
// degenerate reading (0, 1.0, 0.0). The only error is Timeout.
Result<FlatRenderReading, ImageImportError> read_flat_render(const DecodedImage& frame, std::uint32_t cols,
                                                             std::uint32_t rows, const Deadline& deadline);

}  // namespace velmorin::image
