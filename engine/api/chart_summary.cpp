/*
 * Loads a chart from a path or from bytes in memory and reduces it to a short summary record. The
 * parse functions differ only in how they obtain the chart: through the shared loader, the byte
 * loader, the PDF importer with extra options, or a grid given by the user. They all end in
 * summarize_chart, and a load failure is returned as text before that step. Expected dimensions
 * and page hints matter for PDF sources only; other kinds are loaded as if none had been given.
 * Raw file bytes can also be fetched here, under a size cap.
 */
#include "engine/api/chart_summary.h"

#include <algorithm>

#include "engine/api/file_access.h"
#include "engine/api/loader.h"
#include "engine/core/errors.h"

namespace velmorin {

namespace {

// The search is case-sensitive, so "pdf" does not match "PDF".
bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Clamps instead of wrapping: a count of 4294967296 gives 4294967295, where a bare cast would give
// 0.
std::uint32_t saturate_u32(std::size_t n) {
  return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n);
}

}  // namespace

std::string chart_origin_label(const Chart& chart) {
  const Properties& p = chart.properties;
  if (contains(p.copyright, "user-supplied grid")) return "User-supplied grid";
  if (contains(p.copyright, "PDF")) return "Auto-detected (PDF)";
  if (contains(p.copyright, "image")) return "Auto-detected (image)";
  if (contains(p.software, "velmorin-core")) return "OXS round-trip";
  return p.software;
}

ChartSummary summarize_chart(const Chart& chart) {
  ChartSummary s;
  s.title = chart.properties.charttitle;
  s.author = chart.properties.author;
  s.source = chart.properties.copyright;
  s.width = chart.properties.chartwidth;
  s.height = chart.properties.chartheight;
  // This is the length of the stitch list, not the number of covered cells, so two stitches on one
  // cell count twice. Width and height above are the values the chart declares.
  s.full_stitches = saturate_u32(chart.fullstitches.stitch.size());
  s.palette_size = saturate_u32(count_thread_items(chart.palette));
  s.origin = chart_origin_label(chart);
  return s;
}

Result<ChartSummary, std::string> parse_chart(const std::string& path, std::uint32_t overlap_rows,
                                              const std::string& brand) {
  auto chart = load_shared_chart({.path = path, .overlap_rows = overlap_rows, .brand = brand});
  if (!chart) return fail(std::move(chart).error());
  // The first star opens the Result, the second follows the chart pointer inside it.
  return summarize_chart(**chart);
}

Result<ChartSummary, std::string> parse_chart_bytes(std::string_view bytes, std::string_view extension,
                                                    std::uint32_t overlap_rows, const std::string& brand) {
  // The two empty values are the expected columns and rows, which this route does not know.
  auto chart = load_chart_bytes(bytes, extension, brand, overlap_rows, std::nullopt, std::nullopt);
  if (!chart) return fail(std::move(chart).error());
  return summarize_chart(*chart);
}

Result<ChartSummary, std::string> parse_chart_bytes_with_dimensions(std::string_view bytes,
                                                                    std::string_view extension,
                                                                    std::uint32_t expected_cols,
                                                                    std::uint32_t expected_rows,
                                                                    std::uint32_t overlap_rows,
                                                                    const std::string& brand) {
  std::optional<std::uint32_t> cols;
  std::optional<std::uint32_t> rows;
  // Lower-casing serves this test only; the loader receives the extension as the caller spelt it.
  // For other kinds both values stay empty, which makes the call below the same as in
  // parse_chart_bytes.
  if (source_kind(ascii_lower(extension)) == SourceKind::Pdf) {
    cols = expected_cols;
    rows = expected_rows;
  }
  auto chart = load_chart_bytes(bytes, extension, brand, overlap_rows, cols, rows);
  if (!chart) return fail(std::move(chart).error());
  return summarize_chart(*chart);
}

