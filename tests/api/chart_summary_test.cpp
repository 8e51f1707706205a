// Chart summaries, the parse functions and the raw file read.

#include "api_test_support.h"
#include "engine/api/chart_summary.h"
#include "import_fixtures.h"

namespace velmorin {
namespace {

using namespace apitest;

// Checks how a chart is boiled down to a summary, how the parse functions hand their arguments to
// the importers, and how a raw file is read under a size cap. The parse tests run against fake
// importers that record what they were last given, so a test can see which options, pages and
// route got through. The expected summary is usually summarize_chart applied to the same chart,
// which the first tests check directly.
TEST(SummarizeChart, LabelsTheOriginByTheFirstRuleThatApplies) {
  struct Case {
    const char* copyright;
    const char* software;
    const char* origin;
  };
  const Case cases[] = {
      {"", "velmorin-core", "OXS round-trip"},
      {"Read from a PDF pattern", "velmorin-core", "Auto-detected (PDF)"},
      {"Extracted from PDF via user-supplied grid on page 2", "velmorin-core", "User-supplied grid"},
      {"from an image of a chart", "", "Auto-detected (image)"},
      {"", "Some Other Stitch Program 4.2", "Some Other Stitch Program 4.2"},
      {"", "", ""},
      {"pdf in lower case", "x", "x"},
  };
  for (const Case& c : cases) {
    Chart chart = blank_chart(1, 1);
    chart.properties.copyright = c.copyright;
    chart.properties.software = c.software;
    EXPECT_EQ(summarize_chart(chart).origin, c.origin) << c.copyright << " / " << c.software;
  }
}

TEST(SummarizeChart, CountsAsDeclared) {
  Chart chart = blank_chart(120, 80);
  chart.properties.copyright = "(c) me";
  const ChartSummary empty = summarize_chart(chart);
  EXPECT_EQ(empty, (ChartSummary{"Test rose", "A. Stitcher", "(c) me", 120, 80, 0, 2, "OXS round-trip"}));
  // One stitch lies far outside the 120x80 chart and the other uses an index the palette lacks.
  // Both are counted, because the summary reports what is stored without checking it.
  chart.fullstitches.stitch = {full(500, 500, 1), full(0, 0, 9)};
  chart.palette.palette_item.push_back(apitest::thread(0, "EEEEEE"));
  const ChartSummary s = summarize_chart(chart);
  EXPECT_EQ(s.full_stitches, 2u);
  EXPECT_EQ(s.palette_size, 2u) << "cloth rows are not threads";
  EXPECT_EQ(s.width, 120u);
}

// Adds nothing to the base fixture but gives this group its own name; dir, image and pdf come from
// the base.
class ParseFunctions : public apitest::WithFakeImporters {};

TEST_F(ParseFunctions, ParseChartSummarisesThroughTheLoader) {
  const std::string path = dir.file("rose.oxs");
  Chart chart = blank_chart(6, 7);
  chart.fullstitches.stitch = {full(1, 1, 1), full(2, 2, 2)};
  write_chart(path, chart);
  auto s = parse_chart(path, 0, "DMC");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(*s, summarize_chart(chart));
  auto missing = parse_chart(dir.file("gone.oxs"), 0, "DMC");
  ASSERT_FALSE(missing.ok());
  // The loader words a missing file in its own way, unlike the \"parsing OXS\" text of the edit
  // functions.
  EXPECT_TRUE(missing.error().starts_with("[io_error] cannot access "));
}

TEST_F(ParseFunctions, DimensionsReachOnlyThePdfImporter) {
  const std::string png = dir.file("scan.png");
  write_bytes(png, "png");
  // 100,000 is above the 8192 cap but passes, as sizes are checked just when the PDF importer will
  // receive them.
  auto ignored = parse_chart_with_dimensions(png, 100'000, 100'000, 0, "DMC");
  ASSERT_TRUE(ignored.ok()) << ignored.error();
  EXPECT_EQ(*ignored, summarize_chart(image->chart));

  const std::string pdf_path = dir.file("pattern.PDF");
  write_bytes(pdf_path, "%PDF");
  auto refused = parse_chart_with_dimensions(pdf_path, 9000, 10, 0, "DMC");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "[bad_option] expected_cols 9000 exceeds the 8192-cell cap");
  // A size of 0 is passed on as 0 and not refused. The overlap of 9000 is not refused either: it
  // reaches the importer as 4096.
  auto ok = parse_chart_with_dimensions(pdf_path, 0, 40, 9000, "Anchor");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(pdf->last_options.expected_cols, 0u);
  EXPECT_EQ(pdf->last_options.expected_rows, 40u);
  EXPECT_EQ(pdf->last_options.overlap_rows, 4096u);
  // From here on the fake fails each import. It still records its options, which is how the hints
  // can be checked after a failed call.
  pdf->error = PdfImportError::extraction("no grid");
  auto failed = parse_chart_with_dimensions(pdf_path, 10, 10, 0, "DMC");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "[no_chart_found] parsing PDF with dimensions: Chart extraction failed: no grid");
  auto hinted = parse_chart_with_hints(pdf_path, std::vector<std::uint32_t>{2, 3}, 4u, 0, "DMC");
  ASSERT_FALSE(hinted.ok());
  EXPECT_EQ(hinted.error(), "[no_chart_found] parsing PDF with hints: Chart extraction failed: no grid");
  EXPECT_EQ(pdf->last_options.chart_pages, (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(pdf->last_options.legend_page, 4u);
}

TEST_F(ParseFunctions, BytesWithDimensionsPassTheSizeForPdfOnly) {
  ASSERT_TRUE(parse_chart_bytes_with_dimensions("%PDF", "PDF", 30, 40, 0, "DMC").ok());
  EXPECT_EQ(pdf->last_options.expected_cols, 30u);
  // 8192 columns are just allowed and 8193 rows are one too many, so the message names the rows.
  auto refused = parse_chart_bytes_with_dimensions("%PDF", "pdf", 8192, 8193, 0, "DMC");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "[bad_option] expected_rows 8193 exceeds the 8192-cell cap");
  ASSERT_TRUE(parse_chart_bytes_with_dimensions("png", "png", 9000, 9000, 0, "DMC").ok());
}

TEST_F(ParseFunctions, HintsOnAnOxsFileAnswerLikeParseChart) {
  const std::string path = dir.file("rose.oxs");
  write_chart(path, blank_chart(3, 3));
  // Neither page 99 nor legend page 7 means anything for an .oxs file. The hints are ignored and
  // the PDF importer is not called.
  auto s = parse_chart_with_hints(path, std::vector<std::uint32_t>{99}, 7u, 0, "DMC");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(*s, *parse_chart(path, 0, "DMC"));
  EXPECT_EQ(pdf->import_calls, 0);
}

TEST_F(ParseFunctions, UserGridNeedsFourCornersBeforeTheFileIsTouched) {
  // This file is never created. Getting the corner message instead of a file error proves that the
  // corners are counted first.
  const std::string path = dir.file("gone.pdf");
  auto three = parse_chart_with_user_grid(path, {{0, 0}, {1, 0}, {1, 1}}, 5, 5, 0, "DMC", true);
  ASSERT_FALSE(three.ok());
  EXPECT_EQ(three.error(), "expected exactly 4 corners (TL, TR, BR, BL); got 3");
  const std::string page = dir.file("page.pdf");
  write_bytes(page, "%PDF");
  auto four = parse_chart_with_user_grid(page, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 5, 5, 3, "DMC", true);
  ASSERT_TRUE(four.ok()) << four.error();
  EXPECT_EQ(pdf->last_page, 3u);
  EXPECT_EQ(pdf->last_route, "import_pdf_page_with_grid");
}

TEST(ReadFileBytes, ReadsUpToFiftyMebibytes) {
  ScratchDir dir;
  const std::string exact = dir.file("exact.bin");
  // 52,428,800 is 50 x 1024 x 1024, so the cap is inclusive and one byte more is refused.
  make_sized_file(exact, 52'428'800);
  auto bytes = read_file_bytes(exact);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(bytes->size(), 52'428'800u);

  const std::string over = dir.file("over.bin");
  make_sized_file(over, 52'428'801);
  const std::string folder = dir.file("folder");
  std::filesystem::create_directory(folder);
  struct Case {
    std::string path;
    std::string error;
  };
  // The wording tells which step failed. A folder can be statted and fails in the read; a missing
  // file already fails in the stat.
  const Case cases[] = {
      {over, over + ": file is 52428801 bytes (>50MB cap); refusing to load"},
      {folder, "reading " + folder + ": Is a directory"},
      {dir.file("gone"), "statting " + dir.file("gone") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    auto r = read_file_bytes(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.error);
  }
}

}  // namespace
}  // namespace velmorin
