// The import entries beside the driver: the automatic import's diagnostics,
// one page read inside a user grid with its raster second try, the import
// of a pattern region with its legend, and the legend rows of one region.

#include "engine/pdf/driver/import_entries.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/oxs.h"
#include "engine/pdf/driver/pdf_import_pipeline.h"
#include "tests/pdf/driver_test_support.h"
#include "tests/pdf/legend_test_support.h"

namespace velmorin::pdf {
namespace {

using test_support::blank_pdf;
using test_support::chart_of;
using test_support::FakeReadings;

// Checks the import entry points around the driver, over a double that hands out prepared
// readings. The tests follow the automatic import, a page or region read inside a grid given by
// the caller, and the legend read by itself. On the grid path the page image counts only when the
// assembled chart places no stitch, so changing what the double holds selects the branch. An
// importer object keeps the analysis of a brand detection for the next import, so in the tests of
// that handover the order of calls decides the result.
UserGrid user_region(float x0, float y0, float x1, float y1) {
  UserGrid grid;
  // Corners run top left, top right, bottom right, bottom left: y grows upwards on a PDF page, so
  // y1 is the top edge.
  grid.corners = {GridPoint{x0, y1}, GridPoint{x1, y1}, GridPoint{x1, y0}, GridPoint{x0, y0}};
  grid.cols = 1;
  grid.rows = 1;
  return grid;
}

ParsedChart parsed_of(std::uint32_t w, std::uint32_t h, std::size_t stitches, const std::string& note) {
  AssembledChart chart = chart_of(w, h, stitches);
  chart.chart.properties.copyright = note;
  return {chart.chart, chart.report};
}

TEST(ImportEntriesTest, AutomaticImportCarriesItsDiagnosticsAndTheChartEntryDropsThem) {
  FakeReadings readings;
  readings.automatic = chart_of(10, 10, 50);
  auto parsed = import_pdf(blank_pdf(1), PdfImportOptions{}, readings);
  ASSERT_TRUE(parsed) << parsed.error().to_string();
  ASSERT_TRUE(parsed->chart.velmorin_diagnostics);
  EXPECT_EQ(*parsed->chart.velmorin_diagnostics, build_diagnostics(parsed->report));
  auto chart = import_pdf_chart(blank_pdf(1), PdfImportOptions{}, readings);
  ASSERT_TRUE(chart);
  EXPECT_FALSE(chart->velmorin_diagnostics);
  EXPECT_EQ(chart->fullstitches.stitch.size(), 50u);
}

// The steps share one double, and each changes user_grid or page_raster while the rest stays as
// the step before left it, so their order matters.
TEST(ImportEntriesTest, PageWithGridTriesThePageImageWhenTheGridPlacesNoStitch) {
  const UserGrid grid = user_region(0, 0, 100, 100);
  FakeReadings readings;
  readings.pages.resize(2);
  readings.info.title = "Title";

  // Page indexes start at 0, so a document of two pages has 0 and 1. The message repeats the index
  // as it was passed.
  auto missing = import_pdf_page_with_grid(blank_pdf(2), 3, grid, PdfImportOptions{}, readings);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, PdfImportError::Kind::Extraction);
  EXPECT_EQ(missing.error().detail, "page index 3 not found (have 2 page(s))");

  // Assembly places stitches: its chart, and the page image is not read.
  readings.user_grid = chart_of(8, 8, 5);
  // Set although it must not be used: if the page image were preferred, the width would be 20 and
  // not 8.
  readings.page_raster = parsed_of(20, 20, 3, "raster");
  auto vector = import_pdf_page_with_grid(blank_pdf(2), 1, grid, PdfImportOptions{}, readings);
  ASSERT_TRUE(vector);
  EXPECT_EQ(vector->properties.chartwidth, 8u);
  EXPECT_EQ(vector->properties.charttitle, "Title");

  // No stitch from assembly (an empty chart, or its no-chart error): the
  // page image's chart replaces it.
  readings.user_grid = chart_of(8, 8, 0);
  auto from_image = import_pdf_page_with_grid(blank_pdf(2), 1, grid, PdfImportOptions{}, readings);
  ASSERT_TRUE(from_image);
  EXPECT_EQ(from_image->properties.copyright, "raster");
  EXPECT_EQ(from_image->properties.charttitle, "Title");
  // With no chart set, the double's assembly fails with "no grid chart"; that error is not
  // reported while the page image can still give a chart.
  readings.user_grid.reset();
  auto after_error = import_pdf_page_with_grid(blank_pdf(2), 1, grid, PdfImportOptions{}, readings);
  ASSERT_TRUE(after_error);
  EXPECT_EQ(after_error->properties.copyright, "raster");

