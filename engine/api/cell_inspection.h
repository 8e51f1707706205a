#pragma once
// Cell inspection and stitch queries: read-only questions of the chart viewer
// about an OXS file. What lies at one cell and which threads of a brand come
// closest to its colour; the stitch state of a list of cells; where every full
// stitch of one palette index lies. Each call reads and parses the file
// afresh, without the parse cache and without an edit lock; edits replace the
// file atomically, so a call sees the old or the new file whole.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/api_records.h"
#include "engine/core/chart.h"
#include "engine/core/result.h"

namespace velmorin {

// The full stitch at (x, y) with its palette row, and the three threads of
// `brand` nearest to its colour (CIE76 in Lab, ties in table order). An empty
// cell answers not occupied, once the brand is known.
Result<CellInspection, std::string> inspect_cell(const std::string& path, std::uint32_t x, std::uint32_t y,
                                                 const std::string& brand);

// The first full stitch at each requested cell, in request order; cells
// without one are left out, a cell asked twice is answered twice.
Result<std::vector<StitchAtCell>, std::string> stitches_at_cells(
    const std::string& path, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& cells);

// The cells of every full stitch with `palindex`, sorted by row, then column.
Result<std::vector<std::pair<std::uint32_t, std::uint32_t>>, std::string> stitches_by_palindex(
    const std::string& path, std::uint32_t palindex);

// Reads the whole file as UTF-8 text and parses it; failures read
// "parsing OXS {path}: {cause}".
Result<Chart, std::string> read_oxs_chart_file(const std::string& path);

// The answer of inspect_cell for a chart in memory.
Result<CellInspection, std::string> inspect_chart_cell(const Chart& chart, std::uint32_t x, std::uint32_t y,
                                                       const std::string& brand);

}  // namespace velmorin
