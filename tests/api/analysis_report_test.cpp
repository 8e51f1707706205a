// The analysis report: brand resolution, the report built from a chart and
// its import (sums, page numbering, notes, warnings), failure reports, and
// analyze_pdf's checks and its use of the parse cache; the report rebuilt
// from what an imported chart's file keeps.

#include <filesystem>
#include <limits>

#include "engine/api/analysis_report.h"
#include "engine/api/import_chart.h"
#include "engine/api/parse_cache.h"
#include "import_fixtures.h"

namespace velmorin {
namespace {

using apitest::make_sized_file;
using apitest::one_page_report;
using apitest::stitched_chart;
using apitest::write_chart;

// A blank brand resolves to DMC. Otherwise the outer spaces go but the caller's letter case stays,
// so "  Mill HILL " comes back as "Mill HILL", not as the catalogue's spelling. A near miss such
// as "Ancho" is an error; it is not completed to the closest brand.
TEST(ResolveBrandArg, TrimsAndKeepsTheCallersSpelling) {
  struct Case {
    std::string brand;
    std::optional<std::string> resolved;
  };
  const Case cases[] = {
      {"", "DMC"},
      {" \t ", "DMC"},
      {"anchor", "anchor"},
      {"  Mill HILL ", "Mill HILL"},
      {"DMC (discontinued)", "DMC (discontinued)"},
      {"Ancho", std::nullopt},
      {" Anchorr ", std::nullopt},
  };
  for (const Case& c : cases) {
    auto result = resolve_brand_arg(c.brand);
    if (c.resolved) {
      ASSERT_TRUE(result.ok()) << c.brand;
      EXPECT_EQ(*result, *c.resolved);
    } else {
      ASSERT_FALSE(result.ok()) << c.brand;
      // The message quotes the argument as it was passed, before trimming: " Anchorr " appears
      // with both of its spaces.
      EXPECT_EQ(result.error(), "unknown thread brand '" + c.brand + "'; call list_thread_brands() for valid names");
    }
  }
}

// Import pages count from 0 and report pages from 1. The pages are given different roles and
// placements, so a finding copied to the wrong page shows up.
TEST(BuildAnalysisReport, NumbersPagesFromOneAndCopiesTheirFindings) {
  ImportReport report = one_page_report();
  report.pages.clear();
  // The last index is the largest 32-bit value. Adding one to it would wrap to page 0, so the
  // report has to stop at the maximum instead, which the check on pages[3] pins down.
  const std::uint32_t indices[] = {0, 1, 2, std::numeric_limits<std::uint32_t>::max()};
  for (std::uint32_t index : indices) {
    ImportPageReport page;
    page.page = index;
    page.role = index == 1 ? ImportPageRole::legend : ImportPageRole::chart;
    page.grid_confidence = 0.5f;
    // Five thousand million does not fit in 32 bits, so a narrower count anywhere on the way to
    // the report would change the number.
    page.cells = 5'000'000'000ull;
    page.in_grid_glyphs = 7;
    page.outside_glyphs = 3;
    report.pages.push_back(page);
  }
  // A page's placement becomes its note. The other pages leave theirs unset and must end up with
  // no note at all, not an empty one.
  report.pages[1].placement = "vector";

  const AnalysisReport out = build_analysis_report(stitched_chart(), report);
  ASSERT_EQ(out.pages.size(), 4u);
  EXPECT_EQ(out.pages[0].page, 1u);
  EXPECT_EQ(out.pages[1].page, 2u);
  EXPECT_EQ(out.pages[2].page, 3u);
  EXPECT_EQ(out.pages[3].page, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(out.pages[1].role, "legend");
  EXPECT_EQ(out.pages[0].role, "chart");
  EXPECT_FALSE(out.pages[0].note.has_value());
  EXPECT_EQ(out.pages[1].note, std::optional<std::string>("vector"));
  EXPECT_FALSE(out.pages[2].note.has_value());
  EXPECT_EQ(out.pages[2].grid_confidence, std::optional<float>(0.5f));
  EXPECT_EQ(out.pages[2].cells, 5'000'000'000ull);
  EXPECT_EQ(out.pages[2].in_grid, 7u);
  EXPECT_EQ(out.pages[2].outside_grid, 3u);
  // The legend summary comes from the fixture report, which this test leaves alone, so replacing
  // the pages must not disturb it.
  EXPECT_EQ(out.legend.method, "symbol_and_color");
  EXPECT_EQ(out.legend.entries_found, 2u);
  EXPECT_EQ(out.legend.matched, 2u);
  EXPECT_EQ(out.legend.not_matched, 0u);
}

// Each binding adds one to the count of its source, and the total covers all three sources: 12
// from the legend, 3 nearest shades and 1 unbound make 16.
TEST(BuildAnalysisReport, CountsBindingsBySource) {
  ImportReport report = one_page_report();
  report.bindings.clear();
  // All twelve share palette index 1, so the counts are of binding records and not of distinct
  // palette indices.
  for (int i = 0; i < 12; ++i) report.bindings.push_back({1, BindingSource::legend, std::nullopt});
  for (int i = 0; i < 3; ++i) report.bindings.push_back({2, BindingSource::nearest_dmc, 1.0f});
  report.bindings.push_back({3, BindingSource::unbound, std::nullopt});
  const AnalysisReport out = build_analysis_report(stitched_chart(), report);
  EXPECT_EQ(out.binding.total_colors, 16u);
  EXPECT_EQ(out.binding.from_legend, 12u);
  EXPECT_EQ(out.binding.nearest_shade, 3u);
  EXPECT_EQ(out.binding.not_matched, 1u);
}

// The overall confidence and the note exclude each other: a report has a number, or a sentence
// saying why there is none. The rows cover both image methods, a chart without pages, a missing
// legend, and the one case where the confidence stands.
TEST(BuildAnalysisReport, ExplainsAMissingConfidence) {
  struct Case {
    ImportReadingMethod method;
    bool pages;
    ImportLegendSummary legend;
    std::optional<std::string> note;
    // Whether the page still shows its own grid confidence. This is separate from the overall
    // figure: with a page grid but no legend the page keeps its value although the report as a
    // whole has none. It is not checked for the row without pages.
    bool grid_confidence;
  };
  // With a legend present, the two image rows show that the reading method alone is enough to
  // withhold the confidence.
  const ImportLegendSummary found{"by_symbol", 4, 0, 4};
  const ImportLegendSummary none{"", 0, 0, 0};
  const Case cases[] = {
      {ImportReadingMethod::image_tiles, true, found,
       "the chart was joined from images, so no grid fit was measured; colors were matched to the nearest legend "
       "thread",
       false},
      {ImportReadingMethod::single_image, true, found,
       "the chart was read from an image, so colors were matched to the nearest thread shade instead of a legend",
       false},
      {ImportReadingMethod::page_grid, false, found, "no page grid was measured for this chart", true},
      {ImportReadingMethod::page_grid, true, none,
       "no legend was found, so colors were matched to the nearest thread shade", true},
      {ImportReadingMethod::page_grid, true, found, std::nullopt, true},
  };
  for (const Case& c : cases) {
    ImportReport report = one_page_report();
    if (!c.pages) report.pages.clear();
    report.reading_method = c.method;
    report.legend = c.legend;
    const AnalysisReport out = build_analysis_report(stitched_chart(), report);
    EXPECT_EQ(out.confidence_note, c.note);
    // Expects exactly one of the two: a confidence when the row has no note, and no confidence
    // when it has one.
    EXPECT_EQ(out.confidence.has_value(), !c.note.has_value());
    if (out.confidence) {
      EXPECT_EQ(*out.confidence, 0.75f);
    }
    if (c.pages) {
      ASSERT_EQ(out.pages.size(), 1u);
      EXPECT_EQ(out.pages[0].grid_confidence.has_value(), c.grid_confidence);
    }
  }
}

// Four charts against the same import report, so that differences in verdict, warnings and parse
// error come from the chart alone. The verdict follows the validation issues, while the parse
// error depends on whether there are full stitches.
TEST(BuildAnalysisReport, TurnsValidationIssuesIntoVerdictAndWarnings) {
  Chart clean = stitched_chart();
  Chart caveat = stitched_chart();
  // Column 9, row 0, palette index 7. This single stitch breaks two rules and so yields two
  // warnings, the unknown palette index before the position; neither is an error, so the verdict
  // is "caveats" and not "fail".
  caveat.fullstitches.stitch.push_back(apitest::full(9, 0, 7));  // unknown thread, outside the chart
  Chart empty = stitched_chart();
  empty.fullstitches.stitch.clear();
  // The part stitch uses palette index 1 and raises no error, so the chart counts as having
  // stitches even though its full stitch list is empty.
  empty.partstitches.emplace();
  PartStitch part;
  part.palindex1 = 1;
  part.direction = 1;
  empty.partstitches->partstitch.push_back(part);
  Chart nothing = stitched_chart();
  nothing.fullstitches.stitch.clear();

  const ImportReport report = one_page_report();
  const AnalysisReport a = build_analysis_report(clean, report);
  EXPECT_EQ(a.verdict, "compatible");
  EXPECT_TRUE(a.warnings.empty());
  EXPECT_FALSE(a.parse_error.has_value());

  const AnalysisReport b = build_analysis_report(caveat, report);
  EXPECT_EQ(b.verdict, "caveats");
  ASSERT_EQ(b.warnings.size(), 2u);
  EXPECT_EQ(b.warnings[0].code, "unknown_palindex");
  EXPECT_EQ(b.warnings[0].severity, "warn");
  EXPECT_EQ(b.warnings[0].message, "references unknown palindex 7");
  EXPECT_EQ(b.warnings[0].hint, std::optional<std::string>("fullstitch (9,0)"));
  EXPECT_EQ(b.warnings[1].code, "out_of_bounds");

  // Part stitches alone are stitches, yet no full stitch means no chart.
  const AnalysisReport c = build_analysis_report(empty, report);
  EXPECT_EQ(c.verdict, "compatible");
  // The parse error is set although the verdict is "compatible", so a caller has to look at both
  // fields to know whether a chart was found.
  EXPECT_EQ(c.parse_error, std::optional<std::string>("no_chart_found"));

  const AnalysisReport d = build_analysis_report(nothing, report);
  EXPECT_EQ(d.verdict, "fail");
  ASSERT_EQ(d.warnings.size(), 1u);
  EXPECT_EQ(d.warnings[0].code, "zero_stitch");
  EXPECT_EQ(d.warnings[0].severity, "error");
  // A hint names the stitch concerned, as "fullstitch (9,0)" does above; an issue with the whole
  // chart has none to name.
  EXPECT_FALSE(d.warnings[0].hint.has_value());
  EXPECT_EQ(d.parse_error, std::optional<std::string>("no_chart_found"));
}

// Compares the whole report, so any other field that a failure report filled in would break the
// equality.
TEST(FailureReport, HoldsOnlyTheVerdictAndKind) {
  AnalysisReport expected;
  expected.verdict = "fail";
  expected.parse_error = "timeout";
  EXPECT_EQ(failure_report("timeout"), expected);
}

// The kinds are fixed strings shared by both importers, and several errors may map to one: an
// oversized image and an oversized user grid both give "too_large". The detail stays in the
// error's own text, which is printed here when a row fails.
TEST(ImportErrorKind, FollowsTheImportersErrorVariant) {
  const std::pair<PdfImportError, std::string_view> pdf_cases[] = {
      {PdfImportError::reader("x"), "not_a_pdf"},
      {PdfImportError::extraction("x"), "no_chart_found"},
      {PdfImportError::io("x"), "io_error"},
      {PdfImportError::too_complex("glyphs", 2, 1), "too_complex"},
      {PdfImportError::timeout(), "timeout"},
      {PdfImportError::too_large("joined chart columns", 8193, 8192), "too_large"},
  };
  for (const auto& [error, kind] : pdf_cases) EXPECT_EQ(import_error_token(error), kind) << error.to_string();
  const std::pair<ImageImportError, std::string_view> image_cases[] = {
      {ImageImportError::decode("x"), "not_an_image"},
      {ImageImportError::io("x"), "io_error"},
      {ImageImportError::image_too_large(5), "too_large"},
      {ImageImportError::user_grid_too_large(5, 4), "too_large"},
      {ImageImportError::bad_user_grid("x"), "bad_option"},
      {ImageImportError::timeout(), "timeout"},
  };
  for (const auto& [error, kind] : image_cases) EXPECT_EQ(import_error_token(error), kind) << error.to_string();
}

class AnalyzePdf : public apitest::WithImportDoubles {};

// An unusable source is still an ok result that holds a failure report; the caller does not get an
// error. All six cases must be settled before an importer runs, which the zero call counts at the
// end confirm.
TEST_F(AnalyzePdf, ReportsUnreadableSourcesAsFailures) {
  const std::string oxs = dir.file("rose.oxs");
  write_chart(oxs, stitched_chart());
  const std::string big_pdf = dir.file("big.pdf");
  make_sized_file(big_pdf, 60'000'000);
  const std::string big_png = dir.file("big.png");
  make_sized_file(big_png, 60'000'000);
  // A folder whose name ends in .pdf passes as a PDF by its extension, so it has to be caught when
  // the file itself is looked at, as an "io_error".
  const std::string folder = dir.file("folder.pdf");
  std::filesystem::create_directory(folder);

  const std::pair<std::string, std::string> cases[] = {
      {oxs, "unsupported_format"},        {dir.file("missing.pdf"), "io_error"},
      {big_pdf, "too_large"},             {big_png, "too_large"},
      {folder, "io_error"},               {source("notes.txt"), "unsupported_format"},
  };
  for (const auto& [path, kind] : cases) {
    auto report = analyze_pdf(path, "DMC");
    ASSERT_TRUE(report.ok()) << path;
    EXPECT_EQ(*report, failure_report(kind)) << path;
  }
  EXPECT_EQ(pdf->import_calls, 0);
  EXPECT_EQ(image->import_calls, 0);
}

// The file is missing as well, which on its own would give an ok result with "io_error". Getting
// the brand error shows that the brand is checked first and is the one problem here reported as an
// error.
TEST_F(AnalyzePdf, RefusesOnlyAnUnknownBrand) {
  auto report = analyze_pdf(dir.file("missing.pdf"), " DMX ");
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), "unknown thread brand ' DMX '; call list_thread_brands() for valid names");
}

// The blank brand reaches the importer as "DMC", and the second call spells it "dmc". Both must
// find the same cache entry, so the import count stays at 1 and the two reports are equal.
TEST_F(AnalyzePdf, ReportsTheImportAndKeepsItInTheCache) {
  const std::string src = source("rose.pdf");
  auto first = analyze_pdf(src, "   ");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(pdf->last_options.brand, "DMC");
  EXPECT_EQ(first->verdict, "compatible");
  EXPECT_EQ(first->confidence, std::optional<float>(0.75f));
  ASSERT_EQ(first->pages.size(), 1u);
  EXPECT_EQ(first->pages[0].page, 1u);
  EXPECT_EQ(first->binding.total_colors, 2u);

  auto again = analyze_pdf(src, "dmc");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(pdf->import_calls, 1);
}

// The upper-case extension must still lead to the image importer. Such a report has no grid
// confidence, carries the page note "raster" and leaves both optional image settings off.
TEST_F(AnalyzePdf, ReportsAnImageWithTheImageNote) {
  auto report = analyze_pdf(source("rose.PNG"), "DMC");
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->confidence_note,
            std::optional<std::string>("the chart was read from an image, so colors were matched to the nearest "
                                       "thread shade instead of a legend"));
  ASSERT_EQ(report->pages.size(), 1u);
  EXPECT_FALSE(report->pages[0].grid_confidence.has_value());
  EXPECT_EQ(report->pages[0].note, std::optional<std::string>("raster"));
  EXPECT_FALSE(image->last_options.shape_signatures);
  EXPECT_FALSE(image->last_options.lab_user_grid_cells);