  // Neither: the empty chart stays; the assembly's error stands.
  readings.page_raster.reset();
  // An empty chart comes back as a success when the image gives nothing, unlike the error case
  // below, so a caller has to look at the stitches.
  readings.user_grid = chart_of(8, 8, 0);
  auto empty = import_pdf_page_with_grid(blank_pdf(2), 1, grid, PdfImportOptions{}, readings);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->properties.chartwidth, 8u);
  readings.user_grid.reset();
  auto none = import_pdf_page_with_grid(blank_pdf(2), 1, grid, PdfImportOptions{}, readings);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().detail, "no grid chart");
}

// The result has two layers: an error, or an optional that is set only when the page image
// replaced the chart. The chart passed in is itself overwritten in that case, and a single stitch
// is enough to keep it.
TEST(ImportEntriesTest, RasterSecondTryKeepsAChartWithStitches) {
  auto document = PdfDocument::open(blank_pdf(1), {});
  ASSERT_TRUE(document);
  FakeReadings readings;
  readings.page_raster = parsed_of(20, 20, 3, "raster");
  Chart stitched = chart_of(5, 5, 1).chart;
  auto kept = raster_user_grid_page(*document, 0, user_region(0, 0, 1, 1), PdfImportOptions{}, PdfBudgets{}, stitched,
                                    readings);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->has_value());
  EXPECT_EQ(stitched.properties.chartwidth, 5u);

  Chart empty = chart_of(5, 5, 0).chart;
  auto replaced =
      raster_user_grid_page(*document, 0, user_region(0, 0, 1, 1), PdfImportOptions{}, PdfBudgets{}, empty, readings);
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->has_value());
  EXPECT_EQ(empty.properties.chartwidth, 20u);

  // Nothing read after the deadline passed: Timeout.
  readings.page_raster.reset();
  PdfBudgets late;
  late.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  Chart still_empty = chart_of(5, 5, 0).chart;
  auto timed_out =
      raster_user_grid_page(*document, 0, user_region(0, 0, 1, 1), PdfImportOptions{}, late, still_empty, readings);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind, PdfImportError::Kind::Timeout);
}

LegendRow red_legend_row(std::string number, std::uint32_t cp, float r) {
  LegendRow row;
  row.number = std::move(number);
  row.code_point = cp;
  row.r = r;
  return row;
}

TEST(ImportEntriesTest, LegendRowsDeduplicatedByColourKeyAndKeptToTheBrand) {
  // Same symbol, colours within one of 31 levels: one row; another colour or
  // symbol stays, whatever the number.
  std::vector<LegendRow> rows = {red_legend_row("310", 'A', 0.5f), red_legend_row("310", 'A', 0.505f),
                                 red_legend_row("310", 'A', 0.9f), red_legend_row("ecru", 'B', 0.5f)};
  std::vector<LegendColourKey> keys;
  // One level is about 0.032 wide: 0.5 and 0.505 differ by 0.005 and count as one colour, while
  // 0.9 is more than twelve levels away. The first of two equal rows stays, and the order is kept.
  remove_rows_with_colour_keys(rows, keys);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].r, 0.9f);
  EXPECT_EQ(keys.size(), 3u);
  // Keys already known drop their rows too.
  std::vector<LegendRow> again = {red_legend_row("321", 'A', 0.5f)};
  // 321 has the symbol and colour of the first 310 row, whose key is already in keys, so it goes
  // in spite of its own number.
  remove_rows_with_colour_keys(again, keys);
  EXPECT_TRUE(again.empty());

  // Names match without regard to case: "ECRU" keeps the ecru row, and "310" keeps both rows of
  // that number.
  retain_by_name(rows, {"310", "ECRU"});
  ASSERT_EQ(rows.size(), 3u);
  retain_by_name(rows, {"Ecru"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].number, "ecru");
}

// A legend page of three rows: 310 and 321 are DMC threads, 99999 is none.
PageScan three_row_legend_page() {
  test_support::LegendPageBuilder legend;
  // The rows lie at y = 700, 686 and 672, inside the region from 600 to 750 that the tests read.
  float y = 700;
  for (const char* text : {"310 Black", "321 Red", "99999 Nothing"}) {
    legend.rect(40, y + 3, 8, 8, y / 1000.0f);
    // (700 - y) / 14 counts the rows 0, 1, 2, so the symbols are 0xF041 to 0xF043 and no two rows
    // share one. The divisor must match the step of y below.
    legend.glyph(0xF041 + static_cast<char32_t>((700 - y) / 14), 50, y, 10, "Symbols");
    legend.text(text, 70, y);
    y -= 14;
  }
  return legend.scan;
}

