// The file side of the region imports of PDF sources: which sources are
// read, how a failed read is reported, and what one importer call is given.

#include "engine/api/region_import.h"
#include "import_fixtures.h"

namespace velmorin {
namespace {

using apitest::legend_row;

// The corners go round the square in order, starting at the origin. Two columns and two rows over
// a side of 10 make cells of 5 by 5.
UserGrid square_grid() {
  UserGrid grid;
  grid.corners = {GridPoint{0, 0}, GridPoint{10, 0}, GridPoint{10, 10}, GridPoint{0, 10}};
  grid.cols = 2;
  grid.rows = 2;
  return grid;
}

// Without a deadline argument the request carries a default-made ImportDeadline. The deadline test
// passes its own.
PdfLegendRead legend_read(std::uint32_t page, const ImportDeadline& deadline = {}) {
  return {.region = {.grid = square_grid(), .page = page}, .options = default_pdf_import_options(), .deadline = deadline};
}

class RegionRoutes : public apitest::WithImportDoubles {};

TEST_F(RegionRoutes, ReadsLegendRowsOfOnePdfPageUnderTheCallersDeadline) {
  const std::string src = source("legend.pdf", "legend document");
  pdf->legend_by_document["legend document"] = {legend_row("310", 'A', 0, 0, 0)};
  // An hour ahead, so it cannot pass during the test. It serves as a value to recognise when the
  // importer has noted it.
  const ImportDeadline deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  auto rows = read_source_legend_rows(src, legend_read(2, deadline));
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].number, "310");
  EXPECT_EQ(pdf->last_page, std::optional<std::uint32_t>(2));
  EXPECT_EQ(pdf->last_legend_deadline, deadline);
}

// The image holds the very text for which the importer has a row. An empty result with no legend
// call shows that the importer was never asked.
TEST_F(RegionRoutes, YieldsNoLegendRowsForImagesWithoutReadingThem) {
  const std::string png = source("legend.png", "legend document");
  pdf->legend_by_document["legend document"] = {legend_row("310", 'A', 0, 0, 0)};
  auto from_png = read_source_legend_rows(png, legend_read(0));
  ASSERT_TRUE(from_png.ok());
  EXPECT_TRUE(from_png->empty());
  EXPECT_EQ(pdf->legend_calls, 0);
}

// A file that cannot be opened gives an I/O error from both routes, and the counts of 0 show that
// neither got as far as the importer.
TEST_F(RegionRoutes, ReportsAnUnreadableSourceBeforeTheImporter) {
  auto rows = read_source_legend_rows(dir.file("missing.pdf"), legend_read(0));
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error().to_string(), "I/O error: No such file or directory");
  auto chart = import_pdf_file_regions(dir.file("missing.pdf"), {.pattern = {.grid = square_grid(), .page = 0},
                                                                 .legend = PdfLegendRows{},
                                                                 .options = default_pdf_import_options()});
  ASSERT_FALSE(chart.ok());
  EXPECT_EQ(chart.error().kind, PdfImportError::Kind::Io);
  EXPECT_EQ(pdf->legend_calls, 0);
  EXPECT_EQ(pdf->import_calls, 0);
}

// Two rows with different codes, so a lost or swapped row would show in the comparison.
TEST_F(RegionRoutes, GivesTheImporterTheFilesBytesAndTheRequest) {
  const std::vector<LegendRow> rows = {legend_row("310", 'A', 0, 0, 0), legend_row("321", 'B', 1, 0, 0)};
  const ImportDeadline deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  auto chart = import_pdf_file_regions(source("rose.pdf", "rose document"),
                                       {.pattern = {.grid = square_grid(), .page = 1},
                                        .legend = PdfLegendRows{rows},
                                        .options = default_pdf_import_options(),
                                        .deadline = deadline});
  ASSERT_TRUE(chart.ok());
  // The importer receives the file's content, not its path.
  EXPECT_EQ(pdf->last_bytes, "rose document");
  EXPECT_EQ(pdf->last_page, std::optional<std::uint32_t>(1));
  EXPECT_EQ(pdf->last_legend_rows, rows);
  EXPECT_EQ(pdf->last_deadline, deadline);
}

}  // namespace
}  // namespace velmorin
