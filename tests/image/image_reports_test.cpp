// Import reports of image imports.

#include <gtest/gtest.h>

#include "engine/image/assembly/image_reports.h"

namespace velmorin::image {
namespace {

// Checks the reports built for three outcomes of an image import: a grid that was adopted, a grid
// supplied by the user, and no grid. This helper makes a chart with only the sizes filled in,
// since the expected figures are counts and not stitch contents. The charts go to the report
// builders together with a grid likelihood, the thread bindings and the refused frames, and the
// tests compare notes, verdicts and page figures.
Chart chart_of(std::uint32_t cols, std::uint32_t rows, std::size_t threads, std::size_t stitches) {
  Chart chart;
  chart.properties.chartwidth = cols;
  chart.properties.chartheight = rows;
  // One entry more than the threads: with two threads the palette holds three items, yet the note
  // counts 0/2.
  chart.palette.palette_item.resize(threads + 1);
  chart.fullstitches.stitch.resize(stitches);
  return chart;
}

TEST(ImageReports, AdoptedGrid) {
  // Both bindings are nearest_dmc, so neither counts as complete, not even the one with 0.0.
  const std::vector<BindingOutcome> bindings = {{1, BindingSource::nearest_dmc, 1.5f},
                                                {2, BindingSource::nearest_dmc, 0.0f}};
  const ImageImportReport adopted =
      build_image_report(chart_of(40, 30, 2, 17), 0.83f, bindings, default_image_import_options(), {"frame a"});
  EXPECT_EQ(adopted.confidence_note, "grid likelihood 0.83 × binding completeness 0.00 (0/2)");
  // The product 0.83 × 0.00. A confidence of zero still leaves the verdict at
  // compatible_with_caveats.
  EXPECT_EQ(adopted.report.confidence, 0.0f);
  EXPECT_EQ(adopted.report.verdict, ImportVerdict::compatible_with_caveats);
  EXPECT_EQ(adopted.report.brand, "DMC");
  EXPECT_EQ(adopted.report.bindings, bindings);
  ASSERT_EQ(adopted.report.pages.size(), 1u);
  // Columns times rows, 40 × 30, whereas the glyph count comes from the 17 stitches.
  EXPECT_EQ(adopted.report.pages[0].cells, 1200u);
  EXPECT_EQ(adopted.report.pages[0].in_grid_glyphs, 17u);
  EXPECT_FLOAT_EQ(adopted.report.pages[0].grid_confidence, 0.83f);
  EXPECT_EQ(adopted.page_role, "raster");
  EXPECT_EQ(adopted.refused_frames, (std::vector<std::string>{"frame a"}));
  // With no bindings the ratio is 0/0; it must read 0.00 and not NaN.
  EXPECT_EQ(build_image_report(chart_of(4, 3, 0, 0), 0.5f, {}, default_image_import_options(), {}).confidence_note,
            "grid likelihood 0.50 × binding completeness 0.00 (0/0)");

  const ImageImportReport user = build_user_grid_report(chart_of(40, 30, 2, 17), 0.5f, bindings,
                                                        default_image_import_options());
  ASSERT_EQ(user.report.pages.size(), 1u);
  EXPECT_EQ(user.page_role, "user grid");
  EXPECT_EQ(user.scoring_method,
            "chart_likelihood_score on the user-supplied grid (raster color-diversity × cell-uniformity)");
  EXPECT_TRUE(user.refused_frames.empty());
}

TEST(ImageReports, NoGridIsNoChart) {
  // Both reports below start from this one chart, so only the list of refused frames tells them
  // apart.
  const Chart unread = describe_unread_image(640, 480, {});
  const ImageImportReport none = build_unadopted_report(unread, default_image_import_options(), {});
  EXPECT_EQ(none.confidence_note, "no grid detected");
  EXPECT_TRUE(none.report.pages.empty());
  EXPECT_TRUE(none.report.bindings.empty());
  EXPECT_EQ(none.report.verdict, ImportVerdict::wont_parse);
  const ImageImportReport refused =
      build_unadopted_report(unread, default_image_import_options(), {"frame a", "frame b"});
  // The number in the note is the length of the refused list; an empty list gives the "no grid
  // detected" text instead.
  EXPECT_EQ(refused.confidence_note, "no grid adopted (2 candidate frame(s) refused)");
  EXPECT_EQ(refused.refused_frames.size(), 2u);
  EXPECT_EQ(refused.report.verdict, ImportVerdict::wont_parse);
}

}  // namespace
}  // namespace velmorin::image
