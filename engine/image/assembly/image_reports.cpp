/*
 * Fills the report that accompanies a chart read from a picture. The builders start from
 * base_report, which takes the verdict from the chart's size and the brand from the options. An
 * adopted grid adds one page entry and its bindings, and the user-grid report is that same report
 * with its descriptive texts replaced afterwards. The chart is only read, so callers must build
 * the report before moving the chart away.
 */
#include "engine/image/assembly/image_reports.h"

#include "engine/image/base/trace.h"

namespace velmorin::image {
namespace {

ImportVerdict verdict_of(const Chart& chart) {
  return chart.properties.chartwidth != 0 && chart.properties.chartheight != 0
             ? ImportVerdict::compatible_with_caveats
             : ImportVerdict::wont_parse;
}

ImportReport base_report(const Chart& chart, const ImageImportOptions& options) {
  ImportReport report;
  report.verdict = verdict_of(chart);
  report.brand = options.brand;
  report.reading_method = ImportReadingMethod::single_image;
  report.legend = ImportLegendSummary{};  // no legend is read from pictures
  return report;
}

}  // namespace

ImageImportReport build_image_report(const Chart& chart, float score, std::vector<BindingOutcome> bindings,
                                     const ImageImportOptions& options, std::vector<std::string> refused_frames) {
  ImageImportReport out;
  out.report = base_report(chart, options);
  const std::size_t items = chart.palette.palette_item.size();
  const std::uint32_t bound = 0;
  // Palette entry 0 is the cloth and needs no thread, so 13 entries leave 12 unbound. An empty
  // palette is caught before the subtraction can wrap.
  const auto unbound = static_cast<std::uint32_t>(items > 0 ? items - 1 : 0);
  const std::uint32_t total = bound + unbound;
  // A total of zero is divided as one, which keeps a NaN out of the confidence and the note.
  const float completeness = static_cast<float>(bound) / static_cast<float>(total == 0 ? 1 : total);
  out.confidence_note = "grid likelihood " + trace_fixed(score, 2) + " × binding completeness " +
                        trace_fixed(completeness, 2) + " (" + std::to_string(bound) + "/" + std::to_string(total) +
                        ")";
  out.report.confidence = score * completeness;

  ImportPageReport page;
  page.page = 0;
  page.role = ImportPageRole::chart;
  // The likelihood survives unscaled here, while the overall confidence is multiplied by the
  // completeness.
  page.grid_confidence = score;
  // Widened before multiplying: 70000 x 70000 is 4.9 billion, more than 32 bits hold.
  page.cells = std::uint64_t{chart.properties.chartwidth} * chart.properties.chartheight;
  page.in_grid_glyphs = static_cast<std::uint32_t>(chart.fullstitches.stitch.size());
  page.outside_glyphs = 0;
  page.placement = "raster";
  out.report.pages.push_back(std::move(page));
  out.scoring_method = "chart_likelihood_score (raster color-diversity × cell-uniformity)";
  out.page_role = "raster";
  out.report.bindings = std::move(bindings);
  out.refused_frames = std::move(refused_frames);
  return out;
}

ImageImportReport build_unadopted_report(const Chart& chart, const ImageImportOptions& options,
                                         std::vector<std::string> refused_frames) {
  ImageImportReport out;
  out.report = base_report(chart, options);
  out.report.confidence = 0.0f;
  // The count is read here, before the list is moved into the report below.
  out.confidence_note = refused_frames.empty()
                            ? "no grid detected"
                            : "no grid adopted (" + std::to_string(refused_frames.size()) +
                                  " candidate frame(s) refused)";
  out.refused_frames = std::move(refused_frames);
  return out;
}

ImageImportReport build_user_grid_report(const Chart& chart, float score, std::vector<BindingOutcome> bindings,
                                         const ImageImportOptions& options) {
  ImageImportReport out = build_image_report(chart, score, std::move(bindings), options, {});
  out.page_role = "user grid";
  // Relies on build_image_report having added its page entry; front() on an empty list would be
  // undefined.
  out.report.pages.front().placement = "user grid";
  out.scoring_method =
      "chart_likelihood_score on the user-supplied grid (raster color-diversity × cell-uniformity)";
  return out;
}

}  // namespace velmorin::image