std::vector<std::string> numbers_of(const std::vector<LegendRow>& rows) {
  std::vector<std::string> numbers;
  for (const LegendRow& row : rows) numbers.push_back(row.number);
  return numbers;
}

// Built once and kept to the end of the program, so a request may refer to these bytes however
// long it lives.
const std::string& two_page_pdf() {
  static const std::string bytes = blank_pdf(2);
  return bytes;
}

PdfRegionImport region_import(std::uint32_t page, std::variant<PdfLegendRegions, PdfLegendRows> legend) {
  return {.pdf = two_page_pdf(), .pattern = {.grid = user_region(0, 0, 100, 100), .page = page},
          .legend = std::move(legend)};
}

// Rows read from the regions are freed of repeats and kept to known threads before they are bound:
// two readings of three rows give six, and only 310 and 321 reach the assembly.
TEST(ImportEntriesTest, RegionsReadTheLegendRegionsAndBindThePatternRegion) {
  FakeReadings readings;
  readings.pages = {PageScan{}, three_row_legend_page()};
  readings.info.title = "Title";
  readings.user_grid = chart_of(10, 10, 20);
  readings.user_grid->chart.properties.copyright = "User grid";
  // The third region names page index 7, which does not exist: it adds no rows and does not fail
  // the import, unlike a missing pattern page.
  const PdfLegendRegions legends{{{user_region(0, 600, 300, 750), 1}, {user_region(0, 600, 300, 750), 1},
                                  {user_region(0, 0, 1, 1), 7}}};

  auto missing = import_pdf_regions(region_import(4, legends), readings);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().detail, "pattern page index 4 not found (have 2 page(s))");

  auto parsed = import_pdf_regions(region_import(0, legends), readings);
  ASSERT_TRUE(parsed) << parsed.error().to_string();
  // The region read twice gives its rows once; 99999 is no DMC thread.
  EXPECT_EQ(numbers_of(readings.user_grid_rows), (std::vector<std::string>{"310", "321"}));
  EXPECT_EQ(parsed->chart.properties.copyright, "User grid | Legend bindings: [310, 321]");
  EXPECT_EQ(parsed->chart.properties.charttitle, "Title");
  ASSERT_TRUE(parsed->chart.velmorin_diagnostics);
  EXPECT_EQ(*parsed->chart.velmorin_diagnostics, build_diagnostics(parsed->report));

  // Past the deadline no region is read.
  PdfRegionImport late = region_import(0, legends);
  late.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  auto timed_out = import_pdf_regions(late, readings);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind, PdfImportError::Kind::Timeout);
}

TEST(ImportEntriesTest, GivenLegendRowsAreBoundAsTheyAreAndNamedInTheCopyright) {
  FakeReadings readings;
  readings.pages.resize(2);
  readings.info.title = "Title";
  readings.user_grid = chart_of(10, 10, 20);
  readings.user_grid->chart.properties.copyright = "Extracted from PDF via user-supplied grid on page 1";
  const std::vector<LegendRow> rows = {red_legend_row("310", 'A', 0), red_legend_row("321", 'B', 1),
                                       red_legend_row("not-a-code", 'C', 1)};
  struct Case {
    const char* name;
    std::vector<LegendRow> rows;
    const char* copyright;
  };
  const Case cases[] = {
      {"every row", rows, "Extracted from PDF via user-supplied grid on page 1 | Legend bindings: [310, 321, not-a-code]"},
      // Every row counts, so a row without a number still leaves its separator.
      {"unnumbered", {red_legend_row("", 'A', 0), red_legend_row("310", 'B', 0)},
       "Extracted from PDF via user-supplied grid on page 1 | Legend bindings: [, 310]"},
      {"no rows", {}, "Extracted from PDF via user-supplied grid on page 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = import_pdf_regions(region_import(1, PdfLegendRows{c.rows}), readings);
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    // The double records the rows it was given, which shows that they reach the assembly unchanged
    // and in order.
    EXPECT_EQ(readings.user_grid_rows, c.rows);
    EXPECT_EQ(parsed->chart.properties.copyright, c.copyright);
    // Rows from other files: the chart takes no title of this document.
    EXPECT_EQ(parsed->chart.properties.charttitle, "");
    ASSERT_TRUE(parsed->chart.velmorin_diagnostics);
    EXPECT_EQ(*parsed->chart.velmorin_diagnostics, build_diagnostics(readings.user_grid->report));
  }

  auto missing = import_pdf_regions(region_import(7, PdfLegendRows{rows}), readings);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "Chart extraction failed: pattern page index 7 not found (have 2 page(s))");
}

