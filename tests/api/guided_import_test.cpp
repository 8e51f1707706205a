// Guided imports: page hints, user regions, legends in other files and a bare
// user grid; their argument checks and texts, what reaches the importers, the
// merge of legend rows across files, and the no-chart refusal.

#include "engine/api/guided_import.h"
#include "import_fixtures.h"

namespace velmorin {
namespace {

using apitest::exists;
using apitest::legend_row;
using apitest::read_bytes;
using apitest::read_chart;
using apitest::stitched_chart;
using apitest::write_bytes;

using Corners = std::vector<std::pair<float, float>>;

// Corners run top left, top right, bottom right, bottom left, the order the refusal texts spell
// out. They span a 100 by 100 square away from the origin, and all four points differ, so a
// swapped or dropped corner would show up in a comparison.
const Corners kFour = {{10, 20}, {110, 20}, {110, 120}, {10, 120}};

// Takes any number of corners and any size without checking them, so that tests can build the
// malformed regions the API has to refuse. Note the argument order: columns, rows, then page.
UserRegion region(Corners corners, std::uint32_t cols, std::uint32_t rows, std::uint32_t page) {
  UserRegion r;
  r.corners = std::move(corners);
  r.cols = cols;
  r.rows = rows;
  r.page = page;
  return r;
}

// The same unchecked builder for a region that names its own file, as the multi-source import
// needs for its pattern and for each legend.
SourceRegion source_region(std::string path, Corners corners, std::uint32_t cols, std::uint32_t rows,
                           std::uint32_t page) {
  SourceRegion r;
  r.path = std::move(path);
  r.corners = std::move(corners);
  r.cols = cols;
  r.rows = rows;
  r.page = page;
  return r;
}

// Clears only the full stitches and leaves the rest of the stitched chart in place. An import that
// yields this chart succeeds in the reader and is refused afterwards with no_chart_found.
Chart without_stitches() {
  Chart c = stitched_chart();
  c.fullstitches.stitch.clear();
  return c;
}

// The fixture base supplies the scratch folder and the doubles `pdf` and `image`. Their last_
// fields hold what the latest import received, and an error set on one makes the imports after it
// fail, so tests set errors only after their successful calls.
class HintsToOxs : public apitest::WithImportDoubles {};

TEST_F(HintsToOxs, HandsTheHintsToTheImporter) {
  const std::string src = source("rose.pdf");
  const std::string dst = dir.file("rose.oxs");
  // Zero columns on purpose: the import has to raise them to one, while the three rows pass
  // through unchanged.
  const std::vector<UserRegion> legends = {region(kFour, 0, 3, 2)};
  auto result = parse_chart_with_hints_to_oxs(src, dst, std::vector<std::uint32_t>{2, 3}, 4u, legends, 5000,
                                              "Anchor", 1u, 120u);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, dst);
  const PdfImportOptions& options = pdf->last_options;
  EXPECT_EQ(pdf->last_route, "import_pdf");
  EXPECT_EQ(options.brand, "Anchor");
  // The call asked for 5000 overlap rows; the value is capped at 4096 and not refused, unlike an
  // oversized expected_cols or expected_rows.
  EXPECT_EQ(options.overlap_rows, 4096u);
  EXPECT_EQ(options.chart_pages, (std::optional<std::vector<std::uint32_t>>{{2, 3}}));
  EXPECT_EQ(options.legend_page, std::optional<std::uint32_t>(4));
  EXPECT_FALSE(options.expected_cols.has_value());  // 1 says nothing
  EXPECT_EQ(options.expected_rows, std::optional<std::uint32_t>(120));
  ASSERT_EQ(options.regions.size(), 1u);
  EXPECT_EQ(options.regions[0].page, 2u);
  EXPECT_EQ(options.regions[0].grid.cols, 1u);
  EXPECT_EQ(options.regions[0].grid.rows, 3u);
  // Index 2 is the bottom right corner, so this also shows that the corners arrive in the order
  // they were given.
  EXPECT_EQ(options.regions[0].grid.corners[2], (GridPoint{110, 120}));

