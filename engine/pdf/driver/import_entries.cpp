#include "engine/pdf/driver/import_entries.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/palettes.h"
#include "engine/import/grid_reading.h"
#include "engine/pdf/document/document_loading.h"
#include "engine/pdf/assembly/no_chart.h"
#include "engine/pdf/driver/import_driver.h"
#include "engine/pdf/legend/legend_region.h"

namespace velmorin::pdf {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::uint32_t colour_key_channel(float c) {
  if (!(c > 0.0f)) c = 0.0f;
  c = std::min(c, 1.0f);
  const float level = std::round(c * 31.0f);
  return static_cast<std::uint32_t>(level / 31.0f * 1024.0f);
}

std::string page_not_found(std::string_view what, std::uint32_t page, std::size_t count) {
  return std::string(what) + " " + std::to_string(page) + " not found (have " + std::to_string(count) + " page(s))";
}

// The codes of the brand's palette, DMC's when the brand is not known.
std::vector<std::string> brand_thread_codes(const std::string& brand) {
  const ThreadPalette* palette = find_thread_palette(brand);
  if (!palette) palette = find_thread_palette("DMC");
  std::vector<std::string> codes;
  if (palette) {
    for (const ThreadEntry& entry : palette->entries) codes.emplace_back(entry.code);
  }
  return codes;
}

// The chart of a user grid on one page: the vector reading, or when it
// places no stitch, the page's image read with the grid.
Result<GridReading, PdfImportError> read_grid_page(const LoadedPdf& loaded, std::uint32_t page, const UserGrid& grid,
                                                   const PdfImportOptions& options,
                                                   const std::vector<LegendRow>& rows, const PdfBudgets& budgets,
                                                   ChartReadings& readings) {
  return assemble_or_raster(
      [&]() -> Result<ParsedChart, PdfImportError> {
        auto assembled = readings.assemble_user_grid(loaded.pages[page], grid, options, rows, budgets.deadline);
        if (!assembled) return fail(std::move(assembled).error());
        return ParsedChart{std::move(assembled->chart), std::move(assembled->report)};
      },
      [&](Chart& chart) {
        return raster_user_grid_page(loaded.document, page, grid, options, budgets, chart, readings);
      });
}

}  // namespace

Result<ParsedChart, PdfImportError> import_pdf(std::string_view pdf, const PdfImportOptions& options,
                                               ChartReadings& readings, AnalysedChartFont* analysed_font) {
  std::vector<std::string> warnings;
  auto result = run_pdf_import(pdf, options, warnings, readings, analysed_font);
  if (!result) return fail(std::move(result).error());
  ParsedChart parsed{std::move(result->chart), std::move(result->report)};
  parsed.chart.velmorin_diagnostics = build_diagnostics(parsed.report);
  return parsed;
}

Result<Chart, PdfImportError> import_pdf_chart(std::string_view pdf, const PdfImportOptions& options,
                                               ChartReadings& readings, AnalysedChartFont* analysed_font) {
  auto parsed = import_pdf(pdf, options, readings, analysed_font);
  if (!parsed) return fail(std::move(parsed).error());
  parsed->chart.velmorin_diagnostics.reset();
  return std::move(parsed->chart);
}

Result<Chart, PdfImportError> import_pdf_page_with_grid(std::string_view pdf, std::uint32_t page,
                                                        const UserGrid& grid, const PdfImportOptions& options,
                                                        ChartReadings& readings) {
  const PdfBudgets budgets = pdf_budgets_from_options(options);
  ReadingsPageAnalysis analysis(readings);
  auto loaded = load_and_analyze_pages(pdf, options, budgets, analysis);
  if (!loaded) return fail(std::move(loaded).error());
  const DocumentInfo info = readings.read_pdf_info(loaded->document);
  if (page >= loaded->pages.size()) {
    return fail(PdfImportError::extraction(page_not_found("page index", page, loaded->pages.size())));
  }
  auto assembled = read_grid_page(*loaded, page, grid, options, {}, budgets, readings);
  if (!assembled) return fail(std::move(assembled).error());
  Chart chart = std::move(assembled->parsed.chart);
  apply_pdf_title_author(chart, info);
  return chart;
}

