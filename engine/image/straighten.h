#pragma once
// Charts seen at a slant: a scan turned by a degree or two, or a phone photo
// of the printed sheet seen a little from one side. The chart's outer border
// is found as four long dark lines (two near-level, two near-upright), and
// the picture is warped so that the border becomes an upright rectangle, on
// which the grid searches then run as on a flat picture.

#include <array>
#include <optional>

#include "engine/core/quad_grid.h"
#include "engine/image/deadline.h"

namespace velmorin::image {

// The chart border's corners in picture pixels: top-left, top-right,
// bottom-right, bottom-left.
struct ChartQuad {
  std::array<GridPoint, 4> corners;
  bool operator==(const ChartQuad&) const = default;
};

// The border of the chart: the outermost long dark lines on each side, each
// fitted to the line's centre along its length. None when the picture holds
// no such four lines or they do not close into a plausible chart.
Result<std::optional<ChartQuad>, ImageImportError> find_chart_border(const DecodedImage& image,
                                                                     const Deadline& deadline);

// The largest turn of the quad's four sides away from level or upright, in
// degrees.
float quad_tilt_degrees(const ChartQuad& quad);

// The picture warped so that the quad becomes an upright rectangle of its
// own side lengths, with a margin of paper around it (8-bit RGB).
DecodedImage warp_quad_upright(const DecodedImage& image, const ChartQuad& quad);

// The straightened picture when the chart's border is turned or seen in
// perspective by more than a trace; none when the chart already stands level
// (or no border is found).
Result<std::optional<DecodedImage>, ImageImportError> straighten_chart(const DecodedImage& image,
                                                                       const Deadline& deadline);

}  // namespace velmorin::image
