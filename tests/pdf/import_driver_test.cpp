// The import driver over a double of the chart readers: which reading the
// cascade keeps and the route code it reports, the deadline, and the
// finishing steps (rotation, size reconciliation, symbol font, verdict).

#include "engine/pdf/driver/import_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/core/oxs.h"
#include "tests/pdf/driver_test_support.h"

namespace velmorin::pdf {
namespace {

using test_support::blank_pdf;
using test_support::chart_of;
using test_support::FakeReadings;
using test_support::page_declaring;

// Runs the PDF import over a double whose readings each test fills in, so the blank documents
// passed to it need no real chart. A test sets what the readings will give, calls run_pdf_import,
// then checks the returned chart, report and summary beside the call counts kept by the double.
// The rotation and the size reconciliation are called directly on small charts, which they change
// in place. The last test also writes the imported chart to OXS and parses it again.
struct Size {
  std::uint32_t w = 0, h = 0;
  std::size_t stitches = 0;
};

struct CascadeCase {
  const char* name;
  std::optional<Size> automatic;
  std::optional<Size> filled;
  std::optional<Size> raster;
  // A placed picture or a declared size opens the raster reading; with neither, raster_calls stays
  // 0 in this table.
  bool placed_images = false;
  const char32_t* declared = nullptr;  // a page's text
  std::size_t page_count = 1;
  std::uint8_t route;
  std::uint32_t w, h;
  // Tells a raster never read from one read and dropped: the 9 x 40 reading counts 1 call although
  // the 5 x 5 automatic chart is returned.
  int raster_calls;
  std::uint8_t verdict;
};

// An automatic chart of 5 x 6 is kept with 60 stitches, two for each of its 30 cells, and refused
// with 61; 5 x 5 is refused with only 10. A filled-cell chart of 4 x 4 is kept with one stitch,
// and its route code still says why the automatic one failed. A refused automatic chart can come
// back when nothing better is found, so size and code are checked together.
TEST(ImportDriverTest, CascadeKeepsTheFirstReadingThatGivesAChart) {
  const CascadeCase cases[] = {
      {"AutoKept30Cells", Size{5, 6, 60}, {}, {}, false, nullptr, 1, route::kAutoScan, 5, 6, 0, 1},
      {"AutoKeptOneStitch", Size{5, 6, 1}, {}, {}, false, nullptr, 1, route::kAutoScan, 5, 6, 0, 1},
      {"CrowdedRefused", Size{5, 6, 61}, {}, {}, false, nullptr, 1, route::kRasterNotTried, 5, 6, 0, 1},
      {"TooSmallRefused", Size{5, 5, 10}, {}, {}, false, nullptr, 1, route::kRasterNotTried, 5, 5, 0, 1},
      {"FilledSquaresKeepTheAutoCode", Size{5, 6, 61}, Size{4, 4, 1}, {}, false, nullptr, 1, route::kCrowded, 4, 4, 0,
       1},
      {"FilledSquaresAfterEmptyAuto", Size{5, 6, 0}, Size{4, 4, 1}, {}, false, nullptr, 1, route::kNoStitches, 4, 4, 0,
       1},
      {"FilledSquaresAfterNoAuto", {}, Size{4, 4, 1}, {}, false, nullptr, 1, route::kNoAutoChart, 4, 4, 0, 1},
      {"FilledWithoutStitchesPassed", Size{5, 6, 0}, Size{4, 4, 0}, {}, false, nullptr, 1, route::kRasterNotTried, 5,
       6, 0, 1},
      {"RasterKept10x10", Size{5, 5, 3}, {}, Size{10, 10, 5}, true, nullptr, 1, route::kRaster, 10, 10, 1, 1},
      {"RasterTriedForADeclaredSize", {}, {}, Size{12, 10, 5}, false, U"12 x 10 stitches", 1, route::kRaster, 12, 10,
       1, 1},
      {"SmallRasterDroppedWeakAutoReturned", Size{5, 5, 3}, {}, Size{9, 40, 5}, true, nullptr, 1,
       route::kRasterTooSmall, 5, 5, 1, 1},
      {"RasterGaveNothingCodeStays", Size{5, 6, 0}, {}, {}, true, nullptr, 1, route::kNoStitches, 5, 6, 1, 1},
      {"NoRasterOn26Pages", Size{5, 5, 3}, {}, Size{10, 10, 5}, true, nullptr, 26, route::kRasterNotTried, 5, 5, 0,
       1},
      {"RasterOn25Pages", Size{5, 5, 3}, {}, Size{10, 10, 5}, true, nullptr, 25, route::kRaster, 10, 10, 1, 1},
      {"NothingAtAll", {}, {}, {}, false, nullptr, 1, route::kRasterNotTried, 0, 0, 0, 2},
      {"DeclaredSizeChart", {}, {}, {}, false, U"40 x 30 stitches", 1, route::kNoAutoChart, 40, 30, 1, 1},
  };
  for (const CascadeCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeReadings readings;
    if (c.automatic) readings.automatic = chart_of(c.automatic->w, c.automatic->h, c.automatic->stitches);
    if (c.filled) readings.filled = chart_of(c.filled->w, c.filled->h, c.filled->stitches);
    if (c.raster) {
      AssembledChart raster = chart_of(c.raster->w, c.raster->h, c.raster->stitches);
      readings.raster = ParsedChart{raster.chart, raster.report};
    }
    readings.placed_images = c.placed_images;
    if (c.declared) readings.pages.push_back(page_declaring(c.declared));
    std::vector<std::string> warnings;
    auto result = run_pdf_import(blank_pdf(c.page_count), PdfImportOptions{}, warnings, readings);
    // ASSERT leaves the whole test, not just this case: the lines below read through result, which
    // holds no value after an error.
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(result->summary.route_code, c.route);
    EXPECT_EQ(result->chart.properties.chartwidth, c.w);
    EXPECT_EQ(result->chart.properties.chartheight, c.h);
    EXPECT_EQ(readings.raster_calls, c.raster_calls);
    EXPECT_EQ(static_cast<int>(result->report.verdict), c.verdict);
  }
}

// The confidence is the product named in the note: 0.80 for the grid times 3 of 3 bindings gives
// 0.8. An empty author in the document stays empty in the chart.
TEST(ImportDriverTest, KeptAutomaticChartGetsItsVerdictAndConfidenceNote) {
  FakeReadings readings;
  readings.automatic = chart_of(10, 10, 100);
  readings.automatic->report.legend.unmatched = 0;
  readings.info.title = "Rose";
  readings.info.author = "";
  std::vector<std::string> warnings;
  auto result = run_pdf_import(blank_pdf(1), PdfImportOptions{}, warnings, readings);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->summary.route_code, route::kAutoScan);
  EXPECT_EQ(result->report.verdict, ImportVerdict::compatible);
  EXPECT_EQ(result->summary.confidence_note, "max page grid_confidence 0.80 \u00d7 binding completeness 1.00 (3/3)");
  EXPECT_FLOAT_EQ(result->report.confidence, 0.8f);
  EXPECT_EQ(result->chart.properties.charttitle, "Rose");
  EXPECT_EQ(result->chart.properties.author, "");
}

TEST(ImportDriverTest, WithoutAnyChartTheReportSaysNoChartWasProduced) {
  FakeReadings readings;
  std::vector<std::string> warnings;
  auto result = run_pdf_import(blank_pdf(1), PdfImportOptions{}, warnings, readings);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->summary.confidence_note, "no chart produced");
  EXPECT_EQ(result->report.verdict, ImportVerdict::wont_parse);
  EXPECT_EQ(result->report.legend.method, "none");
  EXPECT_EQ(readings.tile_calls, 0);
  // The note names every reading tried and what it found.
  EXPECT_TRUE(result->chart.properties.copyright.ends_with(
      " \u00b7 readings tried: text symbols: no page with a chart grid and symbols; filled cells: no page with a "
      "chart grid and filled cells; embedded pictures: not tried: no placed picture and no declared size"))
      << result->chart.properties.copyright;
}