  const Chart written = read_chart(dst);
  EXPECT_EQ(written.velmorin_project->velmorin_source_path, src);
  EXPECT_TRUE(written.velmorin_diagnostics.has_value());
}

// Each case holds more than one fault or sits right at a limit, so the expected text proves which
// check runs first. The order is legend corners, then columns, then rows.
TEST_F(HintsToOxs, RefusesBadHintsInOrder) {
  const std::string src = source("rose.pdf");
  const std::string dst = dir.file("rose.oxs");
  struct Case {
    std::vector<UserRegion> legends;
    std::optional<std::uint32_t> cols;
    std::optional<std::uint32_t> rows;
    std::string expected;
  };
  // In the first case the valid region passes, the one with five corners is reported, and neither
  // the three-corner region nor the 9000 sizes are mentioned. The second reports columns although
  // the rows are too large as well. In the third, 8192 columns are accepted, so the cap is
  // inclusive and the rows are refused at 8193.
  const Case cases[] = {
      {{region(kFour, 1, 1, 0), region(Corners(5, {0, 0}), 1, 1, 0), region(Corners(3, {0, 0}), 1, 1, 0)}, 9000u,
       9000u, "legend region: expected 4 corners; got 5"},
      {{}, 8193u, 9000u, "[bad_option] expected_cols 8193 exceeds the 8192-cell cap"},
      {{}, 8192u, 8193u, "[bad_option] expected_rows 8193 exceeds the 8192-cell cap"},
  };
  for (const Case& c : cases) {
    auto result = parse_chart_with_hints_to_oxs(src, dst, std::nullopt, std::nullopt, c.legends, 0, "DMC", c.cols,
                                                c.rows);
    ASSERT_FALSE(result.ok()) << c.expected;
    EXPECT_EQ(result.error(), c.expected);
  }
  // The arguments are valid from here on, so the failure comes from the importer itself. Its text
  // is kept, with the error kind and the step put in front.
  pdf->error = PdfImportError::extraction("no chart page");
  auto failed = parse_chart_with_hints_to_oxs(src, dst, std::nullopt, std::nullopt, {}, 0, "DMC", std::nullopt,
                                              std::nullopt);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "[no_chart_found] parsing PDF with hints: Chart extraction failed: no chart page");
  // Covers the refused cases above as well as the failed import: none of them may leave a target
  // file.
  EXPECT_FALSE(exists(dst));
}

// Two corners and 9000 cells would each be refused for a PDF. For an image the call succeeds, so
// these checks must stay on the PDF path.
TEST_F(HintsToOxs, IgnoresHintsOfAnImage) {
  const std::string src = source("rose.png");
  const std::string dst = dir.file("rose.oxs");
  auto result = parse_chart_with_hints_to_oxs(src, dst, std::vector<std::uint32_t>{1}, 1u,
                                              {region(Corners(2, {0, 0}), 1, 1, 0)}, 0, "DMC", 9000u, 9000u);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(image->last_route, "adopt_grid_on_pixels");
  EXPECT_EQ(pdf->import_calls, 0);
  EXPECT_TRUE(exists(dst));
}

TEST_F(HintsToOxs, RefusesAnImportThatFoundNoChart) {
  const std::string src = source("rose.pdf");
  const std::string dst = dir.file("rose.oxs");
  // The target exists beforehand, so the test can tell a refusal that leaves the file alone from
  // one that truncates or deletes it.
  write_bytes(dst, "earlier chart");
  pdf->full = apitest::read_import(without_stitches(), apitest::one_page_report());
  auto result = parse_chart_with_hints_to_oxs(src, dst, std::nullopt, std::nullopt, {}, 0, "DMC", std::nullopt,
                                              std::nullopt);
  ASSERT_FALSE(result.ok());
  // Only the start and the end of the message are fixed here; the detail inside the parentheses
  // may change without breaking this test.
  EXPECT_TRUE(result.error().starts_with("[no_chart_found] parsing PDF with hints: no chart was found ("))
      << result.error();
  EXPECT_TRUE(result.error().ends_with("; " + dst + " was not written")) << result.error();
  EXPECT_EQ(read_bytes(dst), "earlier chart");
}

class RegionsToOxs : public apitest::WithImportDoubles {};

