#pragma once
// Charts seen at a slant: a scan turned by a degree or two, or a phone photo
// of the printed sheet seen a little from one side. The chart's outer border
// is found as four long dark lines (two near-level, two near-upright), and
// the picture is warped so that the border becomes an upright rectangle, on
// which the grid searches then run as on a flat picture.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "engine/core/quad_grid.h"
#include "engine/image/base/deadline.h"
#include "engine/image/base/pixels.h"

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

// Whether the quad's opposite sides differ in direction or length (a sheet
// seen from one side) rather than forming a turned rectangle.
bool seen_in_perspective(const ChartQuad& quad);

// Where warp_quad_upright puts the quad: an upright rectangle of the quad's
// longer side lengths, a margin of 8 % of the longer side plus 8 px from the
// picture's corner.
ChartQuad upright_border(const ChartQuad& quad);

// The picture warped so that the quad becomes an upright rectangle of its
// own side lengths, with a margin of paper around it (8-bit RGB).
DecodedImage warp_quad_upright(const DecodedImage& image, const ChartQuad& quad);

// The picture (8-bit RGB) with uneven light evened out: the paper's colour,
// modelled as a smooth surface per channel from the paper outside the chart's
// upright border (a chart may be filled wall to wall with a pale thread),
// becomes white.
Result<DecodedImage, ImageImportError> even_out_paper(const DecodedImage& rgb, const std::optional<ChartQuad>& chart,
                                                      const Deadline& deadline);

// A straightened picture and the chart border's place in it (the upright
// rectangle the border quad was warped to).
struct StraightenedChart {
  DecodedImage picture;
  ChartQuad border;
};

// The straightened picture, its light evened out, when the chart's border is
// turned or seen in perspective by more than a trace; none when the chart
// already stands level (or no border is found).
Result<std::optional<StraightenedChart>, ImageImportError> straighten_chart(const DecodedImage& image,
                                                                            const Deadline& deadline);

// straighten_chart that, when the picture is to be read as it is (none
// returned), hands back the picture's grey it made for the border search in
// `level_grey` (empty for pictures under 80 px a side, or on an error).
Result<std::optional<StraightenedChart>, ImageImportError> straighten_chart(const DecodedImage& image,
                                                                            const Deadline& deadline,
                                                                            std::optional<GreyImage>& level_grey);

// The columns and rows inside an upright border, from the period of the
// rules across and down it; none when no clear period shows on either axis
// or the two periods disagree (cells far from square).
Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>, ImageImportError> border_cell_counts(
    const DecodedImage& picture, const ChartQuad& border, const Deadline& deadline);

}  // namespace velmorin::image