// A 5 x 6 grid was found but holds 0 stitches, so the text reading is reported as a grid without
// symbols and not as a page without a grid.
TEST(ImportDriverTest, AGridWithoutStitchesNamesTheReadingsThatFoundNothing) {
  FakeReadings readings;
  readings.automatic = chart_of(5, 6, 0);
  std::vector<std::string> warnings;
  auto result = run_pdf_import(blank_pdf(1), PdfImportOptions{}, warnings, readings);
  ASSERT_TRUE(result);
  EXPECT_NE(result->chart.properties.copyright.find("readings tried: text symbols: a grid without symbols in its "
                                                    "cells; filled cells: "),
            std::string::npos)
      << result->chart.properties.copyright;
  // A chart with stitches carries no such note.
  readings.automatic = chart_of(5, 6, 30);
  auto kept = run_pdf_import(blank_pdf(1), PdfImportOptions{}, warnings, readings);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->chart.properties.copyright.find("readings tried"), std::string::npos);
}

// A chart the automatic scan keeps lets the pages' contents go before its
// stitches are made; a chart refused after that reads the pages again, so the
// later readings see them whole and the refusal still names what was tried.
TEST(ImportDriverTest, PageContentsGoOnlyForAKeptChartAndAreReadAgainWhenNeeded) {
  using Count = FakeReadings::StitchCount;
  const struct {
    const char* name;
    // The early count and the chart made afterwards are set separately, so a case can promise a
    // chart worth keeping and then deliver none.
    std::optional<Count> told;
    std::optional<Size> automatic;
    std::uint8_t route;
    int analyze_calls;
    std::size_t fill_glyphs;  // what the filled-cell reading saw
  } cases[] = {
      {"kept chart", Count{10, 10, 50}, Size{10, 10, 50}, route::kAutoScan, 1, 0},
      {"a size too small to keep", Count{5, 5, 10}, Size{5, 5, 10}, route::kRasterNotTried, 1, 3},
      {"refused after all", Count{10, 10, 50}, std::nullopt, route::kRasterNotTried, 2, 3},
  };
  // In the last case the count of 10 x 10 with 50 stitches passes, so the page contents go; the
  // automatic reading then gives nothing, the pages are analysed a second time, and the
  // filled-cell reading sees all 3 glyphs of "abc". A count of 5 x 5 is refused at once, so one
  // analysis is enough.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeReadings readings;
    PageScan page;
    page.page_number = 1;
    page.glyphs = page_glyph_list(test_support::text_glyphs(U"abc", 10, 10));
    readings.pages.push_back(page);
    readings.told_before_stitches = c.told;
    if (c.automatic) readings.automatic = chart_of(c.automatic->w, c.automatic->h, c.automatic->stitches);
    std::vector<std::string> warnings;
    auto result = run_pdf_import(blank_pdf(1), PdfImportOptions{}, warnings, readings);
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(result->summary.route_code, c.route);
    EXPECT_EQ(readings.analyze_calls, c.analyze_calls);
    EXPECT_EQ(readings.fill_glyphs_seen, c.fill_glyphs);
    if (!c.automatic) {
      EXPECT_NE(result->chart.properties.copyright.find("readings tried: text symbols: no page with a chart grid"),
                std::string::npos)
          << result->chart.properties.copyright;
    }
  }
}

