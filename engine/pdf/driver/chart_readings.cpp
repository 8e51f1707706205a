/*
 * Connects the ChartReadings interface to the free functions that do the reading. The methods hold
 * no data of their own: they pass their arguments on and return the answer unchanged, so limits,
 * deadlines and warnings are handled by the functions behind them. Since the methods are virtual,
 * a test double can replace one reader and keep the others. Document loading gets here through
 * ReadingsPageAnalysis, which forwards to analyze_pdf_pages.
 */
#include "engine/pdf/driver/chart_readings.h"

#include "engine/pdf/assembly/auto_scan.h"
#include "engine/pdf/assembly/user_grid.h"
#include "engine/pdf/assembly/vector_fill.h"
#include "engine/pdf/grid/declared_size_match.h"
#include "engine/pdf/grid/page_grid.h"
#include "engine/pdf/legend/legend_pages.h"
#include "engine/pdf/legend/text_legend.h"
#include "engine/pdf/raster/raster_fallback.h"

namespace velmorin::pdf {

Result<std::vector<PageScan>, PdfImportError> ChartReadings::analyze_pdf_pages(const PdfDocument& document,
                                                                               const PdfBudgets& budgets,
                                                                               std::vector<std::string>& warnings) {
  // The pdf:: prefix picks the free function; inside the class the bare name finds the member,
  // which takes three arguments. The fourth one hands page analysis its legend row counter from
  // outside.
  return pdf::analyze_pdf_pages(document, budgets, warnings, count_nogrid_legend_rows);
}

// Changes the caller's pages in place, so readers called afterwards work with the new lattice.
void ChartReadings::fit_expected_size_lattice(std::vector<PageScan>& pages, std::uint32_t cols, std::uint32_t rows) {
  apply_dimension_hints(pages, cols, rows);
}

void ChartReadings::match_declared_sizes(std::vector<PageScan>& pages, const std::vector<DeclaredSize>& sizes) {
  // Without the prefix this would call the method itself, without end. The same holds for the
  // other forwards whose free function shares the method's name and parameters.
  pdf::match_declared_sizes(pages, sizes);
}

DocumentInfo ChartReadings::read_pdf_info(const PdfDocument& document) { return pdf::read_pdf_info(document); }

// There are three outcomes to tell apart: a failed Result is an import error, a good Result with
// an empty optional means no chart was found, and otherwise the chart is inside. Callers must test
// both layers.
Result<std::optional<AssembledChart>, PdfImportError> ChartReadings::assemble_auto_scan(
    const std::vector<PageScan>& pages, const PdfImportOptions& options, const std::vector<DeclaredSize>& sizes,
    const ImportDeadline& deadline, const BeforeStitches& before_stitches) {
  return pdf::assemble_auto_scan(pages, options, sizes, deadline, before_stitches);
}

Result<std::optional<AssembledChart>, PdfImportError> ChartReadings::detect_vector_fill_cells(
    const std::vector<PageScan>& pages, const PdfImportOptions& options, const std::vector<DeclaredSize>& sizes,
    const ImportDeadline& deadline) {
  return pdf::detect_vector_fill_cells(pages, options, sizes, deadline);
}

Chart ChartReadings::no_chart_message(const std::vector<PageScan>& pages) { return pdf::no_chart_message(pages); }

// Unlike the automatic readers, this has no "not found" answer: the result is either a chart or an
// error.
Result<AssembledChart, PdfImportError> ChartReadings::assemble_user_grid(const PageScan& page, const UserGrid& grid,
                                                                         const PdfImportOptions& options,
                                                                         const std::vector<LegendRow>& extra_rows,
                                                                         const ImportDeadline& deadline) {
  return pdf::assemble_user_grid(page, grid, options, extra_rows, deadline);
}

// Returns nothing, so whatever the scan has to tell reaches the caller through the warnings alone.
void ChartReadings::scan_page_image_xobjects(const PdfDocument& document, std::vector<std::string>& warnings,
                                             const ImportDeadline& deadline) {
  pdf::scan_page_image_xobjects(document, warnings, deadline);
}

bool ChartReadings::pages_with_placed_images(const PdfDocument& document, const ImportDeadline& deadline) {
  // The picture test takes whole budgets while the interface offers only a deadline; the other
  // fields keep their defaults and do not follow the import options.
  PdfBudgets budgets;
  budgets.deadline = deadline;
  return has_dominating_picture(document, budgets);
}

// The return type has no room for an error, so a caller that gets nothing back and needs to know
// whether time ran out must check the deadline itself.
std::optional<ParsedChart> ChartReadings::run_raster_fallback(const PdfDocument& document,
                                                              const PdfImportOptions& options,
                                                              const PdfBudgets& budgets,
                                                              const std::vector<DeclaredSize>& sizes) {
  return pdf::run_raster_fallback(document, options, budgets, sizes);
}

std::optional<TiledRasterRead> ChartReadings::read_tiled_raster(const PdfDocument& document,
                                                                const PdfImportOptions& options,
                                                                const PdfBudgets& budgets,
                                                                const std::vector<DeclaredSize>& sizes) {
  return pdf::read_tiled_raster(document, options, budgets, sizes);
}

// Takes no import options, so the budgets are the only limits the caller can set here.
std::optional<TiledRasterRead> ChartReadings::read_raster_2d(const PdfDocument& document, const PdfBudgets& budgets,
                                                             const std::vector<DeclaredSize>& sizes) {
  return pdf::read_raster_2d(document, budgets, sizes);
}

std::optional<ParsedChart> ChartReadings::read_page_with_user_grid(const PdfDocument& document, std::uint32_t page,
                                                                   const UserGrid& grid,
                                                                   const PdfImportOptions& options,
                                                                   const PdfBudgets& budgets) {
  return pdf::read_page_with_user_grid(document, page, grid, options, budgets);
}

std::vector<LegendRow> ChartReadings::scan_legend_pages(const std::vector<PageScan>& pages) {
  return pdf::scan_legend_pages(pages);
}

std::vector<LegendRow> ChartReadings::read_text_legend(const std::vector<PageScan>& pages) {
  return pdf::read_text_legend(pages);
}

std::shared_ptr<ChartReadings> chart_readings() {
  // Built on the first call, which the language makes safe across threads, and kept until the
  // program ends. Later calls return another owner of the same object, which can be shared because
  // the class has no data members.
  static const auto readings = std::make_shared<ChartReadings>();
  return readings;
}

}  // namespace velmorin::pdf
