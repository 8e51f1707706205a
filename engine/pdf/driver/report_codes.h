#pragma once
// The results the driver falls back on when no chart reading gives a chart: a
// chart of the pattern's declared size with a palette seeded from its legend,
// and stitches joined from image tiles; and the route codes of the report.
// The verdict code and the confidence note every result goes through are
// chart assembly's (engine/pdf/assembly/assembled_chart.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/chart.h"
#include "engine/core/import_report.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/assembly/assembled_chart.h"
#include "engine/pdf/document/page_scan.h"
#include "engine/pdf/driver/chart_readings.h"
#include "engine/pdf/objects/pdf_objects.h"
#include "engine/pdf/raster/raster_records.h"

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

// Palette items 1, 2, ... for legend rows in order: number, name, colour,
// 2 strands and the row's symbol.
std::vector<PaletteItem> legend_rows_to_palette_items(const std::vector<LegendRow>& rows);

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
AssembledChart report_without_chart(Chart chart, std::uint8_t route_code, const PdfImportOptions& options);

// Stitches for a declared-size chart without stitches (10 x 10 or larger)
// from the document's image tiles, each cell bound to the nearest palette
// colour; the tile reading when it gave them, else nothing (the chart
// unchanged).
std::optional<TiledRasterRead> raster_tiles_chart(const PdfDocument& document, const PdfImportOptions& options,
                                              const PdfBudgets& budgets, const std::vector<DeclaredSize>& sizes,
                                              Chart& chart, ChartReadings& readings);

// The result of a chart joined from tiles (route 6): the tiles' page entries,
// their bands down and across as the page layout.
AssembledChart raster_tiles_report(Chart chart, const TiledRasterRead& tiles, const PdfImportOptions& options);

}  // namespace velmorin::pdf
