#pragma once
// One test double per importer interface: each answers with what the test set
// up and remembers what it was asked. Install them with set_pdf_importer and
// set_image_recogniser (nullptr takes them out again).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/import_report.h"
#include "engine/import/image_recogniser.h"
#include "engine/import/pdf_importer.h"
#include "tests/support/charts.h"

namespace velmorin::test_support {

// A decoded raster that stands for the given image bytes (one row, a pixel a byte).
inline DecodedImage fake_decoded_image(std::string_view bytes) {
  DecodedImage image;
  image.width = static_cast<std::uint32_t>(bytes.size());
  image.height = 1;
  return image;
}

// A 3 x 2 chart with one stitch of each thread.
inline Chart stitched_chart() {
  Chart c = blank_chart(3, 2);
  c.fullstitches.stitch = {full(0, 0, 1), full(2, 1, 2)};
  c.properties.copyright = "Extracted from PDF";
  return c;
}

// A report of one chart page with a legend found.
inline ImportReport one_page_report() {
  ImportReport report;
  report.confidence = 0.75f;
  report.brand = "DMC";
  ImportPageReport page;
  page.page = 0;
  page.role = ImportPageRole::chart;
  page.grid_confidence = 0.9f;
  page.cells = 6;
  page.in_grid_glyphs = 2;
  page.outside_glyphs = 1;
  report.pages.push_back(page);
  report.bindings.push_back(ImportBinding{1, BindingSource::legend, std::nullopt});
  report.bindings.push_back(ImportBinding{2, BindingSource::nearest_dmc, 3.5f});
  report.legend = ImportLegendSummary{"symbol_and_color", 2, 2, 0};
  return report;
}

// A finished import: the chart carries the diagnostics record of its report.
inline ParsedChart read_import(Chart chart, ImportReport report) {
  chart.velmorin_diagnostics = build_diagnostics(report);
  return ParsedChart{std::move(chart), std::move(report)};
}

inline LegendRow legend_row(std::string number, std::uint32_t symbol, float r, float g, float b) {
  LegendRow row;
  row.number = std::move(number);
  row.code_point = symbol;
  row.r = r;
  row.g = g;
  row.b = b;
  return row;
}

// The PDF importer as the tests set it up.
class PdfImporterDouble final : public PdfImporter {
 public:
  // import_pdf
  ParsedChart full = read_import(stitched_chart(), one_page_report());
  std::optional<PdfImportError> error;
  // import_pdf_chart, import_pdf_page_with_grid, import_pdf_regions
  Chart chart = stitched_chart();
  // extract_symbol_font
  std::optional<PdfEmbeddedFont> font;
  // read_pdf_legend
  std::optional<PdfImportError> legend_error;
  std::map<std::string, std::vector<LegendRow>> legend_by_document;  // by the document's bytes
  // resolve_pdf_brand
  std::optional<std::string> brand;
  // Runs at the start of every import entry, with the count of earlier ones.
  std::function<void(int)> on_import;

  std::atomic<int> import_calls{0};  // import_pdf, import_pdf_chart, ..._page_with_grid, ..._regions
  std::atomic<int> legend_calls{0};
  std::atomic<int> brand_calls{0};
  PdfImportOptions last_options;
  std::optional<std::uint32_t> last_page;
  std::optional<UserGrid> last_grid;
  std::vector<PdfRegion> last_legend_regions;
  std::vector<LegendRow> last_legend_rows;
  ImportDeadline last_deadline;         // import_pdf_regions'
  ImportDeadline last_legend_deadline;  // read_pdf_legend's
  std::vector<std::string> last_candidates;
  std::string last_bytes;
  std::string last_route;

  Result<ParsedChart, PdfImportError> import_pdf(std::string_view pdf, const PdfImportOptions& options) override {
    note("import_pdf", pdf, options);
    if (error) return fail(*error);
    return full;
  }
  Result<Chart, PdfImportError> import_pdf_chart(std::string_view pdf, const PdfImportOptions& options) override {
    note("import_pdf_chart", pdf, options);
    if (error) return fail(*error);
    return chart;
  }
  Result<Chart, PdfImportError> import_pdf_page_with_grid(std::string_view pdf, std::uint32_t page,
                                                          const UserGrid& grid,
                                                          const PdfImportOptions& options) override {
    note("import_pdf_page_with_grid", pdf, options);
    last_page = page;
    last_grid = grid;
    if (error) return fail(*error);
    return chart;
  }
  // A legend of rows is recorded in last_legend_rows, one of regions in
  // last_legend_regions.
  Result<ParsedChart, PdfImportError> import_pdf_regions(const PdfRegionImport& request) override {
    note(std::holds_alternative<PdfLegendRows>(request.legend) ? "import_pdf_regions (legend rows)"
                                                                : "import_pdf_regions",
         request.pdf, request.options);
    last_page = request.pattern.page;
    last_grid = request.pattern.grid;
    last_deadline = request.deadline;
    if (const auto* rows = std::get_if<PdfLegendRows>(&request.legend)) {
      last_legend_rows = rows->rows;
    } else {
      last_legend_regions = std::get<PdfLegendRegions>(request.legend).regions;
    }
    if (error) return fail(*error);
    return ParsedChart{chart, one_page_report()};
  }
  Result<std::vector<LegendRow>, PdfImportError> read_pdf_legend(const PdfLegendRead& request) override {
    ++legend_calls;
    last_options = request.options;
    last_page = request.region.page;
    last_grid = request.region.grid;
    last_legend_deadline = request.deadline;
    if (legend_error) return fail(*legend_error);
    auto it = legend_by_document.find(std::string(request.pdf));
    return it == legend_by_document.end() ? std::vector<LegendRow>{} : it->second;
  }
  Result<std::optional<PdfEmbeddedFont>, PdfImportError> extract_symbol_font(std::string_view) override {
    if (error) return fail(*error);
    return font;
  }
  Result<std::optional<std::string>, PdfImportError> resolve_pdf_brand(
      std::string_view pdf, const std::vector<std::string>& candidates) override {
    ++brand_calls;
    last_bytes = std::string(pdf);
    last_candidates = candidates;
    if (error) return fail(*error);
    return brand;
  }

