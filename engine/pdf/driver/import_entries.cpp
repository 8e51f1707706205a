/*
 * Provides the ways into the PDF import: a whole document through the cascade, one page read with
 * a user's grid, the same with a legend, and legend rows alone. Both grid entries go through one
 * helper, which takes the vector reading and turns to the page's image when no stitch was placed.
 * Legend rows read from regions lose their duplicates first and are then kept to the brand's
 * thread codes. Entries that take a request object work under its deadline, the others under the
 * one from their options.
 */
#include "engine/pdf/driver/import_entries.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <variant>

#include "engine/core/palettes.h"
#include "engine/pdf/document/document_loading.h"
#include "engine/pdf/assembly/no_chart.h"
#include "engine/pdf/driver/import_driver.h"
#include "engine/pdf/legend/legend_region.h"

namespace velmorin::pdf {

namespace {

// The range test leaves other bytes as they are whatever the locale, and is defined for negative
// chars, which std::tolower is not.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal takes no end for `b` and would
  // read past a shorter one.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::uint32_t colour_key_channel(float c) {
  // Written as a negated test so that NaN becomes 0 as well; it would pass `c <= 0`, and
  // converting it to an integer below is undefined.
  if (!(c > 0.0f)) c = 0.0f;
  c = std::min(c, 1.0f);
  // Snaps the channel to one of 32 levels, so that nearly equal colours share a key: 0.51 and 0.52
  // give 15.81 and 16.12, both round to 16, and both end as 528.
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
  // If neither palette is found the list stays empty, and retain_by_name then removes every row.
  if (palette) {
    for (const ThreadEntry& entry : palette->entries) codes.emplace_back(entry.code);
  }
  return codes;
}

// The reading of a user grid on one page.
struct GridReading {
  ParsedChart parsed;
  enum class Source { Vector, PageImage };  // PageImage: the page's image gave the chart and its report
  // import_pdf_regions looks at this to decide whether the legend bindings are noted on the chart.
  Source source = Source::Vector;
};

// The chart of a user grid on one page: the vector reading, or when it
// places no stitch, the page's image read with the grid. A vector reading
// that fails with Extraction ("no chart found") still gets the second try
// with an empty chart; when the image gives nothing either, that error is
// returned. Every other error of either step is returned as it is.
Result<GridReading, PdfImportError> read_grid_page(const LoadedPdf& loaded, std::uint32_t page, const UserGrid& grid,
                                                   const PdfImportOptions& options,
                                                   const std::vector<LegendRow>& rows, const PdfBudgets& budgets,
                                                   ChartReadings& readings) {
  // The page index is not tested here; both callers compare it with the page count first.
  auto assembled = readings.assemble_user_grid(loaded.pages[page], grid, options, rows, budgets.deadline);
  GridReading out;
  if (assembled) {
    out.parsed = ParsedChart{std::move(assembled->chart), std::move(assembled->report)};
  } else if (assembled.error().kind != PdfImportError::Kind::Extraction) {
    return fail(std::move(assembled).error());
  }
  // Called whatever the vector reading gave, because it returns at once without touching the chart
  // when that already holds stitches.
  auto read = raster_user_grid_page(loaded.document, page, grid, options, budgets, out.parsed.chart, readings);
  if (!read) return fail(std::move(read).error());
  // The image's chart has already replaced `out.parsed.chart` through the reference, so only the
  // report is left to move.
  if (*read) {
    out.parsed.report = std::move(**read);
    out.source = GridReading::Source::PageImage;
  } else if (!assembled) {
    return fail(std::move(assembled).error());
  }
  // A vector reading that succeeded without placing a stitch is still returned as a result when
  // the image gives nothing.
  return out;
}

// What a vector reading over legend rows adds to the chart's copyright text:
// " | Legend bindings: [310, 321]", every row's number in order; nothing
// without rows.
std::string legend_bindings_note(const std::vector<LegendRow>& rows) {
  if (rows.empty()) return {};
  std::string numbers;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) numbers += ", ";
    numbers += rows[i].number;
  }
  return " | Legend bindings: [" + numbers + "]";
}

// The page-level limits of the options under the request's deadline.
PdfBudgets request_budgets(const PdfImportOptions& options, const ImportDeadline& deadline) {
  PdfBudgets budgets = pdf_budgets_from_options(options);
  // The deadline that came with the options gives way to the request's; the other limits stay.
  budgets.deadline = deadline;
  return budgets;
}