  // Answered from the cache, the report still knows how the chart was read.
  auto again = analyze_pdf(dir.file("rose.PNG"), "DMC");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(image->import_calls, 1);
  EXPECT_EQ(*again, *report);
}

TEST_F(AnalyzePdf, ReportsAnImportFailureByKindAndCachesNothing) {
  const std::string src = source("rose.pdf");
  pdf->error = PdfImportError::too_complex("glyphs", 5, 4);
  for (int i = 0; i < 2; ++i) {
    auto report = analyze_pdf(src, "DMC");
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(*report, failure_report("too_complex"));
  }
  EXPECT_EQ(pdf->import_calls, 2);
}

// Here the import itself succeeds but its chart is empty, so the failure comes from building the
// report and not from an importer error. Other warnings may come first, hence the check on the
// last one.
TEST_F(AnalyzePdf, ReportsAChartWithoutStitchesAsNoChart) {
  Chart empty = stitched_chart();
  empty.fullstitches.stitch.clear();
  pdf->full = apitest::read_import(empty, one_page_report());
  auto report = analyze_pdf(source("rose.pdf"), "DMC");
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->verdict, "fail");
  EXPECT_EQ(report->parse_error, std::optional<std::string>("no_chart_found"));
  ASSERT_FALSE(report->warnings.empty());
  EXPECT_EQ(report->warnings.back().code, "zero_stitch");
}