TEST(ImportDriverTest, DeclaredSizeChartTakesItsStitchesFromImageTiles) {
  FakeReadings readings;
  readings.pages.push_back(page_declaring(U"10 x 10 stitches"));
  readings.legend_rows = {LegendRow{"310", "Black", {}, 'A', 0, 0, 0, true}};
  TiledRasterRead tiles;
  tiles.cols = tiles.rows = 10;
  tiles.tiles = 2;
  tiles.seam_cells = 3;
  // Row by row over the grid: i = 37 gives column 7, row 3. Each cell is covered once, hence the
  // 100 stitches expected.
  for (std::int32_t i = 0; i < 100; ++i) tiles.cell_colours.push_back({i % 10, i / 10, {10, 10, 10}});
  readings.tiles = tiles;
  std::vector<std::string> warnings;
  auto result = run_pdf_import(blank_pdf(1), PdfImportOptions{}, warnings, readings);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->summary.route_code, route::kRasterTiles);
  EXPECT_EQ(result->chart.fullstitches.stitch.size(), 100u);
  // Palette entry 0 comes before the threads, so the first legend row has index 1.
  EXPECT_EQ(result->chart.fullstitches.stitch[0].palindex, 1u);
  EXPECT_EQ(result->report.reading_method, ImportReadingMethod::image_tiles);
  // No tiles on a document of 26 pages.
  FakeReadings many = readings;
  // The copy brings along the count of the first import, which would hide whether the second one
  // read tiles.
  many.tile_calls = 0;
  auto long_result = run_pdf_import(blank_pdf(26), PdfImportOptions{}, warnings, many);
  ASSERT_TRUE(long_result);
  EXPECT_EQ(many.tile_calls, 0);
  EXPECT_EQ(long_result->summary.route_code, route::kRasterNotTried);
}