TEST_F(RegionsToOxs, RefusesBadRegionsWithTheirTexts) {
  const std::string pdf_src = source("rose.pdf");
  const std::string txt = source("rose.txt");
  const std::string dst = dir.file("rose.oxs");
  struct Case {
    std::string src;
    UserRegion pattern;
    std::vector<UserRegion> legends;
    std::string expected;
  };
  // The first case names a missing file, yet the corner count is reported, so the shape is checked
  // before the file is opened. With 9000 by 9000 the columns are named first. The .txt case has a
  // valid pattern and no legends, which leaves the extension as its only fault.
  const Case cases[] = {
      {dir.file("missing.pdf"), region(Corners(3, {0, 0}), 1, 1, 0), {},
       "pattern region: expected 4 corners (TL, TR, BR, BL); got 3"},
      {pdf_src, region(kFour, 9000, 9000, 0), {}, "[bad_option] pattern cols 9000 exceeds the 8192-cell cap"},
      {pdf_src, region(kFour, 10, 8193, 0), {}, "[bad_option] pattern rows 8193 exceeds the 8192-cell cap"},
      {pdf_src, region(kFour, 10, 10, 0), {region(Corners(5, {0, 0}), 1, 1, 0)},
       "legend region: expected 4 corners; got 5"},
      {txt, region(kFour, 10, 10, 0), {}, "unsupported extension '.txt' for region-based parse"},
  };
  for (const Case& c : cases) {
    auto result = parse_chart_with_regions_to_oxs(c.src, dst, c.pattern, c.legends, "DMC", true);
    ASSERT_FALSE(result.ok()) << c.expected;
    EXPECT_EQ(result.error(), c.expected);
  }
  // The count is taken after all five cases, so no refusal may reach the PDF importer first.
  EXPECT_EQ(pdf->import_calls, 0);
  EXPECT_FALSE(exists(dst));
}

TEST_F(RegionsToOxs, ReadsAPdfPatternWithItsLegendRegions) {
  const std::string src = source("rose.pdf");
  const std::string dst = dir.file("rose.oxs");
  // One zero on each region: the pattern's columns and the legend's rows are both raised to one,
  // while 40 rows stay 40. Pages 3 and 1 differ so that a mix-up between pattern and legend would
  // be seen.
  auto result = parse_chart_with_regions_to_oxs(src, dst, region(kFour, 0, 40, 3),
                                                {region(kFour, 2, 0, 1)}, "Anchor", true);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(pdf->last_route, "import_pdf_regions");
  EXPECT_EQ(pdf->last_page, std::optional<std::uint32_t>(3));
  EXPECT_EQ(pdf->last_grid->cols, 1u);
  EXPECT_EQ(pdf->last_grid->rows, 40u);
  ASSERT_EQ(pdf->last_legend_regions.size(), 1u);
  EXPECT_EQ(pdf->last_legend_regions[0].page, 1u);
  EXPECT_EQ(pdf->last_legend_regions[0].grid.rows, 1u);
  EXPECT_EQ(pdf->last_options.brand, "Anchor");
  EXPECT_EQ(pdf->last_options.overlap_rows, 0u);
  EXPECT_EQ(read_chart(dst).velmorin_project->velmorin_source_path, src);

  // A timeout has its own kind in the message, which lets a caller tell it from a document without
  // a chart.
  pdf->error = PdfImportError::timeout();
  auto late = parse_chart_with_regions_to_oxs(src, dst, region(kFour, 1, 1, 0), {}, "DMC", true);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "[timeout] parsing PDF with regions: parse exceeded time budget");
}

// The legend region has five corners, which the PDF path refuses. An image pattern takes no legend
// regions, so they are not checked either.
TEST_F(RegionsToOxs, ReadsAnImagePatternAndIgnoresLegendRegions) {
  const std::string src = source("rose.png");
  const std::string dst = dir.file("rose.oxs");
  auto result = parse_chart_with_regions_to_oxs(src, dst, region(kFour, 10, 0, 0),
                                                {region(Corners(5, {0, 0}), 1, 1, 0)}, "DMC", true);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(image->last_route, "import_image_with_user_grid");
  EXPECT_TRUE(image->last_options.lab_user_grid_cells);
  EXPECT_FALSE(image->last_options.shape_signatures);
  EXPECT_EQ(image->last_grid->rows, 1u);

  // The two numbers are the requested cells and the cap; they come from the error object set here,
  // not from the 10 by 10 grid of the call.
  image->error = ImageImportError::user_grid_too_large(5, 4);
  auto failed = parse_chart_with_regions_to_oxs(src, dst, region(kFour, 10, 10, 0), {}, "DMC", false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(),
            "[too_large] parsing image with regions: user grid too large: 5 cells exceeds the 4-cell cap");
}

