#pragma once
// Grid adoption: which lattice, if any, a picture's cells lie on. The
// candidate of grid detection passes the chart-shape gate or is refused; a
// refused frame is retried once with the autocorrelation lattice and may be
// rescued as a flat rendering; a picture without any candidate falls back on
// detected line pairs. Nothing adopted still gives a chart: the empty one
// with a note.

#include <optional>
#include <string>
#include <vector>

#include "engine/image/assembly/image_reports.h"
#include "engine/image/grid/grid_frame.h"
#include "engine/image/grid/line_pair_grid.h"

namespace velmorin::image {

struct AdoptedChart {
  Chart chart;
  ImageImportReport report;
};

// "{cols}x{rows} at ({x},{y}) {w}x{h}".
std::string describe_frame(const GridFrame& frame);

// The paper colour around the frame's lattice (band 2 px).
std::optional<Rgb> candidate_surround_colour(const RgbImage& image, const GridFrame& frame);

// Why the autocorrelation frame may not replace the refused one, or none when
// it may.
std::optional<std::string> retry_rejection(const GridFrame& retry, const GridFrame& refused);

// Whether a flat-render reading rescues a refused frame.
bool flat_render_rescues(std::uint64_t colours, float off_palette, float second_share);

// The vote threshold of the line detector on a W × H picture.
std::uint32_t line_vote_threshold(std::uint32_t width, std::uint32_t height);

// Whether the line-pair grid's cells are square enough to read.
bool line_pair_cells_square(const LinePairGrid& grid);

// The chart of the picture and its import report. Errors are those of the
// stages; once a frame has been refused, an expired budget gives the no-grid
// chart instead.
Result<AdoptedChart, ImageImportError> adopt_grid(const DecodedImage& image, const ImageImportOptions& options,
                                                  const Deadline& deadline);

}  // namespace velmorin::image