// The two assembly errors are treated differently: "no grid chart" leads on to the page image,
// while a timeout ends the import even though the image could be read.
TEST(ImportEntriesTest, RegionImportTriesThePageImageWhenTheGridPlacesNoStitch) {
  struct Case {
    const char* name;
    std::optional<AssembledChart> assembled;  // none: Extraction "no grid chart"
    std::optional<PdfImportError> assembly_error;
    bool image_reads;
    std::optional<std::string> error;  // nothing: the image's chart, with its report and no bindings
  };
  const Case cases[] = {
      {"no chart, image read", std::nullopt, std::nullopt, true, std::nullopt},
      {"empty chart, image read", chart_of(8, 8, 0), std::nullopt, true, std::nullopt},
      {"no chart, image empty", std::nullopt, std::nullopt, false, "Chart extraction failed: no grid chart"},
      {"timeout, image not tried", std::nullopt, PdfImportError::timeout(), true, "parse exceeded time budget"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeReadings readings;
    readings.pages.resize(2);
    readings.user_grid = c.assembled;
    readings.user_grid_error = c.assembly_error;
    if (c.image_reads) {
      readings.page_raster = parsed_of(20, 20, 3, "read from the page image");
      // 0.25 marks the image's report and is exact in binary, so the comparison below can ask for
      // equality.
      readings.page_raster->report.confidence = 0.25f;
    }
    // Each case passes one legend row, yet an image's chart must come back without a bindings
    // note, since the row takes no part in it.
    auto parsed = import_pdf_regions(region_import(0, PdfLegendRows{{red_legend_row("310", 'A', 0)}}), readings);
    if (c.error) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().to_string(), *c.error);
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    EXPECT_EQ(parsed->report, readings.page_raster->report);
    EXPECT_EQ(parsed->chart.properties.copyright, "read from the page image");
    EXPECT_EQ(parsed->chart.fullstitches.stitch, readings.page_raster->chart.fullstitches.stitch);
    EXPECT_EQ(parsed->chart.velmorin_diagnostics->confidence, 0.25f);
  }
}

TEST(ImportEntriesTest, LegendReadGivesTheRowsOfOneRegionBeforeTheDeadline) {
  FakeReadings readings;
  readings.pages = {PageScan{}, three_row_legend_page()};
  PdfLegendRead read{.pdf = two_page_pdf(), .region = {user_region(0, 600, 300, 750), 1}};
  auto rows = read_pdf_legend(read, readings);
  ASSERT_TRUE(rows) << rows.error().to_string();
  // The rows as printed: neither kept to the brand nor rid of repeats.
  EXPECT_EQ(numbers_of(*rows), (std::vector<std::string>{"310", "321", "99999"}));

  // A page that does not exist gives an empty list and no error, as for the legend regions of an
  // import.
  read.region.page = 7;
  auto beyond = read_pdf_legend(read, readings);
  ASSERT_TRUE(beyond);
  EXPECT_TRUE(beyond->empty());

  // Back to the page that could be read, so that only the deadline can cause the error.
  read.region.page = 1;
  read.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  auto late = read_pdf_legend(read, readings);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, PdfImportError::Kind::Timeout);
}

TEST(ImportEntriesTest, InstalledImporterReadsPdfs) {
  const auto previous = set_pdf_importer(make_pdf_importer());
  auto result = pdf_importer()->import_pdf("%PDF-1.4 broken", PdfImportOptions{});
  // Restored before the first check: a failing ASSERT leaves the test and would keep the replaced
  // importer for the tests after it.
  set_pdf_importer(previous);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, PdfImportError::Kind::Reader);
}