class MultiSourceToOxs : public apitest::WithImportDoubles {};

// Follows the rows through both filters. "not-a-code" falls out because it is no code of the
// brand. From the second file, 3865 falls out because 310 already holds symbol A in nearly the
// same black, while 321 stays because its red differs. What remains is 310, Blanc, 321, in source
// order.
TEST_F(MultiSourceToOxs, MergesLegendRowsAcrossFilesAndKeepsTheBrandsCodes) {
  const std::string pattern = source("pattern.pdf", "pattern document");
  const std::string first = source("legend-a.pdf", "first legend");
  const std::string second = source("legend-b.pdf", "second legend");
  // An image with the same content as the first legend. Rows equal to those of the first file
  // would be dropped by the merge, so this source must not change the expected list.
  const std::string picture = source("legend.png", "first legend");
  // The PDF double looks rows up by the document's content, not by its file name, which is why
  // each source above is given its own text.
  pdf->legend_by_document["first legend"] = {legend_row("310", 'A', 0.0f, 0.0f, 0.0f),
                                             legend_row("Blanc", 'B', 1.0f, 1.0f, 1.0f),
                                             legend_row("not-a-code", 'C', 0.5f, 0.5f, 0.5f)};
  // The same symbol in a colour that rounds alike, then one in another colour.
  pdf->legend_by_document["second legend"] = {legend_row("3865", 'A', 0.01f, 0.0f, 0.0f),
                                              legend_row("321", 'A', 0.8f, 0.0f, 0.1f)};
  const std::string dst = dir.file("rose.oxs");
  auto result = parse_chart_with_multi_source_regions_to_oxs(
      dst, source_region(pattern, kFour, 10, 10, 0),
      {source_region(first, kFour, 0, 0, 1), source_region(picture, kFour, 1, 1, 0),
       source_region(second, kFour, 2, 2, 0)},
      "no such brand", true);
  ASSERT_TRUE(result.ok()) << result.error();
  std::vector<std::string> numbers;
  for (const LegendRow& row : pdf->last_legend_rows) numbers.push_back(row.number);
  EXPECT_EQ(numbers, (std::vector<std::string>{"310", "Blanc", "321"}));
  EXPECT_EQ(pdf->last_route, "import_pdf_regions (legend rows)");
  // The legend files and the pattern are read under one deadline.
  ASSERT_TRUE(pdf->last_deadline.has_value());
  EXPECT_EQ(pdf->last_legend_deadline, pdf->last_deadline);
  // The unknown brand reaches the importer as it was given, although the row filter has kept the
  // codes DMC knows.
  EXPECT_EQ(pdf->last_options.brand, "no such brand");
  EXPECT_EQ(read_chart(dst).velmorin_project->velmorin_source_path, pattern);
}

TEST_F(MultiSourceToOxs, StopsAtTheFirstFailingLegendSource) {
  const std::string pattern = source("pattern.pdf", "pattern document");
  const std::string broken = source("broken.pdf", "broken");
  const std::string later = source("later.pdf", "later");
  const std::string dst = dir.file("rose.oxs");
  struct Case {
    std::vector<SourceRegion> legends;
    std::string expected;
  };
  const std::string missing = dir.file("missing.pdf");
  // The second case puts a missing file before a readable one. The error names the missing file,
  // and the zero legend calls checked below show that the later one was not read.
  const Case cases[] = {
      {{source_region(pattern, Corners(3, {0, 0}), 1, 1, 0)}, "legend region: expected 4 corners; got 3"},
      {{source_region(missing, kFour, 1, 1, 0), source_region(later, kFour, 1, 1, 0)},
       "[io_error] cannot access " + missing + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    auto result = parse_chart_with_multi_source_regions_to_oxs(dst, source_region(pattern, kFour, 10, 10, 0),
                                                               c.legends, "DMC", true);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.expected);
  }
  EXPECT_EQ(pdf->legend_calls, 0);

  // Now the legend file opens but cannot be parsed. The message names that file, since with
  // several sources the caller could not tell otherwise which one failed.
  pdf->legend_error = PdfImportError::reader("bad xref");
  auto failed = parse_chart_with_multi_source_regions_to_oxs(dst, source_region(pattern, kFour, 10, 10, 0),
                                                             {source_region(broken, kFour, 1, 1, 0)}, "DMC", true);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "[not_a_pdf] extracting legend from " + broken + ": PDF parsing failed: bad xref");
  EXPECT_FALSE(exists(dst));
}