TEST(ImportDriverTest, PassedDeadlineFailsTheImport) {
  FakeReadings readings;
  readings.automatic = chart_of(10, 10, 100);
  PdfImportOptions options;
  // A budget of zero is used up at the start, so the finished automatic chart must give way to the
  // error.
  options.time_budget = std::chrono::nanoseconds(0);
  std::vector<std::string> warnings;
  auto result = run_pdf_import(blank_pdf(1), options, warnings, readings);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, PdfImportError::Kind::Timeout);
}

TEST(ImportDriverTest, LoadingErrorsPassThrough) {
  FakeReadings readings;
  std::vector<std::string> warnings;
  auto result = run_pdf_import("not a pdf at all", PdfImportOptions{}, warnings, readings);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, PdfImportError::Kind::Reader);
}

Chart sized(std::uint32_t w, std::uint32_t h) {
  Chart chart;
  chart.properties.chartwidth = w;
  chart.properties.chartheight = h;
  return chart;
}

// The chart is 100 x 60 and the document declares 60 x 100, so a quarter turn makes them agree.
// Stitches are cells and turn with w - 1 - x, while back stitches and knots are points and turn
// with w - x: cell (10, 5) goes to (5, 89), and the knot at its centre, (10.5, 5.5), to (5.5,
// 89.5). Mixing the two would put lines one cell away from their stitches.
TEST(ImportDriverTest, SidewaysChartIsTurnedBackToTheDeclaredOrientation) {
  Chart chart = sized(100, 60);
  // Two opposite corners and one inner cell: using w - x for the cells would send the first corner
  // to row 100, outside the turned chart.
  chart.fullstitches.stitch = {{0, 0, 1, false}, {99, 59, 2, false}, {10, 5, 3, false}};
  chart.backstitches = Backstitches{};
  chart.backstitches->backstitch.push_back(Backstitch{0, 0, 100, 60, 1});
  chart.ornaments_inc_knots_and_beads = Ornaments{};
  Ornament knot;
  knot.objecttype = "knot";
  knot.x1 = 10.5f;
  knot.y1 = 5.5f;
  chart.ornaments_inc_knots_and_beads->object.push_back(knot);

  // Copied before the turn. A chart that has part stitches is left as it is, even when their list
  // is empty.
  Chart with_parts = chart;
  with_parts.partstitches = PartStitches{};
  rotate_to_declared_orientation(with_parts, {{60, 100}});
  EXPECT_EQ(with_parts.properties.chartwidth, 100u);

  rotate_to_declared_orientation(chart, {{60, 100}});
  EXPECT_EQ(chart.properties.chartwidth, 60u);
  EXPECT_EQ(chart.properties.chartheight, 100u);
  // (x, y) -> (y, w - 1 - x), sorted by row then column.
  ASSERT_EQ(chart.fullstitches.stitch.size(), 3u);
  EXPECT_EQ(chart.fullstitches.stitch[0].x, 59u);
  EXPECT_EQ(chart.fullstitches.stitch[0].y, 0u);
  EXPECT_EQ(chart.fullstitches.stitch[1].x, 5u);
  EXPECT_EQ(chart.fullstitches.stitch[1].y, 89u);
  EXPECT_EQ(chart.fullstitches.stitch[2].x, 0u);
  EXPECT_EQ(chart.fullstitches.stitch[2].y, 99u);
  const Backstitch& b = chart.backstitches->backstitch[0];
  EXPECT_EQ(b.x1, 0.0f);
  EXPECT_EQ(b.y1, 100.0f);
  EXPECT_EQ(b.x2, 60.0f);
  EXPECT_EQ(b.y2, 0.0f);
  EXPECT_EQ(chart.ornaments_inc_knots_and_beads->object[0].x1, 5.5f);
  EXPECT_EQ(chart.ornaments_inc_knots_and_beads->object[0].y1, 89.5f);
  EXPECT_NE(chart.properties.copyright.find("rotated back to the declared design orientation 60x100 (detected 100x60)"),
            std::string::npos);

  // Matching as it is, near-square, or matching no way: unchanged.
  for (const auto& [w, h, sizes] : std::vector<std::tuple<std::uint32_t, std::uint32_t, std::vector<DeclaredSize>>>{
           {100, 60, {{100, 60}, {60, 100}}}, {100, 90, {{90, 100}}}, {100, 60, {{30, 40}}}, {100, 60, {}}}) {
    // 100 x 90 would match 90 x 100 after a turn but counts as near-square and stays. In the first
    // case 60 x 100 is declared too, yet the match without a turn goes first.
    Chart other = sized(w, h);
    rotate_to_declared_orientation(other, sizes);
    EXPECT_EQ(other.properties.chartwidth, w);
  }
}