// The rows of legend regions on the document's pages (a page it lacks gives
// none), rid of repeated symbol and colour keys and kept to the brand's
// thread codes.
Result<std::vector<LegendRow>, PdfImportError> read_region_rows(const LoadedPdf& loaded,
                                                                const std::vector<PdfRegion>& regions,
                                                                const std::string& brand, const PdfBudgets& budgets) {
  std::vector<LegendRow> rows;
  for (const PdfRegion& region : regions) {
    if (auto late = check_deadline(budgets); !late) return fail(std::move(late).error());
    if (region.page >= loaded.pages.size()) continue;
    for (LegendRow& row : read_legend(loaded.pages[region.page], region.grid, budgets.deadline)) {
      // Rows are collected in the order of the regions, and the first of two equal keys is kept,
      // so an earlier region wins over a later one.
      rows.push_back(std::move(row));
    }
  }
  // read_legend returns plain rows and no error, so running late in the last region shows only
  // through this check.
  if (auto late = check_deadline(budgets); !late) return fail(std::move(late).error());
  std::vector<LegendColourKey> keys;
  // Duplicates go before the brand filter. The other way round, a later row with a known code
  // could take the place of an earlier row with the same key and an unknown code.
  remove_rows_with_colour_keys(rows, keys);
  retain_by_name(rows, brand_thread_codes(brand));
  return rows;
}

}  // namespace

Result<ParsedChart, PdfImportError> import_pdf(std::string_view pdf, const PdfImportOptions& options,
                                               ChartReadings& readings, AnalysedChartFont* analysed_font,
                                               std::optional<AnalysedPdf> first_stage) {
  std::vector<std::string> warnings;
  // When a first stage is given, `pdf` is not read here: the import continues from the analysed
  // pages.
  auto result = first_stage ? run_pdf_import(std::move(*first_stage), options, warnings, readings, analysed_font)
                            : run_pdf_import(pdf, options, warnings, readings, analysed_font);
  if (!result) return fail(std::move(result).error());
  ParsedChart parsed{std::move(result->chart), std::move(result->report)};
  parsed.chart.velmorin_diagnostics = build_diagnostics(parsed.report);
  return parsed;
}

Result<Chart, PdfImportError> import_pdf_chart(std::string_view pdf, const PdfImportOptions& options,
                                               ChartReadings& readings, AnalysedChartFont* analysed_font) {
  auto parsed = import_pdf(pdf, options, readings, analysed_font);
  if (!parsed) return fail(std::move(parsed).error());
  // import_pdf attaches diagnostics to the chart; a caller asking for the chart alone gets it
  // without them.
  parsed->chart.velmorin_diagnostics.reset();
  // The chart is a member and not a local variable, so without std::move it would be copied.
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
  // Pages are counted from 0: a document of 3 pages accepts 0 to 2.
  if (page >= loaded->pages.size()) {
    return fail(PdfImportError::extraction(page_not_found("page index", page, loaded->pages.size())));
  }
  // No legend rows are passed, so the grid is read without bindings.
  auto assembled = read_grid_page(*loaded, page, grid, options, {}, budgets, readings);
  if (!assembled) return fail(std::move(assembled).error());
  Chart chart = std::move(assembled->parsed.chart);
  apply_pdf_title_author(chart, info);
  return chart;
}

Result<std::optional<ImportReport>, PdfImportError> raster_user_grid_page(
    const PdfDocument& document, std::uint32_t page, const UserGrid& grid, const PdfImportOptions& options,
    const PdfBudgets& budgets, Chart& chart, ChartReadings& readings) {
  // An empty optional tells the caller that `chart` was left as it is; a report means that the
  // chart has been replaced by the image's.
  if (!chart.fullstitches.stitch.empty()) return std::optional<ImportReport>{};
  if (auto read = readings.read_page_with_user_grid(document, page, grid, options, budgets)) {
    chart = std::move(read->chart);
    return std::optional<ImportReport>(std::move(read->report));
  }
  // When the image gives no chart, the deadline decides between an error and the empty answer. A
  // chart that was read is kept without this check.
  if (auto late = check_deadline(budgets); !late) return fail(std::move(late).error());
  return std::optional<ImportReport>{};
}