TEST_F(MultiSourceToOxs, ChecksThePatternFirst) {
  const std::string pattern = source("pattern.txt");
  const std::string dst = dir.file("rose.oxs");
  struct Case {
    SourceRegion pattern;
    std::string expected;
  };
  // Each case isolates one step of the order: corners before the file is touched, the size cap
  // before the extension, and the extension last. The second and third cases use the same .txt
  // file, so only the column count decides which text appears.
  const Case cases[] = {
      {source_region(dir.file("missing.pdf"), Corners(5, {0, 0}), 1, 1, 0),
       "pattern region: expected 4 corners (TL, TR, BR, BL); got 5"},
      {source_region(pattern, kFour, 8193, 1, 0), "[bad_option] pattern cols 8193 exceeds the 8192-cell cap"},
      {source_region(pattern, kFour, 1, 1, 0), "unsupported pattern extension '.txt' for multi-source parse"},
  };
  for (const Case& c : cases) {
    auto result = parse_chart_with_multi_source_regions_to_oxs(dst, c.pattern, {}, "DMC", true);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.expected);
  }
}

// Legend sources are read before the kind of pattern matters, but the image import has no use for
// their rows.
TEST_F(MultiSourceToOxs, ReadsAnImagePatternWithoutTheLegendRows) {
  const std::string pattern = source("pattern.png");
  const std::string legend = source("legend.pdf", "first legend");
  pdf->legend_by_document["first legend"] = {legend_row("310", 'A', 0, 0, 0)};
  const std::string dst = dir.file("rose.oxs");
  auto result = parse_chart_with_multi_source_regions_to_oxs(dst, source_region(pattern, kFour, 4, 4, 0),
                                                             {source_region(legend, kFour, 1, 1, 0)}, "DMC", false);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(image->last_route, "import_image_with_user_grid");
  EXPECT_EQ(pdf->legend_calls, 1);  // the legend was still read

  image->error = ImageImportError::decode("truncated");
  auto failed = parse_chart_with_multi_source_regions_to_oxs(dst, source_region(pattern, kFour, 4, 4, 0), {}, "DMC",
                                                             false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "[not_an_image] parsing image pattern: image decoding failed: truncated");
}

// The check has to cover legend files as well as the pattern, because writing the chart would
// destroy a document the user only meant to be read. The unchanged bytes prove that the refusal
// comes before any write.
TEST_F(MultiSourceToOxs, RefusesATargetThatIsALegendSource) {
  const std::string pattern = source("pattern.pdf", "pattern document");
  const std::string legend = source("legend.pdf", "first legend");
  auto result = parse_chart_with_multi_source_regions_to_oxs(legend, source_region(pattern, kFour, 4, 4, 0),
                                                             {source_region(legend, kFour, 1, 1, 0)}, "DMC", true);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().rfind("[bad_option] target " + legend, 0), 0u) << result.error();
  EXPECT_EQ(read_bytes(legend), "first legend");
}

// The first row of each symbol and colour pair wins and the order is kept. Row 2 repeats row 1
// after rounding, 0.51 against 0.50, while 0.60 is far enough away to count as new. Row 5 is
// clamped to (1, 0, 0) for the comparison, so row 6 is its duplicate.
TEST(MergeLegendRows, DropsRowsOfAKeptSymbolAndRoundedColour) {
  const std::vector<LegendRow> rows = {
      legend_row("1", 'A', 0.50f, 0.2f, 0.0f), legend_row("2", 'A', 0.51f, 0.2f, 0.0f),  // rounds alike
      legend_row("3", 'B', 0.50f, 0.2f, 0.0f),                                            // other symbol
      legend_row("4", 'A', 0.60f, 0.2f, 0.0f),                                            // other colour
      legend_row("5", 'A', 1.70f, -3.0f, 0.0f), legend_row("6", 'A', 1.0f, 0.0f, 0.0f),  // clamped alike
  };
  std::vector<std::string> kept;
  for (const LegendRow& row : merge_legend_rows(rows)) kept.push_back(row.number);
  EXPECT_EQ(kept, (std::vector<std::string>{"1", "3", "4", "5"}));
}

