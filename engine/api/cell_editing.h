#pragma once
// Cell editing: the drawing operations on the full stitches of an OXS chart
// file. Give one cell a thread, clear one cell, flood-fill a connected area of
// one thread with another, paint a rectangle. Only full stitches are read or
// changed; marks, other stitch kinds, the palette and the properties stay.
//
// The API functions check the path's extension, then run their edit inside
// the in-place edit frame (per-file lock, fresh read, atomic write). The chart
// steps below are the edits themselves, on a chart in memory.

#include <cstdint>
#include <string>

#include "engine/core/chart.h"
#include "engine/core/result.h"

namespace velmorin {

// Gives cell (x, y) the palette index: the first full stitch there takes it,
// or a new unmarked stitch is appended when the cell is empty. The file is
// rewritten even when nothing changed.
Result<void, std::string> reassign_cell(const std::string& path, std::uint32_t x, std::uint32_t y,
                                        std::uint32_t palindex);

// Removes every full stitch at cell (x, y); the file is rewritten even when
// the cell was empty.
Result<void, std::string> unset_cell(const std::string& path, std::uint32_t x, std::uint32_t y);

// Recolours the 4-connected area of the seed cell's thread with `palindex`
// and returns how many cells changed. A seed without a stitch, or one that
// already has the index, returns 0 and leaves the file untouched.
Result<std::uint32_t, std::string> flood_fill(const std::string& path, std::uint32_t x, std::uint32_t y,
                                              std::uint32_t palindex);

// Paints the rectangle between two corners (inclusive, clamped to the chart)
// with `palindex`: stitches inside are recoloured, empty cells get a new
// stitch. Returns how many stitches were recoloured or added.
Result<std::uint32_t, std::string> paint_rect(const std::string& path, std::uint32_t x0, std::uint32_t y0,
                                              std::uint32_t x1, std::uint32_t y1, std::uint32_t palindex);

// ---- The edits on a chart in memory -----------------------------------------

// The edit of reassign_cell; fails with "palette has no index {}".
Result<void, std::string> reassign_cell_in_chart(Chart& chart, std::uint32_t x, std::uint32_t y,
                                                 std::uint32_t palindex);

// The edit of unset_cell.
void unset_cell_in_chart(Chart& chart, std::uint32_t x, std::uint32_t y);

// The edit of flood_fill: the number of cells recoloured (0 when nothing
// changed). Fills with an explicit stack, so any area size is safe.
Result<std::uint32_t, std::string> flood_fill_in_chart(Chart& chart, std::uint32_t x, std::uint32_t y,
                                                       std::uint32_t palindex);

// The edit of paint_rect: the number of stitches recoloured or added.
Result<std::uint32_t, std::string> paint_rect_in_chart(Chart& chart, std::uint32_t x0, std::uint32_t y0,
                                                       std::uint32_t x1, std::uint32_t y1,
                                                       std::uint32_t palindex);

}  // namespace velmorin