// 100 x 100 is off by 3 and 2, 110 x 100 by 7 and 2, and 10000 cells are fewer than 11000. The
// stitches begin at column 3, so x values move by -3; the height only grows, from 98 to 100, so y
// values stay.
TEST(ImportDriverTest, ReconciledSizeShiftsStitchesBackStitchesAndKnotsTogether) {
  // Within 12 % of both declared sizes; the smaller area wins.
  Chart chart = sized(103, 98);
  // Columns 3 to 102 are exactly 100 wide, the most the declared width can hold; after the shift
  // they are 0 to 99.
  chart.fullstitches.stitch = {{3, 0, 1, false}, {102, 97, 1, false}};
  chart.backstitches = Backstitches{};
  chart.backstitches->backstitch.push_back(Backstitch{3, 0, 103, 98, 1});  // moves with the stitches
  chart.backstitches->backstitch.push_back(Backstitch{0, 0, 2, 2, 1});     // left of the chart after the shift
  chart.ornaments_inc_knots_and_beads = Ornaments{};
  Ornament inside;
  inside.objecttype = "knot";
  inside.x1 = 50.0f;
  inside.y1 = 50.0f;
  Ornament outside = inside;
  // 1 - 3 = -2 lies left of the chart, so this knot is dropped, while the one at 50 moves to 47.
  outside.x1 = 1.0f;
  chart.ornaments_inc_knots_and_beads->object = {inside, outside};
  reconcile_declared_size(chart, {{100, 100}, {110, 100}});
  EXPECT_EQ(chart.properties.chartwidth, 100u);
  EXPECT_EQ(chart.properties.chartheight, 100u);
  EXPECT_EQ(chart.fullstitches.stitch[0].x, 0u);
  EXPECT_EQ(chart.fullstitches.stitch[1].x, 99u);
  EXPECT_EQ(chart.fullstitches.stitch[1].y, 97u);
  ASSERT_EQ(chart.backstitches->backstitch.size(), 1u);
  EXPECT_EQ(chart.backstitches->backstitch[0].x1, 0.0f);
  EXPECT_EQ(chart.backstitches->backstitch[0].x2, 100.0f);
  ASSERT_EQ(chart.ornaments_inc_knots_and_beads->object.size(), 1u);
  EXPECT_EQ(chart.ornaments_inc_knots_and_beads->object[0].x1, 47.0f);
  EXPECT_NE(chart.properties.copyright.find("declared design size 100x100 (assembled 103x98)"), std::string::npos);

  // Stitches across all 103 columns cannot be shifted into 100: unchanged.
  Chart full = sized(103, 98);
  // These stitches need a width of 103, so the declared size is given up rather than a stitch.
  full.fullstitches.stitch = {{0, 0, 1, false}, {102, 0, 1, false}};
  reconcile_declared_size(full, {{100, 100}});
  EXPECT_EQ(full.properties.chartwidth, 103u);
  EXPECT_EQ(full.fullstitches.stitch[1].x, 102u);

  // Growing, and a chart without stitches: only resized; a knot beyond the
  // smaller chart goes.
  Chart empty = sized(95, 100);
  empty.ornaments_inc_knots_and_beads = Ornaments{};
  Ornament far = inside;
  far.x1 = 99.5f;
  empty.ornaments_inc_knots_and_beads->object = {far};
  // The width grows from 95 to 100 while the height shrinks from 100 to 94. The knot at 99.5 stays
  // because the new width is the one that counts.
  reconcile_declared_size(empty, {{100, 94}});
  EXPECT_EQ(empty.properties.chartwidth, 100u);
  EXPECT_EQ(empty.properties.chartheight, 94u);
  EXPECT_EQ(empty.ornaments_inc_knots_and_beads->object.size(), 1u);
  // From 100 to 90 is still within 12 %, and 99.5 now lies beyond the right edge.
  reconcile_declared_size(empty, {{90, 94}});
  EXPECT_TRUE(empty.ornaments_inc_knots_and_beads->object.empty());

  // Nothing within 12 %, or the same size: unchanged.
  Chart same = sized(100, 100);
  reconcile_declared_size(same, {{100, 100}, {200, 200}});
  EXPECT_TRUE(same.properties.copyright.empty());
}

