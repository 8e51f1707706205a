#pragma once
// The report helpers every PDF import result goes through (the verdict code
// and the confidence note), and the results the driver falls back on when no
// chart reading gives a chart: a chart of the pattern's declared size with a
// palette seeded from its legend, and stitches joined from image tiles.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/chart.h"
#include "engine/core/import_report.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/document/pdf_objects.h"
#include "engine/pdf/driver/chart_readings.h"
#include "engine/pdf/pages/page_scan.h"

namespace velmorin::pdf {

// How the driver reached its chart (the route codes of the import report).
namespace route {
inline constexpr std::uint8_t kAutoScan = 0;
inline constexpr std::uint8_t kNoAutoChart = 1;      // no automatic chart, or one without columns or rows
inline constexpr std::uint8_t kNoStitches = 2;       // the automatic chart had no stitches
inline constexpr std::uint8_t kCrowded = 3;          // more than two stitches per cell
inline constexpr std::uint8_t kTooSmall = 4;         // fewer than 30 cells
inline constexpr std::uint8_t kRaster = 5;           // the raster fallback gave the chart
inline constexpr std::uint8_t kRasterTiles = 6;      // joined from image tiles
inline constexpr std::uint8_t kRasterTooSmall = 7;   // the raster chart was under 10 x 10 and dropped
inline constexpr std::uint8_t kRasterNotTried = 8;   // the raster fallback was not tried
}  // namespace route

// One PDF import's result as the driver finishes it: the chart with the
// chart model's report, the route code and the confidence note (which the
// chart model's report has no field for).
struct PdfImportResult {
  ParsedChart parsed;
  std::uint8_t route_code = 0;
  std::string note;
};

// The verdict code: 2 for a chart without columns or rows; 1 when a page of
// several is of unknown role, the route is not the automatic scan, or rows
// stayed unbound; else 0.
std::uint8_t chart_completeness_code(const Chart& chart, const ImportReport& report, std::uint8_t route_code);

// "max page grid_confidence {m} × binding completeness {c} ({b}/{t})" and
// c × m, over the pages' grid confidences (non-numbers ignored) and the
// bound and unbound legend rows.
struct ConfidenceNote {
  std::string note;
  float confidence = 0;
};
ConfidenceNote confidence_note(const std::vector<ImportPageReport>& pages, std::uint32_t bound,
                               std::uint32_t unbound);

// The verdict and the confidence note of a finished result, from its report.
void finish_verdict_and_note(PdfImportResult& result);

// Palette items 1, 2, ... for legend rows in order: number, name, colour,
// 2 strands and the row's symbol.
std::vector<PaletteItem> legend_rows_to_palette_items(const std::vector<LegendRow>& rows, ChartReadings& readings);

// For a chart without columns and rows: the largest declared size (the later
// of equal ones) becomes its size, and an empty palette is seeded from the
// legend rows that the page scan and the plain-text legend find. Appends its
// note to the summary text. Changes nothing without declared sizes or when
// the chart has a size.
void declared_size_fallback(Chart& chart, const std::vector<DeclaredSize>& sizes, const std::vector<PageScan>& pages,
                            ChartReadings& readings);

// The result of a chart that no reading produced (a declared-size chart or
// an empty one): no page entries, legend counts from the palette, "no chart
// produced".
PdfImportResult report_without_chart(Chart chart, std::uint8_t route_code, const PdfImportOptions& options);

// Stitches for a declared-size chart without stitches (10 x 10 or larger)
// from the document's image tiles, each cell bound to the nearest palette
// colour; the tile reading when it gave them, else nothing (the chart
// unchanged).
std::optional<RasterTiles> raster_tiles_chart(const PdfDocument& document, const PdfImportOptions& options,
                                              const PdfBudgets& budgets, const std::vector<DeclaredSize>& sizes,
                                              Chart& chart, ChartReadings& readings);

// The result of a chart joined from tiles (route 6).
PdfImportResult raster_tiles_report(Chart chart, const RasterTiles& tiles, const PdfImportOptions& options);

}  // namespace velmorin::pdf
