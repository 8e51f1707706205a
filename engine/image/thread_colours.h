#pragma once
// Measured colours of a chart's thread entries. Cells are classed by 5-bit
// colour keys, which stand for the lower corner of their bucket: up to 7 below
// the printed colour in every channel, enough to name a neighbouring thread
// for pale and dark colours (a pale peach read as the next darker one). Each
// entry is measured again from the pixels of its cells and named again.

#include <optional>
#include <string>

#include "engine/image/cells.h"
#include "engine/image/chart_build.h"
#include "engine/image/cloth.h"
#include "engine/image/deadline.h"
#include "engine/core/quad_grid.h"
#include "engine/image/pixels.h"

namespace velmorin::image {

// The mean of the pixels in the central halves of the cells stitched in one
// entry that lie within 12 of the entry's colour bucket (its middle, then the
// mean of that first gathering); none when no pixel is that near.
std::optional<Rgb> measured_entry_colour(const RgbImage& image, const CellGeometry& geometry, const Chart& chart,
                                         std::uint32_t palindex);

// Every thread entry (not the cloth) takes its measured colour and the
// nearest thread of the brand to it, with its binding; entries whose cells
// hold no near pixel stay as they are. Stitches, symbols and the note are
// unchanged. Checks the deadline before each entry.
Result<void, ImageImportError> measure_thread_colours(const RgbImage& image, const CellGeometry& geometry,
                                                      const std::string& brand, ImageChart& chart,
                                                      const Deadline& deadline);
// The same on a user grid, each cell's central half taken at 9 × 9 points.
Result<void, ImageImportError> measure_thread_colours(const RgbImage& image, const UserGrid& grid,
                                                      const std::string& brand, ImageChart& chart,
                                                      const Deadline& deadline);

}  // namespace velmorin::image
