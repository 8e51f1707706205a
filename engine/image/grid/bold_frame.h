#pragma once
// A found frame read on the chart's own cells and grown to the chart's outer
// rule. Web pattern makers export charts with a pale grey grid and darker
// rules every 5 or 10 cells: the rule searches then frame the dark rules
// alone (cells of 5 × 5 or 10 × 10 stitches), or every other thin rule, or a
// part of the chart whose pale rules happen to reach the rule threshold
// (fills as grey as the rules hide them in grey).

#include <optional>

#include "engine/image/base/deadline.h"
#include "engine/image/grid/grid_frame.h"
#include "engine/image/grid/picture_counts.h"

namespace velmorin::image {

// A frame whose lines lie midway between stronger rules (fitted to the
// middles of symbols printed in every cell) is first moved half a cell onto
// them. Its cells are then divided into the finest square cells whose thin
// rules (told by colour, so that pale rules over fills of their own grey
// still show) peak at 70 % of the predicted places at least, well above the
// middles of the cells beside them; frames with cells under 12 px are not
// divided. The lattice is then grown past its outer lines one row or column
// at a time while the lattice lines across run on through the next band, so
// that bare rows and columns at the chart's edge are kept and the rulers,
// legend and footer beyond the outer rule are not. Each axis is refitted to
// where its rules peak. None when the frame is neither moved, divided nor
// grown (or its cells are not square and it is not divided). Errors: Timeout.
Result<std::optional<GridFrame>, ImageImportError> refine_bold_frame(const DecodedImage& image,
                                                                    const GridFrame& frame,
                                                                    const Deadline& deadline);

// refine_bold_frame of the detection's picture, the ink around the frame
// read from its counts.
Result<std::optional<GridFrame>, ImageImportError> refine_bold_frame(PictureCounts& picture, const GridFrame& frame,
                                                                    const Deadline& deadline);

}  // namespace velmorin::image
