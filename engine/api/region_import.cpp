#include "engine/api/region_import.h"

#include <utility>

#include "engine/api/file_access.h"
#include "engine/core/import_report.h"
#include "engine/import/grid_reading.h"

namespace velmorin {

namespace {

// The whole source within the importer's largest accepted file; a failed read
// is the importer's I/O error.
Result<std::string, PdfImportError> read_source(const std::string& source, const PdfImportOptions& options) {
  auto bytes = read_whole_file(source, options.file_bytes);
  if (bytes) return std::move(*bytes);
  ReadFailure failure = std::move(bytes).error();
  if (failure.kind == ReadFailure::Kind::TooLarge) {
    return fail(PdfImportError::too_complex("file_bytes", failure.size, options.file_bytes.value_or(0)));
  }
  return fail(PdfImportError::io(std::move(failure.message)));
}

}  // namespace

Result<std::vector<LegendRow>, PdfImportError> read_source_legend_rows(const std::string& source,
                                                                       std::uint32_t page,
                                                                       const UserGrid& region,
                                                                       const PdfImportOptions& options) {
  if (path_source_kind(source) != SourceKind::Pdf) return std::vector<LegendRow>{};
  auto bytes = read_source(source, options);
  if (!bytes) return fail(std::move(bytes).error());
  const PdfBudgets budgets = pdf_budgets_from_options(options);
  auto importer = pdf_importer();
  auto document = importer->load_and_analyze_pages(*bytes, options, budgets);
  if (!document) return fail(std::move(document).error());
  if (page >= (*document)->page_count()) return std::vector<LegendRow>{};
  std::vector<LegendRow> rows = importer->read_legend(**document, page, region);
  // Rows read after the deadline count for nothing.
  if (auto late = check_deadline(budgets.deadline); !late) return fail(std::move(late).error());
  return rows;
}

Result<ParsedChart, PdfImportError> import_pdf_file_regions(const std::string& source, std::uint32_t page,
                                                                const UserGrid& pattern,
                                                                const std::vector<PdfRegion>& legends,
                                                                const PdfImportOptions& options) {
  auto bytes = read_source(source, options);
  if (!bytes) return fail(std::move(bytes).error());
  return pdf_importer()->import_pdf_regions(*bytes, page, pattern, legends, options);
}

Result<ParsedChart, PdfImportError> import_pdf_file_pattern_region(const std::string& source,
                                                                       std::uint32_t page,
                                                                       const UserGrid& pattern,
                                                                       const std::vector<LegendRow>& legend_rows,
                                                                       const PdfImportOptions& options) {
  auto bytes = read_source(source, options);
  if (!bytes) return fail(std::move(bytes).error());
  const PdfBudgets budgets = pdf_budgets_from_options(options);
  auto importer = pdf_importer();
  auto document = importer->load_and_analyze_pages(*bytes, options, budgets);
  if (!document) return fail(std::move(document).error());
  const std::size_t pages = (*document)->page_count();
  if (page >= pages) {
    return fail(PdfImportError::extraction("pattern page index " + std::to_string(page) + " not found (have " +
                                           std::to_string(pages) + " page(s))"));
  }
  // As the importer's own region entry: a grid that placed no stitch gets
  // the page's image read with it.
  auto read = assemble_or_raster(
      [&] { return importer->assemble_user_grid(**document, page, pattern, options, legend_rows, budgets.deadline); },
      [&](Chart& chart) {
        return importer->raster_user_grid_page(**document, page, pattern, options, budgets, chart);
      });
  if (!read) return fail(std::move(read).error());
  ParsedChart out = std::move(read->parsed);
  if (!read->from_raster) out.chart.properties.copyright += legend_bindings_note(legend_rows);
  document->reset();
  bytes->clear();

  out.chart.velmorin_diagnostics = build_diagnostics(out.report);
  return out;
}

}  // namespace velmorin
