#pragma once
// Measured colours of a chart's thread entries. Cells are classed by 5-bit
// colour keys, which stand for the lower corner of their bucket: up to 7 below
// the printed colour in every channel, enough to name a neighbouring thread
// for pale and dark colours (a pale peach read as the next darker one). Each
// entry is measured again from the pixels of its cells and named again.

#include <optional>
#include <string>

#include "engine/core/quad_grid.h"
#include "engine/image/base/deadline.h"
#include "engine/image/base/pixels.h"
#include "engine/image/cells/cells.h"
#include "engine/image/cells/chart_build.h"
#include "engine/image/cells/cloth.h"

namespace velmorin::image {

// The colour of one entry measured where the fill of its cells lies deepest:
// in each cell, the pixels within 24 of the entry's colour (the middle of its
// bucket, then the first measure) whose chessboard distance to any other
// pixel or to the cell's edge is the cell's greatest or one less (but not 1,
// a pixel touching the edge, where the cell holds deeper ones); the
// per-channel median of those over all the entry's cells. None when no cell
// holds such a pixel. A JPEG's ringing and blurred colour planes spread from
// the rules, glyphs and neighbours, so the deepest pixels keep the truest
// colour.
std::optional<Rgb> measured_entry_colour(const RgbImage& image, const CellGeometry& geometry, const Chart& chart,
                                         std::uint32_t palindex);

// Every thread entry (not the cloth) takes its measured colour and the
// nearest thread of the brand to it, with its binding; entries whose cells
// hold no near pixel stay as they are. Stitches, symbols and the note are
// unchanged. Checks the deadline before each entry.
Result<void, ImageImportError> measure_thread_colours(const RgbImage& image, const CellGeometry& geometry,
                                                      const std::string& brand, ImageChart& chart,
                                                      const Deadline& deadline);
// The same on a user grid: the mean of the pixels near the entry's colour
// in each cell's central half, taken at 9 × 9 points.
Result<void, ImageImportError> measure_thread_colours(const RgbImage& image, const UserGrid& grid,
                                                      const std::string& brand, ImageChart& chart,
                                                      const Deadline& deadline);

// Entries named as the same thread (after measuring, two classes of cells
// may come out as one thread: a glyph's cells and the plain fills of a white
// thread) become one, the earliest: their stitches take its index, the later
// entries and their bindings go and the entries after them move down, so
// that indices stay 1, 2, ... in palette order. Entries without a thread
// ("AUTO_..." and the cloth) are left alone. Only for charts whose classes
// are colours: where symbols tell the threads apart, entries of one colour
// are threads of their own.
void merge_entries_of_one_thread(ImageChart& chart);

}  // namespace velmorin::image
