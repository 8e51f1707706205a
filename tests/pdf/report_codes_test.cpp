// The declared-size chart with its palette seeded from the legend, the report
// of a result without a chart reading, and stitches joined from image tiles.

#include "engine/pdf/driver/report_codes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/pdf/assembly/no_chart.h"
#include "tests/pdf/driver_test_support.h"

namespace velmorin::pdf {
namespace {

using test_support::blank_pdf;
using test_support::FakeReadings;

ImportPageReport page_report(ImportPageRole role, float confidence) {
  ImportPageReport page;
  page.role = role;
  page.grid_confidence = confidence;
  return page;
}

PaletteItem palette_thread(std::uint32_t index, std::string number, std::string colour) {
  PaletteItem out;
  out.index = index;
  out.number = std::move(number);
  out.color = std::move(colour);
  return out;
}

Chart chart_of_size(std::uint32_t w, std::uint32_t h) {
  Chart chart;
  chart.properties.chartwidth = w;
  chart.properties.chartheight = h;
  return chart;
}

// The colour components are passed on unclamped, which lets a test hand in values outside 0 to 1.
LegendRow report_row(std::string number, std::string name, std::uint32_t cp, float r, float g, float b) {
  LegendRow out;
  out.number = std::move(number);
  out.name = std::move(name);
  out.code_point = cp;
  out.r = r;
  out.g = g;
  out.b = b;
  return out;
}

TEST(ReportCodesTest, DeclaredSizeFallbackTakesTheLargestSizeAndSeedsThePalette) {
  FakeReadings readings;
  // Equal areas: the later size wins.
  Chart chart;
  // Both sizes have an area of 8,000, so order decides. The chart's note is still empty, which is
  // why the text expected below opens with the general "Auto-extracted from PDF".
  declared_size_fallback(chart, {{80, 100}, {100, 80}}, {}, readings);
  EXPECT_EQ(chart.properties.chartwidth, 100u);
  EXPECT_EQ(chart.properties.chartheight, 80u);
  // No legend anywhere: no palette, and the summary is made.
  EXPECT_TRUE(chart.palette.palette_item.empty());
  EXPECT_EQ(chart.properties.copyright,
            "Auto-extracted from PDF \u00b7 no chart grid found; dimensions 100x80 read from the pattern's own "
            "declared design size");

  // A chart with a size, or no declared size: unchanged.
  Chart kept = chart_of_size(5, 0);
  declared_size_fallback(kept, {{80, 100}}, {}, readings);
  EXPECT_EQ(kept.properties.chartwidth, 5u);
  Chart none;
  declared_size_fallback(none, {}, {}, readings);
  EXPECT_EQ(none.properties.chartwidth, 0u);

  // Legend rows come before text rows in the palette. B5200 has no symbol and a red of 1.2, so it
  // should end with an empty symbol and a colour clamped to FFFFFF.
  readings.legend_rows = {report_row("310", "Black", 'X', 0, 0, 0), report_row("B5200", "Snow", kNoSymbol, 1.2f, 1, 1)};
  // "b-5200" has the number key of B5200 and seeds nothing; 321 is new.
  readings.text_rows = {report_row("b-5200", "White", 'Y', 1, 1, 1), report_row("321", "Red", 0x2665, 0.8f, 0.1f, -0.5f)};
  Chart seeded;
  // A note that is already there is kept and the size text is appended to it, in place of the
  // general opening.
  seeded.properties.copyright = "No chart grid";
  declared_size_fallback(seeded, {{30, 20}}, {}, readings);
  const auto& items = seeded.palette.palette_item;
  // The cloth at index 0, then 310, B5200 and 321. The cloth has no strand count, whereas the
  // threads get 2.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].number, "cloth");
  EXPECT_EQ(items[0].name, "Cloth");
  EXPECT_EQ(items[0].color, "FFFFFF");
  EXPECT_EQ(items[0].strands, std::nullopt);
  EXPECT_EQ(items[1].index, 1u);
  EXPECT_EQ(items[1].symbol, "X");
  EXPECT_EQ(items[1].strands, 2u);
  EXPECT_EQ(items[2].number, "B5200");
  EXPECT_EQ(items[2].color, "FFFFFF");
  EXPECT_EQ(items[2].symbol, "");
  EXPECT_EQ(items[3].index, 3u);
  // 0.8 * 255 = 204 is CC, 0.1 * 255 = 25.5 rounds up to 26, which is 1A, and -0.5 is clamped to
  // 00.
  EXPECT_EQ(items[3].color, "CC1A00");
  EXPECT_EQ(items[3].symbol, "\u2665");
  // The cloth is left out of the count, so this is one less than the number of items.
  EXPECT_EQ(seeded.properties.palettecount, 3u);
  EXPECT_EQ(seeded.properties.copyright,
            "No chart grid \u00b7 no chart grid found; dimensions 30x20 read from the pattern's own declared design "
            "size; palette seeded from 3 legend row(s), no stitches placed");
}

TEST(ReportCodesTest, ReportWithoutChart) {
  PdfImportOptions options;
  options.brand = "Anchor";
  options.overlap_rows = 2;
  Chart chart = chart_of_size(20, 10);
  // One thread beside the cloth. The legend counts below are 1, so the cloth is not taken for a
  // legend row.
  chart.palette.palette_item = {palette_thread(0, "cloth", "FFFFFF"), palette_thread(1, "1", "000000")};
  auto result = report_without_chart(chart, route::kNoAutoChart, options);
  const ImportReport& report = result.report;
  EXPECT_EQ(report.legend.method, "legend rows of a declared-size chart");
  EXPECT_EQ(report.legend.found, 1u);
  EXPECT_EQ(report.legend.matched, 1u);
  EXPECT_EQ(report.legend.unmatched, 0u);
  EXPECT_EQ(report.brand, "Anchor");
  EXPECT_EQ(report.overlap_rows, 2u);
  EXPECT_EQ(report.verdict, ImportVerdict::compatible_with_caveats);
  EXPECT_EQ(result.summary.confidence_note, "no chart produced");
  EXPECT_EQ(result.summary.route_code, route::kNoAutoChart);
  EXPECT_TRUE(report.pages.empty());
  // With no palette there is no legend to name. A chart without a size cannot be parsed, while a
  // bare 3 x 3 size with route 0 is enough for the plain compatible verdict.
  EXPECT_EQ(report_without_chart(Chart{}, 0, options).report.legend.method, "none");
  EXPECT_EQ(report_without_chart(Chart{}, 0, options).report.verdict, ImportVerdict::wont_parse);
  EXPECT_EQ(report_without_chart(chart_of_size(3, 3), 0, options).report.verdict, ImportVerdict::compatible);
}

// Makes a reading in which every cell has the same grey. The 2 tiles, the seam of 4 and the page
// confidence of 0.5 reappear in the notes and reports that the tests expect, so changing them here
// changes those texts.
TiledRasterRead tiles_of(std::uint32_t cols, std::uint32_t rows, std::uint8_t grey) {
  TiledRasterRead tiles;
  tiles.cols = cols;
  tiles.rows = rows;
  tiles.tiles = 2;
  tiles.seam_cells = 4;
  tiles.tile_rows = 1;
  tiles.tile_cols = 2;
  // Laid column by column, so the chart has to sort them; one cell beyond
  // the chart never becomes a stitch.
  for (std::int32_t x = 0; x < static_cast<std::int32_t>(cols); ++x) {
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(rows); ++y) tiles.cell_colours.push_back({x, y, {grey, grey, grey}});
  }
  tiles.cell_colours.push_back({-1, 0, {grey, grey, grey}});
  tiles.page_reports.push_back(page_report(ImportPageRole::chart, 0.5f));
  return tiles;
}

Chart palette_chart(std::uint32_t w, std::uint32_t h) {
  Chart chart = chart_of_size(w, h);
  chart.properties.copyright = "Declared";
  // The second entry has a colour that cannot be read. It is passed over when cells are matched,
  // but it still counts as one of the three threads in the report.
  chart.palette.palette_item = {palette_thread(0, "cloth", "FFFFFF"), palette_thread(1, "x", "bad!!!"),
                                palette_thread(2, "310", "000000"), palette_thread(3, "414", "808080")};
  return chart;
}

TEST(ReportCodesTest, TilesGiveStitchesOfTheNearestPaletteColour) {
  const std::string pdf = blank_pdf(1);
  auto document = PdfDocument::open(pdf, {});
  ASSERT_TRUE(document);
  const PdfBudgets budgets;
  FakeReadings readings;

  // 0x40 lies exactly between black (position 2) and 0x80 grey (3): the
  // earlier position wins.
  readings.tiles = tiles_of(10, 12, 0x40);
  // Filling stitches changes the chart, and a chart that already has stitches is refused, so each
  // reading starts from a fresh one.
  Chart chart = palette_chart(10, 12);
  auto tiles = raster_tiles_chart(*document, PdfImportOptions{}, budgets, {}, chart, readings);
  ASSERT_TRUE(tiles);
  // 10 x 12 cells make 120 stitches; the extra cell at x = -1 is dropped.
  ASSERT_EQ(chart.fullstitches.stitch.size(), 120u);
  EXPECT_EQ(chart.fullstitches.stitch[0].palindex, 2u);
  EXPECT_EQ(chart.fullstitches.stitch[1].x, 1u);  // row by row
  EXPECT_EQ(chart.fullstitches.stitch[1].y, 0u);
  EXPECT_EQ(chart.properties.copyright,
            "Declared \u00b7 120 stitch(es) joined from 2 raster tile(s) at a 4-column overlap; cells bound to the "
            "nearest legend colour");

  // The report needs both the chart, for its palette, and the reading, for its page reports, so it
  // comes after the stitches are placed.
  auto result = raster_tiles_report(chart, *tiles, PdfImportOptions{});
  EXPECT_EQ(result.summary.route_code, route::kRasterTiles);
  EXPECT_EQ(result.report.verdict, ImportVerdict::compatible_with_caveats);
  EXPECT_EQ(result.report.pages.size(), 1u);
  // The palette's three threads count as bound rows.
  EXPECT_EQ(result.summary.confidence_note, "max page grid_confidence 0.50 \u00d7 binding completeness 1.00 (3/3)");
  // The page's 0.5 times a completeness of 3/3 leaves 0.5.
  EXPECT_FLOAT_EQ(result.report.confidence, 0.5f);
  EXPECT_EQ(result.summary.page_cols, 2u);

  // Placed by their numerals.
  TiledRasterRead ruled = tiles_of(10, 12, 0xF0);
  ruled.ruler_placed = 1;
  readings.tiles = ruled;
  Chart ruled_chart = palette_chart(10, 12);
  ASSERT_TRUE(raster_tiles_chart(*document, PdfImportOptions{}, budgets, {}, ruled_chart, readings));
  EXPECT_EQ(ruled_chart.fullstitches.stitch[0].palindex, 0u);  // the cloth takes part
  EXPECT_NE(ruled_chart.properties.copyright.find("joined from 2; raster tile(s) placed by their printed tick "
                                                  "numerals at a 4-cell seam"),
            std::string::npos);
}

TEST(ReportCodesTest, ChartReadFromTilesDoesNotKeepTheNoChartMessage) {
  const std::string pdf = blank_pdf(1);
  auto document = PdfDocument::open(pdf, {});
  ASSERT_TRUE(document);
  const PdfBudgets budgets;
  FakeReadings readings;
  readings.tiles = tiles_of(10, 12, 0x40);
  // As the driver leaves it: the no-chart message, then the declared size.
  Chart chart = palette_chart(10, 12);
  // The message is taken from no_chart_message itself, so this test follows its wording. The size
  // note behind the separator has to survive when the message in front is replaced.
  chart.properties.copyright = no_chart_message({}).properties.copyright +
                               " \u00b7 no chart grid found; dimensions 10x12 read from the pattern's own declared "
                               "design size";
  ASSERT_TRUE(raster_tiles_chart(*document, PdfImportOptions{}, budgets, {}, chart, readings));
  EXPECT_EQ(chart.properties.copyright,
            "Auto-extracted from PDF \u00b7 no chart grid found; dimensions 10x12 read from the pattern's own "
            "declared design size \u00b7 120 stitch(es) joined from 2 raster tile(s) at a 4-column overlap; cells "
            "bound to the nearest legend colour");
}

// The message is replaced up to the next separator, or to the end of the note when there is none,
// and what follows stays. The fourth note holds the same words further in and is left alone, and
// an empty note gains no opening.
TEST(ReportCodesTest, OnlyALeadingNoChartMessageIsReplaced) {
  const struct {
    std::string note;
    std::string kept;
  } cases[] = {
      {"No cross-stitch chart detected in this PDF (2 page(s)). This may be a cover page.", "Auto-extracted from PDF"},
      {"Chart detected (1 grid(s)) but reconstruction failed. \u00b7 seam", "Auto-extracted from PDF \u00b7 seam"},
      {"Declared \u00b7 seam", "Declared \u00b7 seam"},
      {"A chart: No cross-stitch chart detected in this PDF (", "A chart: No cross-stitch chart detected in this PDF ("},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(without_no_chart_message(c.note), c.kept) << c.note;
}

TEST(ReportCodesTest, TilesThatDoNotFitGiveNothing) {
  const std::string pdf = blank_pdf(1);
  auto document = PdfDocument::open(pdf, {});
  ASSERT_TRUE(document);
  const PdfBudgets budgets;
  struct Case {
    const char* name;
    // The chart's size comes first, then that of the tile grid. They differ in the first case
    // alone, where 99 columns meet a chart of 100. The second has matching sizes and 1,800 cells,
    // so its refusal is due to the width of 9; ten columns are accepted in the tests above.
    std::uint32_t w, h, tile_cols, tile_rows;
    bool stitched;
    bool colours;
  };
  const Case cases[] = {
      {"TileGridOneColumnShort", 100, 20, 99, 20, false, true},
      {"ChartNineColumnsWide", 9, 200, 9, 200, false, true},
      {"ChartAlreadyStitched", 10, 10, 10, 10, true, true},
      {"NoPaletteColour", 10, 10, 10, 10, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeReadings readings;
    // Grey 0 equals the colour of thread 310 exactly, so a refusal cannot come from a poor colour
    // match.
    readings.tiles = tiles_of(c.tile_cols, c.tile_rows, 0);
    Chart chart = palette_chart(c.w, c.h);
    if (c.stitched) chart.fullstitches.stitch.push_back(FullStitch{0, 0, 1, false});
    // The only entry left has a colour of five digits, which cannot be read, so no cell has
    // anything to bind to.
    if (!c.colours) chart.palette.palette_item = {palette_thread(1, "x", "12345")};
    // A refusal must leave the whole chart as it was, its note and palette included, so a full
    // copy is compared and not just the stitches.
    const Chart before = chart;
    EXPECT_FALSE(raster_tiles_chart(*document, PdfImportOptions{}, budgets, {}, chart, readings));
    EXPECT_EQ(chart, before);
  }
}

}  // namespace
}  // namespace velmorin::pdf