// XML 1.0 does not allow most control characters, so one copied from a PDF would make the saved
// chart unreadable. The test sends them in through title, author, thread name and symbol, then
// checks what comes back from the written file.
TEST(ImportDriverTest, PdfTextReachesTheOxsThroughTheWritersReplacement) {
  FakeReadings readings;
  // No reading gives a chart, so the declared size builds one, with its palette taken from the
  // legend rows.
  readings.pages.push_back(page_declaring(U"12 x 10 stitches"));
  readings.info.title = std::string("Rose\x01 garden\x0B");
  readings.info.author = std::string("A\x1F uthor");
  // The literal is split because a hex escape takes in every hex digit after it: in one piece, the
  // a and c of "ack" would become part of the escape.
  readings.legend_rows = {LegendRow{"310", std::string("Bl\x02" "ack"), {}, 0x03, 0, 0, 0, true},
                          LegendRow{"321", "Red", {}, 0xFFFE, 1, 0, 0, true}};
  std::vector<std::string> warnings;
  auto result = run_pdf_import(blank_pdf(1), PdfImportOptions{}, warnings, readings);
  ASSERT_TRUE(result);
  Chart& chart = result->chart;
  chart.velmorin_diagnostics = build_diagnostics(result->report);
  auto written = write_oxs_string(chart);
  ASSERT_TRUE(written) << written.error().to_string();
  auto reopened = parse_oxs(*written);
  ASSERT_TRUE(reopened) << reopened.error().to_string();
  EXPECT_EQ(reopened->properties.charttitle, "Rose\uFFFD garden\uFFFD");
  EXPECT_EQ(reopened->properties.author, "A\uFFFD uthor");
  ASSERT_EQ(reopened->palette.palette_item.size(), 3u);
  EXPECT_EQ(reopened->palette.palette_item[1].name, "Bl\uFFFDack");
  // 0xF000 + 0x03: a low symbol code moves into the private use area and stays distinct, while
  // 0xFFFE, which XML does not allow, becomes U+FFFD.
  EXPECT_EQ(reopened->palette.palette_item[1].symbol, "\uF003");
  EXPECT_EQ(reopened->palette.palette_item[2].symbol, "\uFFFD");
  EXPECT_EQ(reopened->properties.chartwidth, 12u);
}

}  // namespace
}  // namespace velmorin::pdf