// These tests import into an OXS file and then ask for the report again from that file, comparing
// it with the one the import returned.
class StoredImportReport : public apitest::WithImportDoubles {
 protected:
  // Imports `src` into an OXS chart; answers the import's own report.
  AnalysisReport importInto(const std::string& src, const std::string& oxs) {
    auto imported = import_chart_auto(src, oxs, "DMC");
    // The error is read only when there is one. EXPECT is used because ASSERT needs a function
    // returning void; on failure the helper hands back an empty report and the test goes on.
    EXPECT_TRUE(imported.ok()) << (imported.ok() ? std::string() : imported.error());
    return imported.ok() ? imported->report : AnalysisReport{};
  }
};

TEST_F(StoredImportReport, AnImportedChartKeepsWhatItsImportFound) {
  const std::string oxs = dir.file("rose.oxs");
  const AnalysisReport at_import = importInto(source("rose.pdf"), oxs);
  // The answer has two layers: the outer result says whether the chart could be read, the inner
  // optional whether it holds anything from an import. Both are checked before the double
  // dereference below.
  auto stored = stored_import_report(oxs);
  ASSERT_TRUE(stored.ok()) << stored.error();
  ASSERT_TRUE(stored->has_value());
  const AnalysisReport& report = **stored;
  EXPECT_EQ(report.verdict, at_import.verdict);
  EXPECT_EQ(report.confidence, at_import.confidence);
  EXPECT_EQ(report.confidence_note, at_import.confidence_note);
  EXPECT_EQ(report.binding, at_import.binding);
  EXPECT_EQ(report.warnings, at_import.warnings);
  EXPECT_EQ(report.parse_error, at_import.parse_error);
  ASSERT_EQ(report.pages.size(), at_import.pages.size());
  EXPECT_EQ(report.pages[0].page, 1u);
  EXPECT_EQ(report.pages[0].role, "chart");
  EXPECT_EQ(report.pages[0].grid_confidence, at_import.pages[0].grid_confidence);
  EXPECT_EQ(report.pages[0].cells, at_import.pages[0].cells);
  // The file keeps no legend counts.
  EXPECT_EQ(report.legend, LegendSummary{});
}

