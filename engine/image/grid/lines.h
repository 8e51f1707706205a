#pragma once
// Straight-line detection: an edge map, a vote over (distance, angle) in
// one-degree steps, suppression of all but the local peaks, and each peak
// turned into a segment inside the picture. Grid adoption falls back on it
// when grid detection found no chart frame.

#include <cstdint>
#include <vector>

#include "engine/image/base/deadline.h"

namespace velmorin::image {

struct LineDetectParams {
  std::uint32_t vote_threshold = 30;    // least edge pixels on a reported line
  std::uint32_t suppression_radius = 3; // half-size of the peak window, in vote cells
  float edge_low = 50.0f;               // hysteresis thresholds of the edge detector
  float edge_high = 100.0f;
};

// A detected line segment from (x1, y1) to (x2, y2), in picture pixels.
struct DetectedLine {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const DetectedLine&) const = default;
};

// The long straight lines of the picture, ordered by angle, then by distance
// from the top-left pixel. A picture without edges gives an empty list. The
// only error is Timeout, checked before each row of the vote.
Result<std::vector<DetectedLine>, ImageImportError> detect_lines(const DecodedImage& image,
                                                                 const LineDetectParams& params,
                                                                 const Deadline& deadline);

// The segment of the line x·cos(angle) + y·sin(angle) = r inside a W × H
// picture (both bounds included); a line that misses the picture keeps its
// far end points 4096 px either side of its foot point.
DetectedLine clip_polar_line(float r, std::uint32_t angle_degrees, float width, float height);

}  // namespace velmorin::image
