// The region routes of PDF sources: legend rows of one region, the pattern
// region against gathered legend rows, and their page and deadline rules.

#include "engine/api/region_import.h"
#include "import_fixtures.h"

namespace velmorin {
namespace {

using apitest::legend_row;

UserGrid square_grid() {
  UserGrid grid;
  grid.corners = {GridPoint{0, 0}, GridPoint{10, 0}, GridPoint{10, 10}, GridPoint{0, 10}};
  grid.cols = 2;
  grid.rows = 2;
  return grid;
}

class RegionRoutes : public apitest::WithImportDoubles {};

TEST_F(RegionRoutes, ReadsLegendRowsOfOnePdfPage) {
  const std::string src = source("legend.pdf", "legend document");
  pdf->legend_by_document["legend document"] = {legend_row("310", 'A', 0, 0, 0)};
  auto rows = read_source_legend_rows(src, 2, square_grid(), default_pdf_import_options());
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].number, "310");
  EXPECT_EQ(pdf->last_page, std::optional<std::uint32_t>(2));
}

TEST_F(RegionRoutes, YieldsNoLegendRowsForImagesOrMissingPages) {
  const std::string png = source("legend.png", "legend document");
  const std::string pdf_src = source("legend.pdf", "legend document");
  pdf->legend_by_document["legend document"] = {legend_row("310", 'A', 0, 0, 0)};
  auto from_png = read_source_legend_rows(png, 0, square_grid(), default_pdf_import_options());
  ASSERT_TRUE(from_png.ok());
  EXPECT_TRUE(from_png->empty());
  EXPECT_EQ(pdf->analyze_calls, 0);
  auto page_seven = read_source_legend_rows(pdf_src, 7, square_grid(), default_pdf_import_options());
  ASSERT_TRUE(page_seven.ok());
  EXPECT_TRUE(page_seven->empty());
}

TEST_F(RegionRoutes, FailsLegendRowsFoundAfterTheDeadline) {
  const std::string src = source("legend.pdf", "legend document");
  pdf->legend_by_document["legend document"] = {legend_row("310", 'A', 0, 0, 0)};
  PdfImportOptions options = default_pdf_import_options();
  options.time_budget = std::chrono::seconds(0);
  auto rows = read_source_legend_rows(src, 0, square_grid(), options);
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error().kind, PdfImportError::Kind::Timeout);
}

TEST_F(RegionRoutes, ReportsAnUnreadableSourceBeforeAnalysis) {
  auto rows = read_source_legend_rows(dir.file("missing.pdf"), 0, square_grid(), default_pdf_import_options());
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error().to_string(), "I/O error: No such file or directory");
  auto chart = import_pdf_file_pattern_region(dir.file("missing.pdf"), 0, square_grid(), {},
                                              default_pdf_import_options());
  ASSERT_FALSE(chart.ok());
  EXPECT_EQ(chart.error().kind, PdfImportError::Kind::Io);
  EXPECT_EQ(pdf->analyze_calls, 0);
}

TEST_F(RegionRoutes, RefusesAPatternPageTheDocumentLacks) {
  auto chart = import_pdf_file_pattern_region(source("rose.pdf"), 7, square_grid(), {}, default_pdf_import_options());
  ASSERT_FALSE(chart.ok());
  EXPECT_EQ(chart.error().to_string(), "Chart extraction failed: pattern page index 7 not found (have 3 page(s))");
}

TEST_F(RegionRoutes, NamesTheLegendBindingsOfAVectorReading) {
  pdf->assembled.chart.properties.copyright = "Extracted from PDF via user-supplied grid on page 1";
  const std::vector<LegendRow> rows = {legend_row("310", 'A', 0, 0, 0), legend_row("321", 'B', 1, 0, 0),
                                       legend_row("3865", 'C', 1, 1, 1)};
  auto chart = import_pdf_file_pattern_region(source("rose.pdf"), 1, square_grid(), rows,
                                              default_pdf_import_options());
  ASSERT_TRUE(chart.ok());
  EXPECT_EQ(chart->chart.properties.copyright,
            "Extracted from PDF via user-supplied grid on page 1 | Legend bindings: [310, 321, 3865]");
  EXPECT_EQ(pdf->last_legend_rows, rows);
  ASSERT_TRUE(chart->chart.velmorin_diagnostics.has_value());
  EXPECT_EQ(*chart->chart.velmorin_diagnostics, build_diagnostics(pdf->assembled.report));

  // Every row counts, so a row without a number still leaves its separator.
  auto unnumbered = import_pdf_file_pattern_region(source("rose.pdf"), 1, square_grid(),
                                                   {legend_row("", 'A', 0, 0, 0), legend_row("310", 'B', 0, 0, 0)},
                                                   default_pdf_import_options());
  ASSERT_TRUE(unnumbered.ok());
  EXPECT_EQ(unnumbered->chart.properties.copyright,
            "Extracted from PDF via user-supplied grid on page 1 | Legend bindings: [, 310]");

  auto without_rows = import_pdf_file_pattern_region(source("rose.pdf"), 1, square_grid(), {},
                                                     default_pdf_import_options());
  ASSERT_TRUE(without_rows.ok());
  EXPECT_EQ(without_rows->chart.properties.copyright, "Extracted from PDF via user-supplied grid on page 1");
}

TEST_F(RegionRoutes, TakesTheRasterReadingWithItsReportAndNoBindings) {
  ImportReport raster = apitest::one_page_report();
  raster.confidence = 0.25f;
  pdf->raster_report = raster;
  pdf->raster_chart.properties.copyright = "read from the page image";
  auto chart = import_pdf_file_pattern_region(source("rose.pdf"), 0, square_grid(),
                                              {legend_row("310", 'A', 0, 0, 0)}, default_pdf_import_options());
  ASSERT_TRUE(chart.ok());
  EXPECT_EQ(chart->report, raster);
  EXPECT_EQ(chart->chart.properties.copyright, "read from the page image");
  EXPECT_EQ(chart->chart.velmorin_diagnostics->confidence, 0.25f);
}

TEST_F(RegionRoutes, TriesThePageImageWhenTheGridFindsNoChart) {
  struct Case {
    const char* name;
    PdfImportError assembly;
    bool image_reads;
    std::optional<PdfImportError::Kind> error;  // nothing: the image's chart
  };
  const Case cases[] = {
      {"no chart, image read", PdfImportError::extraction("no chart found"), true, std::nullopt},
      {"no chart, image empty", PdfImportError::extraction("no chart found"), false, PdfImportError::Kind::Extraction},
      {"timeout, image not tried", PdfImportError::timeout(), true, PdfImportError::Kind::Timeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdf->error = c.assembly;
    pdf->raster_report.reset();
    if (c.image_reads) {
      pdf->raster_report = apitest::one_page_report();
      pdf->raster_report->confidence = 0.25f;
    }
    pdf->raster_chart.properties.copyright = "read from the page image";
    auto chart = import_pdf_file_pattern_region(source("rose.pdf"), 0, square_grid(),
                                                {legend_row("310", 'A', 0, 0, 0)}, default_pdf_import_options());
    if (c.error) {
      ASSERT_FALSE(chart.ok());
      EXPECT_EQ(chart.error().kind, *c.error);
      continue;
    }
    ASSERT_TRUE(chart.ok()) << chart.error().to_string();
    EXPECT_EQ(chart->report, *pdf->raster_report);
    EXPECT_EQ(chart->chart.properties.copyright, "read from the page image");
    EXPECT_EQ(chart->chart.fullstitches.stitch, pdf->raster_chart.fullstitches.stitch);
  }
}

}  // namespace
}  // namespace velmorin
