#pragma once
// The ways into the PDF importer beside the driver: the automatic import,
// the chart of one page read inside a user-drawn grid (with the raster second
// try on the page's image), and the region imports: a pattern region with
// its legend, and the legend rows of one region.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/chart.h"
#include "engine/core/import_report.h"
#include "engine/core/quad_grid.h"
#include "engine/core/result.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/driver/chart_readings.h"
#include "engine/pdf/driver/import_driver.h"
#include "engine/pdf/driver/symbol_font.h"
#include "engine/pdf/objects/pdf_objects.h"

namespace velmorin::pdf {

// The whole automatic import; the chart carries the diagnostics record built
// from its report. `analysed_font` as run_pdf_import fills it. With
// `first_stage` (made from the same bytes under the same reading limits) the
// import goes on from it instead of opening and analysing the bytes again.
Result<ParsedChart, PdfImportError> import_pdf(std::string_view pdf, const PdfImportOptions& options,
                                               ChartReadings& readings, AnalysedChartFont* analysed_font = nullptr,
                                               std::optional<AnalysedPdf> first_stage = std::nullopt);

// import_pdf's chart alone, its diagnostics record removed.
Result<Chart, PdfImportError> import_pdf_chart(std::string_view pdf, const PdfImportOptions& options,
                                               ChartReadings& readings, AnalysedChartFont* analysed_font = nullptr);

// The chart inside `grid` on one page (0-based): the vector reading, else the
// page's image read with the grid. Extraction when the page does not exist.
Result<Chart, PdfImportError> import_pdf_page_with_grid(std::string_view pdf, std::uint32_t page,
                                                        const UserGrid& grid, const PdfImportOptions& options,
                                                        ChartReadings& readings);

// The raster second try for a chart without full stitches: the page's image
// read with the grid replaces `chart` and its report is returned; nothing
// when the chart has stitches or the image gives nothing; Timeout when the
// deadline passed meanwhile.
Result<std::optional<ImportReport>, PdfImportError> raster_user_grid_page(
    const PdfDocument& document, std::uint32_t page, const UserGrid& grid, const PdfImportOptions& options,
    const PdfBudgets& budgets, Chart& chart, ChartReadings& readings);

// The rows whose number is one of `names` ignoring ASCII case, in order.
void retain_by_name(std::vector<LegendRow>& rows, const std::vector<std::string>& names);

// Drops every row whose symbol and colour (31 levels a channel) repeat an
// earlier row's or one of `keys`, adding the kept rows' keys to `keys`.
struct LegendColourKey {
  std::uint32_t code_point = 0;
  std::uint32_t r = 0, g = 0, b = 0;
  auto operator<=>(const LegendColourKey&) const = default;
};
void remove_rows_with_colour_keys(std::vector<LegendRow>& rows, std::vector<LegendColourKey>& keys);

// PdfImporter::import_pdf_regions: the pattern region read with its legend
// under the request's deadline; the chart carries the diagnostics record
// built from its report.
Result<ParsedChart, PdfImportError> import_pdf_regions(const PdfRegionImport& request, ChartReadings& readings);

// PdfImporter::read_pdf_legend: the legend rows inside the request's region.
Result<std::vector<LegendRow>, PdfImportError> read_pdf_legend(const PdfLegendRead& request,
                                                               ChartReadings& readings);

}  // namespace velmorin::pdf
