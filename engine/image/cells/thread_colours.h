#pragma once
// Measured colours of a chart's thread entries. Cells are classed by 5-bit
// colour keys, which stand for the lower corner of their bucket: up to 7 below
// the printed colour in every channel, enough to name a neighbouring thread
// for pale and dark colours (a pale peach read as the next darker one). Each
// entry is measured again from the pixels of its cells and named again.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

namespace detail {

// Whether colours lie within a radius of a centre, as the square root of
// the float sum of their squared channel differences (each difference taken
// in float) is at most the radius: the squares of every byte value per
// channel are reckoned once, and their sum is held against the radius
// squared, which for a whole radius as the thread colours use (24) decides
// the same as the correctly rounded square root.
class ColourReach {
 public:
  ColourReach(const float centre[3], float radius);
  bool within(const std::uint8_t* rgb) const {
    return m_squares[0][rgb[0]] + m_squares[1][rgb[1]] + m_squares[2][rgb[2]] <= m_limit;
  }

 private:
  std::array<std::array<float, 256>, 3> m_squares{};
  float m_limit;
};

// Of a box's fill pixels, those measured_entry_colour reads: the ones whose
// chessboard distance to the nearest other pixel or the box's edge is the
// box's greatest or one less, but not 1 where the box holds deeper ones.
// `fill`: w · h flags, row by row, replaced by the kept ones; `depth` is
// scratch.
void keep_deepest_flags(std::vector<std::uint8_t>& fill, std::uint32_t w, std::uint32_t h,
                        std::vector<std::uint16_t>& depth);
// The same on a box at most 64 pixels wide, its rows as bits (bit x is
// column x, bits from w on are ignored); the others are scratch.
void keep_deepest_rows(std::vector<std::uint64_t>& rows, std::uint32_t w, std::vector<std::uint64_t>& shallower,
                       std::vector<std::uint64_t>& deeper);

}  // namespace detail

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