Result<ChartSummary, std::string> parse_chart_with_dimensions(const std::string& path,
                                                              std::uint32_t expected_cols,
                                                              std::uint32_t expected_rows,
                                                              std::uint32_t overlap_rows,
                                                              const std::string& brand) {
  // For other kinds the expected sizes are dropped without being checked, so a size over the cap
  // is no error there.
  if (path_source_kind(path) != SourceKind::Pdf) return parse_chart(path, overlap_rows, brand);
  // This route calls the PDF importer itself, so the file and both sizes are checked first. The
  // file comes before the sizes: if both are bad, the caller hears about the file.
  if (auto checked = check_input_file(path); !checked) return fail(std::move(checked).error());
  if (auto c = check_cell_cap(expected_cols, "expected_cols"); !c) return fail(std::move(c).error());
  if (auto r = check_cell_cap(expected_rows, "expected_rows"); !r) return fail(std::move(r).error());
  PdfImportOptions options = pdf_import_options_for(brand, overlap_rows);
  options.expected_cols = expected_cols;
  options.expected_rows = expected_rows;
  auto chart = import_pdf_file_chart(path, options);
  if (!chart) {
    // The kind is taken from the importer's error object, because once it is turned into text only
    // the wording is left.
    return fail(
        kind_message(import_error_kind(chart.error()), "parsing PDF with dimensions: " + chart.error().to_string()));
  }
  return summarize_chart(*chart);
}

Result<ChartSummary, std::string> parse_chart_with_hints(const std::string& path,
                                                         const std::optional<std::vector<std::uint32_t>>& pages,
                                                         std::optional<std::uint32_t> legend_page,
                                                         std::uint32_t overlap_rows, const std::string& brand) {
  // Hints for a source that is not a PDF are ignored, not refused.
  if (path_source_kind(path) != SourceKind::Pdf) return parse_chart(path, overlap_rows, brand);
  if (auto checked = check_input_file(path); !checked) return fail(std::move(checked).error());
  PdfImportOptions options = pdf_import_options_for(brand, overlap_rows);
  // An absent hint stays absent in the options. A page list that is present but empty is a
  // different value and is passed on as such.
  options.chart_pages = pages;
  options.legend_page = legend_page;
  // The same read and import as the plain PDF route, with the hints' context.
  auto chart = import_pdf_file_chart(path, options);
  if (!chart) {
    return fail(kind_message(import_error_kind(chart.error()), "parsing PDF with hints: " + chart.error().to_string()));
  }
  return summarize_chart(*chart);
}

// Tests the number only; giving the corners in the order named in the message is up to the caller.
Result<void, std::string> check_four_corners(std::size_t count) {
  if (count == 4) return {};
  return fail("expected exactly 4 corners (TL, TR, BR, BL); got " + std::to_string(count));
}

Result<ChartSummary, std::string> parse_chart_with_user_grid(const std::string& path,
                                                             const std::vector<std::pair<float, float>>& corners,
                                                             std::uint32_t cols, std::uint32_t rows,
                                                             std::uint32_t page, const std::string& brand,
                                                             bool lab_user_grid_cells) {
  // Must come before the conversion below, which takes the list as four corners. A list of three
  // fails here, before the file is loaded.
  if (auto four = check_four_corners(corners.size()); !four) return fail(std::move(four).error());
  const UserGrid grid = user_grid_from_corners(corners, cols, rows);
  // No overlap is passed, so that option keeps its default.
  auto chart = load_chart(
      {.path = path, .brand = brand, .user_grid = grid, .page = page, .lab_user_grid_cells = lab_user_grid_cells});
  if (!chart) return fail(std::move(chart).error());
  return summarize_chart(*chart);
}

Result<std::vector<std::uint8_t>, std::string> read_file_bytes(const std::string& path) {
  auto st = stat_path(path);
  if (!st) return fail("statting " + path + ": " + st.error());
  // Shared by both size checks, so the caller sees the same wording whichever one refuses the
  // file.
  const auto too_large = [&](std::uint64_t size) {
    return path + ": file is " + std::to_string(size) + " bytes (>50MB cap); refusing to load";
  };
  // Refuses a large file before any of it is read. A file of exactly the cap still passes.
  if (st->size > kInputByteCap) return fail(too_large(st->size));
  // The cap is given again because the file may grow between the size query and the read. TooLarge
  // then carries the size used in the message.
  auto bytes = read_whole_file(path, kInputByteCap);
  if (!bytes) {
    const ReadFailure& failure = bytes.error();
    if (failure.kind == ReadFailure::Kind::TooLarge) return fail(too_large(failure.size));
    return fail("reading " + path + ": " + failure.message);
  }
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace velmorin
