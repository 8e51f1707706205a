#pragma once
// The chart read from one page inside a grid that the user drew: every
// visible glyph placed in its cell of the grid, bound to the given legend
// rows by symbol, else to the nearest thread of the brand.

#include <cstdint>
#include <vector>

#include "engine/core/quad_grid.h"
#include "engine/core/result.h"
#include "engine/import/import_deadline.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/assembly/assembled_chart.h"
#include "engine/pdf/document/page_scan.h"

namespace velmorin::pdf {

// The chart of `page` inside `grid` (corners in page space). With legend rows
// every row becomes a palette item and clusters bind to rows by symbol; other
// symbols, and every cluster without legend rows, get the nearest brand
// thread. Fails with Timeout when the deadline passes, and with Extraction
// (no chart found) when the grid places no stitch; a caller that tries
// another reading (the page's image) does so on that error.
Result<AssembledChart, PdfImportError> assemble_user_grid(const PageScan& page, const UserGrid& grid,
                                                          const PdfImportOptions& options,
                                                          const std::vector<LegendRow>& legend,
                                                          const ImportDeadline& deadline);

// One glyph inside the user grid, with its own fill colour.
struct InGridGlyph {
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  const PageGlyph* glyph = nullptr;
};

// How chart-like the glyphs inside a user grid are, 0..1: the share of
// occupied cells times the variety of colours or symbols; 0 below 4 x 4.
float glyph_chart_likelihood(const std::vector<InGridGlyph>& in_grid, std::uint32_t cols, std::uint32_t rows);

}  // namespace velmorin::pdf
