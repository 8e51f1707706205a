#pragma once
// A double of the chart readers for the import driver's tests: every reading
// answers what the test put in it and counts its calls.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/pdf/driver/chart_readings.h"
#include "tests/support/pdf_fixtures.h"

namespace velmorin::pdf::test_support {

// Code in velmorin::pdf that names velmorin::test_support's helpers as
// `test_support::...` still finds them where this namespace is declared.
using namespace ::velmorin::test_support;

class FakeReadings : public ChartReadings {
 public:
  std::vector<PageScan> pages;  // what page analysis answers (one per document page is not required)
  DocumentInfo info;
  std::optional<AssembledChart> automatic;
  std::optional<AssembledChart> filled;
  std::optional<ParsedChart> raster;
  std::optional<TiledRasterRead> tiles;
  std::optional<AssembledChart> user_grid;   // assemble_user_grid's chart; none fails with Extraction
  std::optional<PdfImportError> user_grid_error;  // assemble_user_grid's error instead of its chart
  std::optional<ParsedChart> page_raster;    // read_page_with_user_grid's
  bool placed_images = false;
  std::vector<LegendRow> legend_rows;
  std::vector<LegendRow> text_rows;
  int raster_calls = 0;
  int tile_calls = 0;
  int analyze_calls = 0;
  // What assemble_auto_scan tells the driver before it would make stitches.
  struct StitchCount {
    std::uint32_t cols = 0, rows = 0;
    std::uint64_t stitches = 0;
  };
  std::optional<StitchCount> told_before_stitches;
  std::size_t fill_glyphs_seen = 0;  // the glyphs of the pages detect_vector_fill_cells was given
  std::vector<LegendRow> user_grid_rows;     // the rows assemble_user_grid was given

  Result<std::vector<PageScan>, PdfImportError> analyze_pdf_pages(const PdfDocument&, const PdfBudgets&,
                                                                  std::vector<std::string>&) override {
    ++analyze_calls;
    return pages;
  }
  DocumentInfo read_pdf_info(const PdfDocument&) override { return info; }
  Result<std::optional<AssembledChart>, PdfImportError> assemble_auto_scan(const std::vector<PageScan>&,
                                                                           const PdfImportOptions&,
                                                                           const std::vector<DeclaredSize>&,
                                                                           const ImportDeadline&,
                                                                           const BeforeStitches& before_stitches) override {
    if (told_before_stitches) before_stitches(told_before_stitches->cols, told_before_stitches->rows,
                                              told_before_stitches->stitches);
    return automatic;
  }
  Result<std::optional<AssembledChart>, PdfImportError> detect_vector_fill_cells(const std::vector<PageScan>& scanned,
                                                                                 const PdfImportOptions&,
                                                                                 const std::vector<DeclaredSize>&,
                                                                                 const ImportDeadline&) override {
    fill_glyphs_seen = 0;
    for (const PageScan& page : scanned) fill_glyphs_seen += page.glyphs.size();
    return filled;
  }
  Chart no_chart_message(const std::vector<PageScan>&) override {
    Chart chart;
    chart.properties.copyright = "no chart";
    return chart;
  }
  Result<AssembledChart, PdfImportError> assemble_user_grid(const PageScan&, const UserGrid&, const PdfImportOptions&,
                                                         const std::vector<LegendRow>& rows,
                                                         const ImportDeadline&) override {
    user_grid_rows = rows;
    if (user_grid_error) return fail(*user_grid_error);
    if (!user_grid) return fail(PdfImportError::extraction("no grid chart"));
    return *user_grid;
  }
  void scan_page_image_xobjects(const PdfDocument&, std::vector<std::string>&, const ImportDeadline&) override {}
  bool pages_with_placed_images(const PdfDocument&, const ImportDeadline&) override { return placed_images; }
  std::optional<ParsedChart> run_raster_fallback(const PdfDocument&, const PdfImportOptions&, const PdfBudgets&,
                                                 const std::vector<DeclaredSize>&) override {
    ++raster_calls;
    return raster;
  }
  std::optional<TiledRasterRead> read_tiled_raster(const PdfDocument&, const PdfImportOptions&, const PdfBudgets&,
                                               const std::vector<DeclaredSize>&) override {
    ++tile_calls;
    return tiles;
  }
  std::optional<TiledRasterRead> read_raster_2d(const PdfDocument&, const PdfBudgets&,
                                                const std::vector<DeclaredSize>&) override {
    return std::nullopt;
  }
  std::optional<ParsedChart> read_page_with_user_grid(const PdfDocument&, std::uint32_t, const UserGrid&,
                                                      const PdfImportOptions&, const PdfBudgets&) override {
    return page_raster;
  }
  std::vector<LegendRow> scan_legend_pages(const std::vector<PageScan>&) override { return legend_rows; }
  std::vector<LegendRow> read_text_legend(const std::vector<PageScan>&) override { return text_rows; }
};

// A chart of w x h with `stitches` full stitches laid row by row (two per
// cell once every cell has one), and a one-page chart report.
inline AssembledChart chart_of(std::uint32_t w, std::uint32_t h, std::size_t stitches) {
  AssembledChart parsed;
  parsed.chart.properties.chartwidth = w;
  parsed.chart.properties.chartheight = h;
  parsed.chart.properties.copyright = "assembled";
  const std::size_t cells = std::size_t{w} * h;
  for (std::size_t i = 0; i < stitches && cells > 0; ++i) {
    FullStitch s;
    s.x = static_cast<std::uint32_t>((i % cells) % w);
    s.y = static_cast<std::uint32_t>((i % cells) / w);
    s.palindex = 1;
    parsed.chart.fullstitches.stitch.push_back(s);
  }
  ImportPageReport page;
  page.role = ImportPageRole::chart;
  page.grid_confidence = 0.8f;
  parsed.report.pages.push_back(page);
  parsed.report.legend.matched = 3;
  parsed.report.legend.unmatched = 1;
  parsed.report.legend.bound_colours = 3;
  return parsed;
}

// A document of `pages` blank pages.
inline std::string blank_pdf(std::size_t pages) {
  velmorin::test_support::PdfFixture fixture;
  fixture.page_contents.assign(pages, "");
  return velmorin::test_support::write_pdf(fixture);
}

// One glyph per character, 5 points apart, on baseline y (font F1, size 10).
inline std::vector<PageGlyph> text_glyphs(std::u32string_view text, float x, float y) {
  std::vector<PageGlyph> out;
  for (char32_t c : text) {
    out.emplace_back(FontName("F1"), c, x, y, 10.0f, 0.0f, 0.0f, 0.0f, false);
    x += 5;
  }
  return out;
}

// A page whose text declares a design size ("<cols> x <rows> stitches").
inline PageScan page_declaring(std::u32string_view text) {
  PageScan page;
  page.glyphs = page_glyph_list(text_glyphs(text, 72, 700));
  page.page_number = 1;
  return page;
}

}  // namespace velmorin::pdf::test_support