// Case is ignored for the comparison only: "blanc" is kept and returned as it was written. 99999
// is dropped. An unknown brand gives the same result as DMC and does not empty the list.
TEST(KeepBrandRows, KeepsCodesOfTheBrandIgnoringCase) {
  const std::vector<LegendRow> rows = {legend_row("310", 'A', 0, 0, 0), legend_row("blanc", 'B', 0, 0, 0),
                                       legend_row("99999", 'C', 0, 0, 0)};
  auto numbers = [](const std::vector<LegendRow>& list) {
    std::vector<std::string> out;
    for (const LegendRow& row : list) out.push_back(row.number);
    return out;
  };
  EXPECT_EQ(numbers(keep_brand_rows(rows, "DMC")), (std::vector<std::string>{"310", "blanc"}));
  EXPECT_EQ(numbers(keep_brand_rows(rows, "unknown")), (std::vector<std::string>{"310", "blanc"}));
}

class UserGridToOxs : public apitest::WithImportDoubles {};

// A bare user grid takes the same importer route as a region parse, with an empty list of legend
// regions.
TEST_F(UserGridToOxs, ReadsThePdfPageThroughTheRegionImport) {
  const std::string src = source("rose.pdf");
  const std::string dst = dir.file("rose.oxs");
  auto result = parse_chart_with_user_grid_to_oxs(src, dst, kFour, 30, 20, 2, "DMC", true);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(pdf->last_route, "import_pdf_regions");
  EXPECT_EQ(pdf->last_page, std::optional<std::uint32_t>(2));
  EXPECT_EQ(pdf->last_grid->cols, 30u);
  EXPECT_TRUE(pdf->last_legend_regions.empty());
  EXPECT_EQ(read_chart(dst).velmorin_project->velmorin_source_path, src);
}

TEST_F(UserGridToOxs, RefusesBadGridsAndEmptyCharts) {
  const std::string src = source("rose.png");
  const std::string dst = dir.file("rose.oxs");
  auto five = parse_chart_with_user_grid_to_oxs(src, dst, Corners(5, {0, 0}), 1, 1, 0, "DMC", true);
  ASSERT_FALSE(five.ok());
  EXPECT_EQ(five.error(), "expected exactly 4 corners (TL, TR, BR, BL); got 5");
  // Columns and rows are both one past the cap; the columns are reported, as in the other entry
  // points, but under the name "user grid".
  auto wide = parse_chart_with_user_grid_to_oxs(src, dst, kFour, 8193, 8193, 0, "DMC", true);
  ASSERT_FALSE(wide.ok());
  EXPECT_EQ(wide.error(), "[bad_option] user grid cols 8193 exceeds the 8192-cell cap");

  image->chart = without_stitches();
  auto empty = parse_chart_with_user_grid_to_oxs(src, dst, kFour, 4, 4, 0, "DMC", true);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().rfind("[no_chart_found] parsing image with user grid: no chart was found", 0), 0u)
      << empty.error();
  EXPECT_FALSE(exists(dst));
  // The font file that sits beside a chart must not be left behind either when the chart itself is
  // refused.
  EXPECT_FALSE(exists(dst + ".font.ttf"));

  // The image double still yields a chart without stitches here, so getting bad_option and not
  // no_chart_found shows that the target is compared with the source before the result is judged.
  auto onto_source = parse_chart_with_user_grid_to_oxs(src, src, kFour, 4, 4, 0, "DMC", true);
  ASSERT_FALSE(onto_source.ok());
  EXPECT_EQ(onto_source.error().rfind("[bad_option] target " + src, 0), 0u) << onto_source.error();
}

}  // namespace
}  // namespace velmorin