// The brand detection keeps its first stage for the automatic import of the
// same bytes that follows: the pages are analysed once for both.
TEST(ImportEntriesTest, BrandDetectionHandsItsAnalysisToTheImportOfTheSameBytes) {
  // Either difference is enough to prevent the handover, since an analysis of other bytes or under
  // other limits may not hold what this import would read.
  struct Case {
    const char* name;
    bool other_bytes;
    bool other_limits;
    bool handed_over;
  };
  const Case cases[] = {
      {"SameBytes", false, false, true},
      {"OtherBytes", true, false, false},
      {"OtherReadingLimits", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfImportOptions options;
    if (c.other_limits) options.glyphs = 1000;
    const std::string pdf = c.other_bytes ? blank_pdf(2) : blank_pdf(1);
    // The analyses an import makes by itself.
    auto alone = std::make_shared<FakeReadings>();
    // A separate double counts the analyses of an import by itself, so the check at the end
    // compares with that and assumes no fixed number.
    alone->automatic = chart_of(10, 10, 50);
    ASSERT_TRUE(make_pdf_importer(alone)->import_pdf_with_symbol_font(pdf, options));

    auto readings = std::make_shared<FakeReadings>();
    readings->automatic = chart_of(10, 10, 50);
    const auto importer = make_pdf_importer(readings);
    ASSERT_TRUE(importer->resolve_pdf_brand(blank_pdf(1), {"DMC"}));
    auto imported = importer->import_pdf_with_symbol_font(pdf, options);
    ASSERT_TRUE(imported) << imported.error().to_string();
    EXPECT_EQ(imported->parsed.chart.fullstitches.stitch.size(), 50u);
    // The detection's own analysis is in the count. Handed over, it takes the place of the
    // import's and the total equals that of a lone import; otherwise both are made and the total
    // is one higher.
    EXPECT_EQ(readings->analyze_calls, alone->analyze_calls + (c.handed_over ? 0 : 1));
  }
}

TEST(ImportEntriesTest, AHandedOverAnalysisServesOneImportOnly) {
  auto readings = std::make_shared<FakeReadings>();
  readings->automatic = chart_of(10, 10, 50);
  const auto importer = make_pdf_importer(readings);
  const std::string pdf = blank_pdf(1);
  ASSERT_TRUE(importer->resolve_pdf_brand(pdf, {"DMC"}));
  ASSERT_TRUE(importer->import_pdf_with_symbol_font(pdf, PdfImportOptions{}));
  ASSERT_TRUE(importer->import_pdf_with_symbol_font(pdf, PdfImportOptions{}));
  // One analysis for the detection, none for the first import, which uses it up, and one for the
  // second.
  EXPECT_EQ(readings->analyze_calls, 2);
  // Another reading in between lets it go.
  ASSERT_TRUE(importer->resolve_pdf_brand(pdf, {"DMC"}));
  ASSERT_TRUE(importer->import_pdf(pdf, PdfImportOptions{}));
  ASSERT_TRUE(importer->import_pdf_with_symbol_font(pdf, PdfImportOptions{}));
  // Three more, one for each call since: import_pdf makes its own analysis, and the one kept from
  // the detection is gone afterwards.
  EXPECT_EQ(readings->analyze_calls, 5);
}

// With the built-in readers, an import that goes on from the detection's
// analysis writes the chart, report and symbol font a fresh import writes.
TEST(ImportEntriesTest, AnImportAfterBrandDetectionReadsWhatAFreshImportReads) {
  const std::string pdf = test_support::four_page_pattern_pdf();
  const auto fresh_importer = make_pdf_importer();
  auto fresh = fresh_importer->import_pdf_with_symbol_font(pdf, PdfImportOptions{});
  ASSERT_TRUE(fresh) << fresh.error().to_string();

  // A second importer, so that nothing kept by the first can reach this run.
  const auto importer = make_pdf_importer();
  ASSERT_TRUE(importer->resolve_pdf_brand(pdf, {"DMC", "Anchor"}));
  auto after = importer->import_pdf_with_symbol_font(pdf, PdfImportOptions{});
  ASSERT_TRUE(after) << after.error().to_string();

  const auto fresh_oxs = write_oxs_string(fresh->parsed.chart);
  const auto after_oxs = write_oxs_string(after->parsed.chart);
  ASSERT_TRUE(fresh_oxs && after_oxs);
  // Two empty charts would compare equal as well; this makes sure there are stitches to compare.
  EXPECT_FALSE(fresh->parsed.chart.fullstitches.stitch.empty());
  EXPECT_EQ(*after_oxs, *fresh_oxs);
  ASSERT_EQ(after->symbol_font.has_value(), fresh->symbol_font.has_value());
  if (fresh->symbol_font) {
    EXPECT_EQ(after->symbol_font->name, fresh->symbol_font->name);
    EXPECT_EQ(after->symbol_font->program, fresh->symbol_font->program);
  }
}

}  // namespace
}  // namespace velmorin::pdf