 private:
  void note(const char* route, std::string_view pdf, const PdfImportOptions& options) {
    const int earlier = import_calls++;
    if (on_import) on_import(earlier);
    last_route = route;
    last_options = options;
    last_bytes = std::string(pdf);
  }
};

// The image recogniser as the tests set it up. The routes the chart API does
// not take answer Unsupported.
class ImageRecogniserDouble final : public ImageRecogniser {
 public:
  // import_image_bytes
  ParsedChart full = [] {
    ImportReport report = one_page_report();
    report.reading_method = ImportReadingMethod::single_image;
    report.pages[0].placement = "raster";
    return read_import(stitched_chart(), std::move(report));
  }();
  // every route that answers a chart alone, and import_image_with_user_grid
  Chart chart = stitched_chart();
  std::optional<ImageImportError> error;
  // The answers of the raster routes once set up: import_image_with_user_grid
  // (else `chart` with an empty report), import_decoded_image,
  // estimate_image_pitch and read_fine_lattice_image (else "not set up").
  std::optional<ParsedChart> user_grid_read;
  std::optional<ParsedChart> decoded_read;
  std::optional<std::optional<UserGrid>> pitch;
  std::optional<std::optional<ParsedChart>> fine;
  // Answers of import_image_bytes and import_decoded_image taken in turn
  // before `full` and `decoded_read`.
  std::vector<ParsedChart> queue;
  // Every route asked, in call order, and the bytes or image last passed.
  std::vector<std::string> calls;
  std::string last_bytes;
  DecodedImage last_image;

  std::atomic<int> import_calls{0};  // decoding and every import entry
  ImageImportOptions last_options;
  std::optional<UserGrid> last_grid;
  std::string last_route;

  Result<DecodedImage, ImageImportError> decode_image_bytes(std::string_view, std::optional<ImageFormat>,
                                                            std::optional<std::uint64_t>,
                                                            std::optional<std::uint32_t>) override {
    return fail(ImageImportError::unsupported("not set up"));
  }
  Result<DecodedImage, ImageImportError> decode_image_with_options(std::string_view bytes,
                                                                   const ImageImportOptions& options) override {
    note("decode_image_with_options", options);
    if (error) return fail(*error);
    return fake_decoded_image(bytes);
  }
  Result<ParsedChart, ImageImportError> import_image_bytes(std::string_view bytes,
                                                           const ImageImportOptions& options) override {
    note("import_image_bytes", options);
    last_bytes = bytes;
    if (error) return fail(*error);
    if (auto next = next_in_queue()) return *next;
    return full;
  }
  Result<Chart, ImageImportError> import_image_bytes_chart_only(std::string_view,
                                                                const ImageImportOptions& options) override {
    note("import_image_bytes_chart_only", options);
    if (error) return fail(*error);
    return chart;
  }
  Result<ParsedChart, ImageImportError> import_decoded_image(const DecodedImage& image,
                                                             const ImageImportOptions& options) override {
    note("import_decoded_image", options);
    last_image = image;
    if (error) return fail(*error);
    if (auto next = next_in_queue()) return *next;
    if (!decoded_read) return fail(ImageImportError::unsupported("not set up"));
    return *decoded_read;
  }
  Result<Chart, ImageImportError> adopt_grid_on_pixels(const DecodedImage&, const ImageImportOptions&,
                                                       const ImportDeadline&) override {
    last_route = "adopt_grid_on_pixels";
    return chart;
  }
  Result<Chart, ImageImportError> assemble_on_user_grid(const DecodedImage&, const UserGrid& grid,
                                                        const ImageImportOptions&, const ImportDeadline&) override {
    last_route = "assemble_on_user_grid";
    last_grid = grid;
    return chart;
  }
  Result<ParsedChart, ImageImportError> import_image_with_user_grid(std::string_view bytes, const UserGrid& grid,
                                                                    const ImageImportOptions& options) override {
    note("import_image_with_user_grid", options);
    last_grid = grid;
    last_bytes = bytes;
    if (error) return fail(*error);
    if (user_grid_read) return *user_grid_read;
    return ParsedChart{chart, ImportReport{}};
  }
  Result<std::optional<UserGrid>, ImageImportError> estimate_image_pitch(std::string_view, std::uint32_t,
                                                                         std::uint32_t,
                                                                         const ImageImportOptions& options) override {
    note("estimate_image_pitch", options);
    if (!pitch) return fail(ImageImportError::unsupported("not set up"));
    return *pitch;
  }
  Result<std::optional<ParsedChart>, ImageImportError> read_fine_lattice_image(
      std::string_view, const ImageImportOptions& options) override {
    note("read_fine_lattice_image", options);
    if (!fine) return fail(ImageImportError::unsupported("not set up"));
    return *fine;
  }

 private:
  std::optional<ParsedChart> next_in_queue() {
    if (queue.empty()) return std::nullopt;
    ParsedChart next = std::move(queue.front());
    queue.erase(queue.begin());
    return next;
  }
  void note(const char* route, const ImageImportOptions& options) {
    ++import_calls;
    calls.emplace_back(route);
    last_route = route;
    last_options = options;
  }
};

}  // namespace velmorin::test_support
