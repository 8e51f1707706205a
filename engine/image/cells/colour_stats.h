#pragma once
// Small measurements the chart assemblies share: the colour of a frame's
// margin, a robust outlier bound, and how much of a ring around a cell
// matches a colour (alone, or over a list of candidate cells).

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/image/cells/cells.h"

namespace velmorin::image {

// The mean colour of the 4-px ring around the frame grown by `band`, when
// 90 % of the ring falls in one 5-bit bucket; none otherwise, or when the
// picture holds fewer ring pixels than the frame's perimeter.
std::optional<Rgb> frame_surround_colour(const RgbImage& image, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                                         std::int64_t y1, std::int64_t band);

// Median plus six median absolute deviations (upper middle elements); 0 for
// an empty list.
float robust_upper_bound(const std::vector<float>& values);

struct RingShare {
  bool sampled = false;
  float share = 0;  // meaningful only when sampled
};

// Share of the ring (outer box less inner box) whose colour, low three bits
// cleared, lies within 24 of `reference`.
RingShare ring_colour_share(const RgbImage& image, const ProbeBox& outer, const ProbeBox& inner, Rgb reference);

struct RingCandidate {
  std::size_t cell = 0;       // index into the cell list
  std::uint8_t kind = 0;      // kind 2 is measured but gives no record
  std::uint32_t payload = 0;  // the caller's
};

struct RingTestRecord {
  std::uint8_t kind = 0;
  std::uint32_t payload = 0;
  std::size_t cell = 0;
  bool marked = false;  // sampled and at least 35 % of the ring matches
  Rgb colour;           // the cell's colour
};

struct RingTestGeometry {
  float inner_origin_x = 0, inner_origin_y = 0;
  float inner_pitch_x = 0, inner_pitch_y = 0;
  float inset_x = 0, inset_y = 0;
  float outer_origin_x = 0, outer_origin_y = 0;
  float outer_pitch_x = 0, outer_pitch_y = 0;
};

// ring_colour_share over the candidates' cells, in order, checking the
// deadline whenever the cell row changes. The only error is Timeout.
Result<std::vector<RingTestRecord>, ImageImportError> ring_test_candidates(
    const RgbImage& image, const CellList& cells, const std::vector<RingCandidate>& candidates,
    const RingTestGeometry& geometry, Rgb reference, const Deadline& deadline);

}  // namespace velmorin::image