void retain_by_name(std::vector<LegendRow>& rows, const std::vector<std::string>& names) {
  // The remaining rows keep their order. Letter case is ignored, so "b5200" is kept by a listed
  // "B5200"; an empty list of names removes all rows.
  std::erase_if(rows, [&](const LegendRow& row) {
    return std::none_of(names.begin(), names.end(),
                        [&](const std::string& name) { return equal_ignoring_ascii_case(row.number, name); });
  });
}

void remove_rows_with_colour_keys(std::vector<LegendRow>& rows, std::vector<LegendColourKey>& keys) {
  // `keys` goes in and out: rows whose key is already listed are dropped, and new keys are added,
  // so one list can serve several calls. The binary search below needs it sorted, whatever order
  // the caller gave.
  std::sort(keys.begin(), keys.end());
  std::vector<LegendRow> kept;
  kept.reserve(rows.size());
  for (LegendRow& row : rows) {
    // Symbol and rounded colour form the key together, so one symbol in two clearly different
    // colours keeps both rows.
    const LegendColourKey key{row.code_point, colour_key_channel(row.r), colour_key_channel(row.g),
                              colour_key_channel(row.b)};
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    if (at != keys.end() && *at == key) continue;
    // Inserting at the position just found keeps the list sorted for the next row.
    keys.insert(at, key);
    kept.push_back(std::move(row));
  }
  rows = std::move(kept);
}

Result<ParsedChart, PdfImportError> import_pdf_regions(const PdfRegionImport& request, ChartReadings& readings) {
  const PdfImportOptions& options = request.options;
  const PdfBudgets budgets = request_budgets(options, request.deadline);
  ReadingsPageAnalysis analysis(readings);
  auto loaded = load_and_analyze_pages(request.pdf, options, budgets, analysis);
  if (!loaded) return fail(std::move(loaded).error());
  const std::uint32_t page = request.pattern.page;
  const std::size_t page_count = loaded->pages.size();
  if (page >= page_count) {
    return fail(PdfImportError::extraction(page_not_found("pattern page index", page, page_count)));
  }

  // Rows gathered from other files are bound as given, and the chart keeps
  // no title of this document; regions of this document are read here.
  const auto* given = std::get_if<PdfLegendRows>(&request.legend);
  std::optional<DocumentInfo> info;
  std::vector<LegendRow> read_rows;
  if (!given) {
    info = readings.read_pdf_info(loaded->document);
    auto rows = read_region_rows(*loaded, std::get<PdfLegendRegions>(request.legend).regions, options.brand, budgets);
    if (!rows) return fail(std::move(rows).error());
    read_rows = std::move(*rows);
  }
  // Refers to one of two lists that both last until the function returns, so the rows need no
  // copy.
  const std::vector<LegendRow>& rows = given ? given->rows : read_rows;

  auto assembled = read_grid_page(*loaded, page, request.pattern.grid, options, rows, budgets, readings);
  if (!assembled) return fail(std::move(assembled).error());
  ParsedChart out = std::move(assembled->parsed);
  // The image reading is not given the rows, so a chart from it must not claim to be bound to
  // them.
  if (assembled->source == GridReading::Source::Vector) out.chart.properties.copyright += legend_bindings_note(rows);
  if (info) apply_pdf_title_author(out.chart, *info);
  out.chart.velmorin_diagnostics = build_diagnostics(out.report);
  return out;
}

Result<std::vector<LegendRow>, PdfImportError> read_pdf_legend(const PdfLegendRead& request,
                                                               ChartReadings& readings) {
  const PdfBudgets budgets = request_budgets(request.options, request.deadline);
  ReadingsPageAnalysis analysis(readings);
  auto loaded = load_and_analyze_pages(request.pdf, request.options, budgets, analysis);
  if (!loaded) return fail(std::move(loaded).error());
  // A page the document lacks gives an empty list, whereas import_pdf_regions treats a missing
  // pattern page as an error.
  if (request.region.page >= loaded->pages.size()) return std::vector<LegendRow>{};
  // The rows are returned as read: neither the removal of duplicates nor the brand filter of
  // read_region_rows is applied.
  std::vector<LegendRow> rows = read_legend(loaded->pages[request.region.page], request.region.grid, budgets.deadline);
  // Rows read after the deadline count for nothing.
  if (auto late = check_deadline(budgets); !late) return fail(std::move(late).error());
  return rows;
}

}  // namespace velmorin::pdf
