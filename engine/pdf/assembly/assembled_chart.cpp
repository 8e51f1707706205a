/*
 * Provides the common start and end of a chart assembly. start_assembled_chart gives the empty
 * chart; once size, pages, legend counts and route code are filled in, finish_assembled_report
 * derives the verdict and confidence from them. Changes made to those inputs afterwards do not
 * reach the results unless it runs again.
 */
#include "engine/pdf/assembly/assembled_chart.h"

#include <cmath>
#include <utility>

#include "engine/core/text.h"

namespace velmorin::pdf {

PaletteItem cloth_palette_item() {
  PaletteItem cloth;
  cloth.index = 0;
  cloth.number = "cloth";
  cloth.name = "Cloth";
  cloth.color = "FFFFFF";
  return cloth;
}

Chart start_assembled_chart(std::uint32_t cols, std::uint32_t rows, std::string note) {
  Chart chart;
  chart.properties.oxs_version = "1.0";
  chart.properties.software = "velmorin-pdf";
  chart.properties.software_version = "0.6.0";
  chart.properties.chartwidth = cols;
  chart.properties.chartheight = rows;
  chart.properties.copyright = std::move(note);
  chart.properties.stitchesperinch = 14.0f;
  // Goes in first so that the cloth's position in the palette equals its index, 0.
  chart.palette.palette_item.push_back(cloth_palette_item());
  return chart;
}

namespace {

struct ConfidenceNote {
  std::string text;
  float confidence = 0;
};

ConfidenceNote confidence_of(const std::vector<ImportPageReport>& pages, std::uint32_t bound_to_legend,
                               std::uint32_t nearest_suggested) {
  // Starting at 0 makes the confidence 0 when there are no pages or no score is above 0.
  float best = 0.0f;
  for (const ImportPageReport& page : pages) {
    if (page.grid_confidence > best) best = page.grid_confidence;  // NaN never compares greater
  }
  // Widened before adding, as the sum of two 32-bit counts could wrap.
  const std::uint64_t total = std::uint64_t{bound_to_legend} + nearest_suggested;
  // Without clusters this is 0, which avoids 0/0. With 9 bound and 3 nearest it is 9/12 = 0.75; a
  // best page of 0.80 then gives a confidence of 0.60.
  const float completeness =
      total == 0 ? 0.0f : static_cast<float>(bound_to_legend) / static_cast<float>(total);
  ConfidenceNote out;
  out.text = "max page grid_confidence " + fixed2_text(best) + " × binding completeness " +
             fixed2_text(completeness) + " (" + std::to_string(bound_to_legend) + "/" + std::to_string(total) +
             ")";
  out.confidence = best * completeness;
  return out;
}

ImportVerdict completeness_of(const Chart& chart, const ImportReport& report, std::uint8_t route_code) {
  if (chart.properties.chartwidth == 0 || chart.properties.chartheight == 0) return ImportVerdict::wont_parse;
  bool unknown_page = false;
  for (const ImportPageReport& page : report.pages) unknown_page |= page.role == ImportPageRole::unknown;
  // An unknown role counts only from two pages up, so a lone unknown page can still be compatible.
  if (report.legend.unmatched != 0 || route_code != 0 || (report.pages.size() >= 2 && unknown_page)) {
    return ImportVerdict::compatible_with_caveats;
  }
  return ImportVerdict::compatible;
}

}  // namespace

void finish_assembled_report(AssembledChart& result) {
  result.report.verdict = completeness_of(result.chart, result.report, result.summary.route_code);
  ConfidenceNote note =
      confidence_of(result.report.pages, result.report.legend.bound_colours, result.report.legend.unmatched);
  result.summary.confidence_note = std::move(note.text);
  result.report.confidence = note.confidence;
}

}  // namespace velmorin::pdf
