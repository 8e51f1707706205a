/*
 * Tests build_diagnostics, which turns an ImportReport into the VelmorinDiagnostics record stored
 * with a chart. One pair of helpers holds a fully filled report and the record expected from it,
 * written out by hand so that the builder is not checked against itself. The other tests fill
 * small reports to pin one rule at a time: the texts of enumerations, when optional parts are left
 * out, how lists are joined and that numbers pass through untouched. The final test sends a built
 * record through the chart writer and reader.
 */
#include "engine/core/import_report.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/oxs.h"

namespace velmorin {
namespace {

// A report with one of everything, and the record it must give.
ImportReport full_report() {
  ImportReport r;
  r.verdict = ImportVerdict::compatible_with_caveats;
  r.confidence = 0.8125f;
  r.brand = "Anchor";
  r.design_w_in = 12.5f;
  r.design_h_in = 8.0f;
  ImportPageReport chart_page;
  chart_page.page = 3;
  chart_page.role = ImportPageRole::chart;
  chart_page.grid_confidence = 0.9f;
  // The count is above 4294967295, so a builder that narrowed it to 32 bits would give a different
  // number.
  chart_page.cells = 5000000000ULL;
  chart_page.in_grid_glyphs = 9600;
  chart_page.outside_glyphs = 12;
  chart_page.geometry = ImportPageGeometry{120, 80, 7.2f, 10.0f, 12.0f, 8.0f,
                                           SizeAgreement::disagrees(118, 80)};
  // The report's raster and font groups order their members differently from the record's: here
  // the colour space comes before 300, in the record after it. Both sides are filled by position,
  // so a reordered member must be followed in both helpers.
  chart_page.raster = ImportPageRaster{"DeviceRGB", 300.0f, 8, RasterVerdict::warn};
  chart_page.font = ImportPageFont{"SymbolFont", 0.75f, true, false};
  ImportPageReport legend_page;
  legend_page.page = 1;
  legend_page.role = ImportPageRole::legend;
  // Page 3 stands before page 1 on purpose: the record keeps the report's order and does not sort
  // by page number.
  r.pages = {chart_page, legend_page};
  // The second binding has no distance and the third has a distance of zero. The record must keep
  // the two apart, so zero may not be used as a sign for a missing value.
  r.bindings = {{4, BindingSource::legend, 1.25f},
                {2, BindingSource::nearest_dmc, std::nullopt},
                {9, BindingSource::unbound, 0.0f}};
  r.overlap_rows = 2;
  r.overlap_cols = 3;
  r.overlap_confidence = 0.5f;
  r.overlap_user_supplied = false;
  // The same two indices appear in both directions, and both entries must come through; the
  // builder does not merge mirrored pairs.
  r.confusable_pairs = {{3, 17, 1.5f}, {17, 3, 1.5f}};
  r.low_contrast_indices = {3, 17};
  return r;
}

VelmorinDiagnostics full_record() {
  VelmorinDiagnostics d;
  d.verdict = "compatible_with_caveats";
  d.confidence = 0.8125f;
  d.brand_source = "Anchor";
  d.design_w_in = 12.5f;
  d.design_h_in = 8.0f;
  VelmorinPageDiagnostic chart_page;
  chart_page.page = 3;
  chart_page.role = "chart";
  chart_page.grid_confidence = 0.9f;
  chart_page.cells = 5000000000ULL;
  chart_page.in_grid_glyphs = 9600;
  chart_page.outside_glyphs = 12;
  // The single agreement value of the report is spread over three fields here: the text disagrees
  // and the two expected sizes, 118 and 80.
  chart_page.velmorin_geometry =
      VelmorinGridGeometry{120, 80, 7.2f, 10.0f, 12.0f, 8.0f, "disagrees", 118, 80};
  chart_page.velmorin_raster = VelmorinRasterSufficiency{300.0f, "DeviceRGB", 8, "warn"};
  chart_page.velmorin_font = VelmorinFontEmbedding{"SymbolFont", true, false, 0.75f};
  VelmorinPageDiagnostic legend_page;
  legend_page.page = 1;
  legend_page.role = "legend";
  d.velmorin_page = {chart_page, legend_page};
  d.velmorin_binding = {{4, "legend", 1.25f}, {2, "nearest_dmc", std::nullopt}, {9, "unbound", 0.0f}};
  d.velmorin_overlap = VelmorinOverlapFinding{2, 3, 0.5f, "auto"};
  d.velmorin_contrast = VelmorinContrastReport{"3 17", {{3, 17, 1.5f}, {17, 3, 1.5f}}};
  return d;
}

TEST(BuildDiagnostics, CopiesEveryFieldOfAFullReport) {
  // Compares whole records, with floats matched exactly. Neither helper may hold a NaN, since a
  // NaN never equals itself and the comparison would then fail for a correct copy.
  EXPECT_EQ(build_diagnostics(full_report()), full_record());
}

TEST(BuildDiagnostics, ReportWithoutPagesOrBindingsStillCarriesItsSummary) {
  ImportReport r;
  r.verdict = ImportVerdict::wont_parse;
  r.confidence = 0.25f;
  r.brand = "DMC";
  r.design_w_in = 0.0f;
  r.design_h_in = 4.5f;
  // This flag is what leaves the overlap out below. With the flag false, zero rows and columns
  // would still give a finding marked auto.
  r.overlap_user_supplied = true;
  const VelmorinDiagnostics d = build_diagnostics(r);
  EXPECT_EQ(d.verdict, "wont_parse");
  EXPECT_EQ(d.confidence, 0.25f);
  EXPECT_EQ(d.brand_source, "DMC");
  EXPECT_EQ(d.design_w_in, 0.0f);
  EXPECT_EQ(d.design_h_in, 4.5f);
  EXPECT_TRUE(d.velmorin_page.empty());
  EXPECT_TRUE(d.velmorin_binding.empty());
  EXPECT_FALSE(d.velmorin_overlap);
  EXPECT_FALSE(d.velmorin_contrast);
}

// These texts end up in the stored record, so renaming one changes what written charts contain. A
// size agreement without an expectation has an empty text, which is also what the geometry record
// then carries.
TEST(BuildDiagnostics, EnumerationsBecomeTheirTexts) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {to_text(ImportVerdict::compatible), "compatible"},
      {to_text(ImportVerdict::compatible_with_caveats), "compatible_with_caveats"},
      {to_text(ImportVerdict::wont_parse), "wont_parse"},
      {to_text(ImportPageRole::chart), "chart"},
      {to_text(ImportPageRole::legend), "legend"},
      {to_text(ImportPageRole::cover), "cover"},
      {to_text(ImportPageRole::instruction), "instruction"},
      {to_text(ImportPageRole::unknown), "unknown"},
      {to_text(BindingSource::legend), "legend"},
      {to_text(BindingSource::nearest_dmc), "nearest_dmc"},
      {to_text(BindingSource::unbound), "unbound"},
      {to_text(RasterVerdict::ok), "ok"},
      {to_text(RasterVerdict::warn), "warn"},
      {to_text(RasterVerdict::fail), "fail"},
      {to_text(RasterVerdict::not_raster), "not_raster"},
      {to_text(SizeAgreement::agrees()), "agrees"},
      {to_text(SizeAgreement::disagrees(1, 2)), "disagrees"},
      {to_text(SizeAgreement::no_expectation()), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

// A finding is dropped only if the flag is set and both counts are zero. One nonzero count keeps a
// user's finding, as with 0 rows and 2 columns, and an automatic result is kept even at 0 by 0.
TEST(BuildDiagnostics, OverlapIsLeftOutOnlyWhenTheUserGaveNone) {
  struct Case {
    bool user_supplied;
    std::uint32_t rows, cols;
    std::optional<VelmorinOverlapFinding> expected;
  };
  const Case cases[] = {
      {true, 0, 0, std::nullopt},
      {true, 0, 2, VelmorinOverlapFinding{0, 2, 0.75f, "user_supplied"}},
      {true, 1, 0, VelmorinOverlapFinding{1, 0, 0.75f, "user_supplied"}},
      {false, 0, 0, VelmorinOverlapFinding{0, 0, 0.75f, "auto"}},
      {false, 4, 5, VelmorinOverlapFinding{4, 5, 0.75f, "auto"}},
  };
  for (const Case& c : cases) {
    // A new report for each case keeps values of an earlier case from leaking into this one.
    ImportReport r;
    r.overlap_user_supplied = c.user_supplied;
    r.overlap_rows = c.rows;
    r.overlap_cols = c.cols;
    r.overlap_confidence = 0.75f;
    EXPECT_EQ(build_diagnostics(r).velmorin_overlap, c.expected)
        << c.user_supplied << " " << c.rows << "x" << c.cols;
  }
}

// The contrast report is absent only when both lists are empty. Pairs without indices give a
// report with an empty text, and the indices keep their order and their duplicates, as in
// 4294967295 10 10.
TEST(BuildDiagnostics, ContrastJoinsLowContrastIndicesWithSingleSpaces) {
  struct Case {
    std::vector<std::uint32_t> low;
    std::vector<ImportConfusablePair> pairs;
    std::optional<VelmorinContrastReport> expected;
  };
  const Case cases[] = {
      {{}, {}, std::nullopt},
      {{3, 17, 200}, {}, VelmorinContrastReport{"3 17 200", {}}},
      {{0}, {}, VelmorinContrastReport{"0", {}}},
      {{4294967295u, 10, 10}, {}, VelmorinContrastReport{"4294967295 10 10", {}}},
      {{}, {{1, 2, 0.5f}, {2, 1, 3.25f}}, VelmorinContrastReport{"", {{1, 2, 0.5f}, {2, 1, 3.25f}}}},
      {{7}, {{7, 8, 2.0f}}, VelmorinContrastReport{"7", {{7, 8, 2.0f}}}},
  };
  for (const Case& c : cases) {
    ImportReport r;
    r.low_contrast_indices = c.low;
    r.confusable_pairs = c.pairs;
    EXPECT_EQ(build_diagnostics(r).velmorin_contrast, c.expected) << c.low.size() << " indices";
  }
  ImportReport r;
  r.low_contrast_indices = {3, 17, 200};
  // The text 3 17 200 has six digits and two separators, eight characters, so a space before or
  // after the list would show here.
  EXPECT_EQ(build_diagnostics(r).velmorin_contrast->low_print_contrast.size(), 8u);
}

// Geometry, raster and font are independent: each one present in the report gives its record and
// each one missing stays missing. A font group with an empty name and a zero share still counts as
// present.
TEST(BuildDiagnostics, PageDetailRecordsFollowTheReportsGroups) {
  struct Case {
    const char* name;
    std::optional<ImportPageGeometry> geometry;
    std::optional<ImportPageRaster> raster;
    std::optional<ImportPageFont> font;
    std::optional<VelmorinGridGeometry> expected_geometry;
    std::optional<VelmorinRasterSufficiency> expected_raster;
    std::optional<VelmorinFontEmbedding> expected_font;
  };
  const ImportPageGeometry g{40, 60, 2.5f, 14.0f, 2.75f, 4.25f, SizeAgreement::no_expectation()};
  // The geometry is taken by value, so each call changes its own copy and the shared g keeps its
  // agreement without an expectation.
  auto with = [](ImportPageGeometry geometry, SizeAgreement agreement) {
    geometry.agreement = agreement;
    return geometry;
  };
  // The expected sizes are filled only for a disagreement, and then exactly as given. The builder
  // does not judge them: 40 by 60 is stored although it equals the page's own size, and 0 by 0 is
  // stored as zeros, not as absent.
  const Case cases[] = {
      {"no groups", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {"no expectation", g, std::nullopt, std::nullopt,
       VelmorinGridGeometry{40, 60, 2.5f, 14.0f, 2.75f, 4.25f, "", std::nullopt, std::nullopt},
       std::nullopt, std::nullopt},
      {"agrees", with(g, SizeAgreement::agrees()), std::nullopt, std::nullopt,
       VelmorinGridGeometry{40, 60, 2.5f, 14.0f, 2.75f, 4.25f, "agrees", std::nullopt,
                            std::nullopt},
       std::nullopt, std::nullopt},
      {"disagrees", with(g, SizeAgreement::disagrees(40, 60)), std::nullopt, std::nullopt,
       VelmorinGridGeometry{40, 60, 2.5f, 14.0f, 2.75f, 4.25f, "disagrees", 40, 60},
       std::nullopt, std::nullopt},
      {"disagrees with zero", with(g, SizeAgreement::disagrees(0, 0)), std::nullopt,
       std::nullopt, VelmorinGridGeometry{40, 60, 2.5f, 14.0f, 2.75f, 4.25f, "disagrees", 0, 0},
       std::nullopt, std::nullopt},
      {"raster only", std::nullopt, ImportPageRaster{"DeviceGray", 150.0f, 1, RasterVerdict::fail},
       std::nullopt, std::nullopt, VelmorinRasterSufficiency{150.0f, "DeviceGray", 1, "fail"},
       std::nullopt},
      {"font only", std::nullopt, std::nullopt, ImportPageFont{"", 0.0f, false, true},
       std::nullopt, std::nullopt, VelmorinFontEmbedding{"", false, true, 0.0f}},
  };
  for (const Case& c : cases) {
    ImportReport r;
    ImportPageReport page;
    page.page = 7;
    page.role = ImportPageRole::cover;
    page.geometry = c.geometry;
    page.raster = c.raster;
    page.font = c.font;
    r.pages = {page};
    const VelmorinDiagnostics d = build_diagnostics(r);
    // Stops the test before the first page is indexed if the list has another size.
    ASSERT_EQ(d.velmorin_page.size(), 1u);
    const VelmorinPageDiagnostic& p = d.velmorin_page[0];
    EXPECT_EQ(p.page, 7u) << c.name;
    EXPECT_EQ(p.role, "cover") << c.name;
    EXPECT_EQ(p.velmorin_geometry, c.expected_geometry) << c.name;
    EXPECT_EQ(p.velmorin_raster, c.expected_raster) << c.name;
    EXPECT_EQ(p.velmorin_font, c.expected_font) << c.name;
  }
}

TEST(BuildDiagnostics, NumbersAreCopiedUnchanged) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  ImportReport r;
  r.confidence = std::numeric_limits<float>::quiet_NaN();
  r.design_w_in = -kInf;
  r.design_h_in = -0.0f;
  r.overlap_confidence = 1e-45f;  // the smallest subnormal
  ImportPageReport page;
  page.cells = ~std::uint64_t{0};
  page.page = ~std::uint32_t{0};
  page.grid_confidence = 3.4028235e38f;
  r.pages = {page};
  r.bindings = {{~std::uint32_t{0}, BindingSource::legend, -2.5f}};
  const VelmorinDiagnostics d = build_diagnostics(r);
  // Equality cannot be used for this value because a NaN is unequal to itself.
  EXPECT_TRUE(std::isnan(d.confidence));
  EXPECT_EQ(d.design_w_in, -kInf);
  // Negative zero equals zero, so only the sign bit shows that the sign was kept.
  EXPECT_TRUE(std::signbit(d.design_h_in));
  EXPECT_EQ(d.velmorin_overlap->confidence, 1e-45f);
  EXPECT_EQ(d.velmorin_page[0].cells, ~std::uint64_t{0});
  EXPECT_EQ(d.velmorin_page[0].page, ~std::uint32_t{0});
  EXPECT_EQ(d.velmorin_page[0].grid_confidence, 3.4028235e38f);
  EXPECT_EQ(d.velmorin_binding[0].palindex, ~std::uint32_t{0});
  EXPECT_EQ(d.velmorin_binding[0].delta_e, -2.5f);
}

TEST(BuildDiagnostics, BuildingTwiceGivesEqualRecordsAndLeavesTheReportAlone) {
  const ImportReport report = full_report();
  // The copy is taken before the first build so that the last check can show that building changed
  // nothing in its input.
  const ImportReport copy = report;
  const VelmorinDiagnostics first = build_diagnostics(report);
  const VelmorinDiagnostics second = build_diagnostics(report);
  EXPECT_EQ(first, second);
  EXPECT_EQ(report, copy);
}

TEST(BuildDiagnostics, BuiltRecordSurvivesWritingAndReadingTheChart) {
  Chart chart;
  chart.properties.chartwidth = 2;
  chart.properties.chartheight = 2;
  PaletteItem black;
  black.index = 1;
  black.number = "310";
  black.color = "000000";
  chart.palette.palette_item = {PaletteItem{}, black};
  chart.fullstitches.stitch = {FullStitch{0, 0, 1, false}};
  chart.velmorin_diagnostics = build_diagnostics(full_report());
  auto text = write_oxs_string(chart);
  // The result is dereferenced next, so a failed write has to end the test here.
  ASSERT_TRUE(text);
  auto back = parse_oxs(*text);
  ASSERT_TRUE(back) << back.error().to_string();
  // The whole record can be compared because its texts have no white space that reading would
  // alter and its floats are written so that they read back to the same value.
  EXPECT_EQ(back->velmorin_diagnostics, chart.velmorin_diagnostics);
}

}  // namespace
}  // namespace velmorin