TEST_F(StoredImportReport, TellsHowTheChartWasRead) {
  // From a picture: the picture is the recorded source.
  const std::string from_picture = dir.file("picture.oxs");
  const AnalysisReport picture_import = importInto(source("rose.PNG"), from_picture);
  auto picture = stored_import_report(from_picture);
  ASSERT_TRUE(picture.ok() && picture->has_value());
  EXPECT_EQ((*picture)->confidence_note, picture_import.confidence_note);
  EXPECT_FALSE((*picture)->confidence.has_value());
  EXPECT_FALSE((*picture)->pages[0].grid_confidence.has_value());

  // From a PDF whose colours none came from a legend.
  ImportReport no_legend = apitest::one_page_report();
  // With the legend emptied and no binding taken from one, the stored chart must lead to the same
  // note as the import, although the file keeps no legend counts.
  no_legend.legend = ImportLegendSummary{};
  no_legend.bindings = {ImportBinding{1, BindingSource::nearest_dmc, 2.0f},
                        ImportBinding{2, BindingSource::unbound, std::nullopt}};
  pdf->full = apitest::read_import(stitched_chart(), no_legend);
  const std::string unbound = dir.file("unbound.oxs");
  const AnalysisReport unbound_import = importInto(source("plain.pdf"), unbound);
  auto plain = stored_import_report(unbound);
  ASSERT_TRUE(plain.ok() && plain->has_value());
  EXPECT_EQ((*plain)->confidence_note, unbound_import.confidence_note);
  // Two colours in total: none from the legend, one nearest shade and one not matched.
  EXPECT_EQ((*plain)->binding, (BindingSummary{2, 0, 1, 1}));

  // A PDF read as one picture on its chart page.
  Chart chart = stitched_chart();
  ImportReport raster = apitest::one_page_report();
  // The raster entry on the chart page is what marks this PDF as read from a picture. The chart is
  // written directly, without an import, so the note has to be worked out from the diagnostics in
  // the file.
  raster.pages[0].raster = ImportPageRaster{"DeviceRGB", 150.0f, 8, RasterVerdict::ok};
  chart.velmorin_diagnostics = build_diagnostics(raster);
  const std::string scanned = dir.file("scanned.oxs");
  write_chart(scanned, chart);
  auto read = stored_import_report(scanned);
  ASSERT_TRUE(read.ok() && read->has_value());
  EXPECT_EQ((*read)->confidence_note, picture_import.confidence_note);
}

