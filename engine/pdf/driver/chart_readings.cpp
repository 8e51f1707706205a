#include "engine/pdf/driver/chart_readings.h"

#include "engine/core/utf8.h"
#include "engine/pdf/grid/page_grid.h"

namespace velmorin::pdf {

Result<std::vector<PageScan>, PdfImportError> ChartReadings::analyze_pdf_pages(const PdfDocument& document,
                                                                               const PdfBudgets& budgets,
                                                                               std::vector<std::string>& warnings) {
  return pdf::analyze_pdf_pages(document, budgets, warnings);
}

void ChartReadings::fit_expected_size_lattice(std::vector<PageScan>&, std::uint32_t, std::uint32_t) {}

void ChartReadings::match_declared_sizes(std::vector<PageScan>&, const std::vector<DeclaredSize>&) {}

PdfInfoTexts ChartReadings::read_pdf_info(const PdfDocument&) { return {}; }

std::optional<ParsedChart> ChartReadings::assemble_auto_scan(const std::vector<PageScan>&, const PdfImportOptions&,
                                                             const std::vector<DeclaredSize>&,
                                                             const ImportDeadline&) {
  return std::nullopt;
}

std::optional<ParsedChart> ChartReadings::detect_vector_fill_cells(const std::vector<PageScan>&,
                                                                   const PdfImportOptions&,
                                                                   const std::vector<DeclaredSize>&,
                                                                   const ImportDeadline&) {
  return std::nullopt;
}

Chart ChartReadings::no_chart_message(const std::vector<PageScan>&) {
  Chart chart;
  chart.properties.copyright = "No chart grid was found in this PDF";
  return chart;
}

Result<ParsedChart, PdfImportError> ChartReadings::assemble_user_grid(const PageScan&, const UserGrid&,
                                                                      const PdfImportOptions&,
                                                                      const std::vector<LegendRow>&,
                                                                      const ImportDeadline&) {
  return fail(PdfImportError::extraction("no stitches found inside the grid"));
}

void ChartReadings::scan_page_image_xobjects(const PdfDocument&, std::vector<std::string>&) {}

bool ChartReadings::pages_with_placed_images(const PdfDocument&) { return false; }

std::optional<ParsedChart> ChartReadings::run_raster_fallback(const PdfDocument&, const PdfImportOptions&,
                                                              const PdfBudgets&, const std::vector<DeclaredSize>&) {
  return std::nullopt;
}

std::optional<RasterTiles> ChartReadings::read_tiled_raster(const PdfDocument&, const PdfImportOptions&,
                                                            const PdfBudgets&, const std::vector<DeclaredSize>&) {
  return std::nullopt;
}

std::optional<RasterTiles> ChartReadings::read_raster_2d(const PdfDocument&, const PdfBudgets&,
                                                         const std::vector<DeclaredSize>&) {
  return std::nullopt;
}

Result<std::optional<ParsedChart>, PdfImportError> ChartReadings::read_page_with_user_grid(
    const PdfDocument&, std::uint32_t, const UserGrid&, const PdfImportOptions&, const PdfBudgets&) {
  return std::optional<ParsedChart>{};
}

std::vector<LegendRow> ChartReadings::scan_legend_pages(const std::vector<PageScan>&) { return {}; }

std::vector<LegendRow> ChartReadings::read_text_legend(const std::vector<PageScan>&) { return {}; }

std::string ChartReadings::symbol_text_for_codepoint(std::uint32_t code_point) {
  if (code_point == kNoSymbol) return {};
  // Control characters become private-use symbols, which XML can hold.
  if (code_point < 0x20) code_point += 0xF000;
  if (code_point == 0xFFFE || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    code_point = 0xFFFD;
  }
  std::string out;
  append_utf8(out, code_point);
  return out;
}

Result<std::optional<std::string>, PdfImportError> ChartReadings::resolve_pdf_brand(
    std::string_view, const std::vector<std::string>&) {
  return std::optional<std::string>{};
}

std::shared_ptr<ChartReadings> chart_readings() {
  static const auto readings = std::make_shared<ChartReadings>();
  return readings;
}

}  // namespace velmorin::pdf
