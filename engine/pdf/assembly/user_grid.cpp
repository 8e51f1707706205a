#include "engine/pdf/assembly/user_grid.h"

namespace velmorin::pdf {

Result<AssembledChart, PdfImportError> assemble_user_grid(const PageScan& page, const UserGrid& grid,
                                                          const PdfImportOptions& options,
                                                          const std::vector<LegendRow>& legend,
                                                          const ImportDeadline& deadline) {
  (void)page;
  (void)grid;
  (void)options;
  (void)legend;
  if (deadline_passed(deadline)) return fail(PdfImportError::timeout());
  return fail(PdfImportError::extraction("no stitch placed inside the user grid"));
}

float glyph_chart_likelihood(const std::vector<InGridGlyph>& in_grid, std::uint32_t cols, std::uint32_t rows) {
  (void)in_grid;
  (void)cols;
  (void)rows;
  return 0.0f;
}

}  // namespace velmorin::pdf