TEST_F(StoredImportReport, AChartChangedOnDiskSinceItsImportIsReadAgain) {
  const std::string oxs = dir.file("rose.oxs");
  importInto(source("rose.pdf"), oxs);
  const std::optional<ChartCacheKey> imported = cache_key({.path = oxs}, false);
  // Checks the starting point: without a cached chart for this file, the later steps would pass
  // without showing that a stale entry is ignored.
  ASSERT_TRUE(imported && cache_lookup_any_brand(*imported)) << "the import keeps its written chart";
  auto stored = stored_import_report(oxs);
  ASSERT_TRUE(stored.ok() && stored->has_value());

  // Written over by another program: the kept chart is no longer the file's.
  write_chart(oxs, stitched_chart());
  auto again = stored_import_report(oxs);
  ASSERT_TRUE(again.ok()) << again.error();
  // The new file holds no diagnostics, so an empty answer shows that it was read afresh. Once the
  // file is removed the call must fail, even though its chart was cached earlier.
  EXPECT_FALSE(again->has_value());
  std::filesystem::remove(oxs);
  EXPECT_FALSE(stored_import_report(oxs).ok());
}

// Separates "nothing stored" from "cannot answer": a hand-drawn OXS chart gives an ok but empty
// result, while a PDF source or a missing file gives an error.
TEST_F(StoredImportReport, NoneWithoutDiagnosticsAndOnlyForOxsCharts) {
  const std::string plain = dir.file("drawn.oxs");
  write_chart(plain, stitched_chart());
  auto none = stored_import_report(plain);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(none->has_value());
  EXPECT_FALSE(stored_import_report(source("rose.pdf")).ok());
  EXPECT_FALSE(stored_import_report(dir.file("missing.oxs")).ok());
}

}  // namespace
}  // namespace velmorin