Result<std::optional<ImportReport>, PdfImportError> raster_user_grid_page(
    const PdfDocument& document, std::uint32_t page, const UserGrid& grid, const PdfImportOptions& options,
    const PdfBudgets& budgets, Chart& chart, ChartReadings& readings) {
  if (!chart.fullstitches.stitch.empty()) return std::optional<ImportReport>{};
  if (auto read = readings.read_page_with_user_grid(document, page, grid, options, budgets)) {
    chart = std::move(read->chart);
    return std::optional<ImportReport>(std::move(read->report));
  }
  if (auto late = check_deadline(budgets); !late) return fail(std::move(late).error());
  return std::optional<ImportReport>{};
}

void retain_by_name(std::vector<LegendRow>& rows, const std::vector<std::string>& names) {
  std::erase_if(rows, [&](const LegendRow& row) {
    return std::none_of(names.begin(), names.end(),
                        [&](const std::string& name) { return equal_ignoring_ascii_case(row.number, name); });
  });
}

void remove_rows_with_colour_keys(std::vector<LegendRow>& rows, std::vector<LegendColourKey>& keys) {
  std::sort(keys.begin(), keys.end());
  std::vector<LegendRow> kept;
  kept.reserve(rows.size());
  for (LegendRow& row : rows) {
    const LegendColourKey key{row.code_point, colour_key_channel(row.r), colour_key_channel(row.g),
                              colour_key_channel(row.b)};
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    if (at != keys.end() && *at == key) continue;
    keys.insert(at, key);
    kept.push_back(std::move(row));
  }
  rows = std::move(kept);
}

Result<ParsedChart, PdfImportError> import_pdf_regions(std::string_view pdf, std::uint32_t page,
                                                       const UserGrid& pattern, const std::vector<PdfRegion>& legends,
                                                       const PdfImportOptions& options, ChartReadings& readings) {
  const PdfBudgets budgets = pdf_budgets_from_options(options);
  ReadingsPageAnalysis analysis(readings);
  auto loaded = load_and_analyze_pages(pdf, options, budgets, analysis);
  if (!loaded) return fail(std::move(loaded).error());
  const DocumentInfo info = readings.read_pdf_info(loaded->document);
  const std::size_t page_count = loaded->pages.size();
  if (page >= page_count) {
    return fail(PdfImportError::extraction(page_not_found("pattern page index", page, page_count)));
  }

  std::vector<LegendRow> rows;
  for (const PdfRegion& region : legends) {
    if (auto late = check_deadline(budgets); !late) return fail(std::move(late).error());
    if (region.page >= page_count) continue;
    for (LegendRow& row : read_legend(loaded->pages[region.page], region.grid, budgets.deadline)) {
      rows.push_back(std::move(row));
    }
  }
  if (auto late = check_deadline(budgets); !late) return fail(std::move(late).error());
  std::vector<LegendColourKey> keys;
  remove_rows_with_colour_keys(rows, keys);
  retain_by_name(rows, brand_thread_codes(options.brand));

  auto assembled = read_grid_page(*loaded, page, pattern, options, rows, budgets, readings);
  if (!assembled) return fail(std::move(assembled).error());
  ParsedChart out = std::move(assembled->parsed);
  if (!assembled->from_raster) out.chart.properties.copyright += legend_bindings_note(rows);
  apply_pdf_title_author(out.chart, info);
  return out;
}

Result<ParsedChart, PdfImportError> import_pdf_regions_entry(std::string_view pdf, std::uint32_t page,
                                                             const UserGrid& pattern,
                                                             const std::vector<PdfRegion>& legends,
                                                             const PdfImportOptions& options,
                                                             ChartReadings& readings) {
  auto parsed = import_pdf_regions(pdf, page, pattern, legends, options, readings);
  if (!parsed) return fail(std::move(parsed).error());
  parsed->chart.velmorin_diagnostics = build_diagnostics(parsed->report);
  return parsed;
}

}  // namespace velmorin::pdf
