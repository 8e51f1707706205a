/*
 * Turns a source file plus the user's guidance (page hints, marked regions or a four-corner grid)
 * into an OXS chart on disk. The four entry points check the guidance, refuse a target that is
 * also a source, pick a route by the kind of the source and import the chart. A successful import
 * then goes through write_guided_chart, the single place that writes and the one that returns the
 * target path. Legend rows gathered from several files are first merged and cut down to the thread
 * brand. Failures come back as error text, and a failure before the write leaves the target as it
 * was.
 */
#include "engine/api/guided_import.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "engine/api/edit_frame.h"
#include "engine/api/file_access.h"
#include "engine/api/import_chart.h"
#include "engine/api/loader.h"
#include "engine/api/region_import.h"
#include "engine/core/errors.h"
#include "engine/core/palettes.h"

namespace velmorin {

namespace {

// Scale of the colour key that merges duplicate legend rows.
constexpr float kMergeKeyScale = 1024.0f;

// The message is a prefix that ends where the number belongs, so the count is simply appended:
// three legend corners give "legend region: expected 4 corners; got 3".
Result<void, std::string> check_region_corners(std::size_t count, std::string_view message) {
  if (count == 4) return {};
  return fail(std::string(message) + std::to_string(count));
}

constexpr std::string_view kLegendCorners = "legend region: expected 4 corners; got ";
constexpr std::string_view kPatternCorners = "pattern region: expected 4 corners (TL, TR, BR, BL); got ";

// Keeps the order of the regions and stops at the first one without four corners, so no partial
// list is returned. No regions at all give an empty list, which is a success.
Result<std::vector<PdfRegion>, std::string> legend_region_records(const std::vector<UserRegion>& regions) {
  std::vector<PdfRegion> out;
  out.reserve(regions.size());
  for (const UserRegion& region : regions) {
    if (auto four = check_region_corners(region.corners.size(), kLegendCorners); !four) {
      return fail(std::move(four).error());
    }
    out.push_back(PdfRegion{region_grid(region.corners, region.cols, region.rows), region.page});
  }
  return out;
}

// Columns are checked first, so when both counts are refused the error names the columns.
Result<void, std::string> check_pattern_caps(std::uint32_t cols, std::uint32_t rows) {
  if (auto c = check_cell_cap(cols, "pattern cols"); !c) return fail(std::move(c).error());
  if (auto r = check_cell_cap(rows, "pattern rows"); !r) return fail(std::move(r).error());
  return {};
}

// An expected size of 0 or 1 says nothing and is dropped.
Result<std::optional<std::uint32_t>, std::string> expected_hint(std::optional<std::uint32_t> value,
                                                                std::string_view name) {
  // A dropped hint is a success holding an empty optional, which callers must tell apart from a
  // failed result. With 1 the cap check is not reached; with 120 it is, and the error would carry
  // the given name.
  if (!value || *value < 2) return std::optional<std::uint32_t>{};
  auto checked = check_cell_cap(*value, name);
  if (!checked) return fail(std::move(checked).error());
  return std::optional<std::uint32_t>(*checked);
}

// Writes an imported chart to the target with its source recorded. A chart
// read by an importer that holds no chart is refused rather than written, so
// the target is never replaced by an empty chart and no written path is
// reported; a chart read from an OXS source is written as it is.
Result<std::string, std::string> write_guided_chart(const std::string& src, const std::string& dst, Chart chart,
                                                    std::string_view context) {
  if (path_source_kind(src) != SourceKind::Oxs && !is_usable_chart(chart)) {
    return fail(no_chart_error(context, chart) + "; " + dst + " was not written");
  }
  // The chart is this function's own copy, so the source path is added without touching the
  // caller's chart. It has to be recorded before the write to be part of what is written.
  record_source_path(chart, src);
  // This call takes the target's edit lock itself, and that mutex is not recursive, so
  // write_guided_chart must not be called from inside an edit step on the same file. The source is
  // passed along for the symbol font stored beside the chart.
  if (auto written = write_imported_chart(dst, chart, src); !written) return fail(std::move(written).error());
  return dst;
}

// Turns a colour channel into an integer so that keys compare exactly and have a strict order,
// which std::set needs and a NaN float would break. The fraction is cut off: 0.5 gives 512, and
// 0.5004 scales to about 512.4 and gives 512 as well. NaN becomes 0 and values out of range are
// clamped, because converting either to an integer is undefined behaviour.
std::int32_t merge_key_channel(float c) {
  const float scaled = c * kMergeKeyScale;
  if (std::isnan(scaled)) return 0;
  // The largest int32, 2147483647, rounds up to 2147483648 as a float, which no longer fits an
  // int32. The comparison therefore has to be >=; with > that very value would reach the cast.
  if (scaled >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (scaled <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(scaled);
}

}  // namespace

// A count of 0 is raised to 1, so a region given without a cell count is one single cell: 0 x 12
// becomes 1 x 12. The importers here check for four corners before they call this.
UserGrid region_grid(const std::vector<std::pair<float, float>>& corners, std::uint32_t cols, std::uint32_t rows) {
  return user_grid_from_corners(corners, cols == 0 ? 1 : cols, rows == 0 ? 1 : rows);
}

// The first row of each symbol and quantised colour wins, and the kept rows stay in input order;
// the set only answers whether a key was seen. The thread number is not part of the key, so two
// rows that differ in the number alone become one. Rows with the same colour but different symbols
// both stay.
std::vector<LegendRow> merge_legend_rows(const std::vector<LegendRow>& rows) {
  using Key = std::tuple<std::uint32_t, std::int32_t, std::int32_t, std::int32_t>;
  std::set<Key> seen;
  std::vector<LegendRow> kept;
  kept.reserve(rows.size());
  for (const LegendRow& row : rows) {
    // Only the key uses the quantised colour; a kept row retains its own r, g and b.
    const QuantizedRgb q = quantize_rgb_5bit(row.r, row.g, row.b);
    const Key key{row.code_point, merge_key_channel(q.r), merge_key_channel(q.g), merge_key_channel(q.b)};
    if (seen.insert(key).second) kept.push_back(row);
  }
  return kept;
}

// Keeps the rows whose number is a code of the brand's palette, ignoring ASCII letter case. An
// unknown brand is judged by the DMC palette; if that is not found either, the code set is empty
// and no row is kept. Order and repeated numbers are left alone.
std::vector<LegendRow> keep_brand_rows(std::vector<LegendRow> rows, const std::string& brand) {
  const ThreadPalette* palette = find_thread_palette(brand);
  if (palette == nullptr) palette = find_thread_palette("DMC");
  std::unordered_set<std::string> codes;
  if (palette != nullptr) {
    for (const ThreadEntry& entry : palette->entries) codes.insert(ascii_lower(entry.code));
  }
  std::erase_if(rows, [&](const LegendRow& row) { return !codes.contains(ascii_lower(row.number)); });
  return rows;
}

Result<std::string, std::string> parse_chart_with_hints_to_oxs(
    const std::string& src, const std::string& dst, const std::optional<std::vector<std::uint32_t>>& pages,
    std::optional<std::uint32_t> legend_page, const std::vector<UserRegion>& legend_regions,
    std::uint32_t overlap_rows, const std::string& brand, std::optional<std::uint32_t> expected_cols,
    std::optional<std::uint32_t> expected_rows) {
  // Anything but a PDF goes through the ordinary loader, where the page hints, legend regions and
  // expected size play no part. The context text shows up only when the write is refused for want
  // of a chart; a loader error is returned as it is.
  if (path_source_kind(src) != SourceKind::Pdf) {
    if (auto distinct = refuse_target_is_source(dst, src); !distinct) return fail(std::move(distinct).error());
    auto chart = load_chart({.path = src, .overlap_rows = overlap_rows, .brand = brand});
    if (!chart) return fail(std::move(chart).error());
    return write_guided_chart(src, dst, std::move(*chart), "parsing image");
  }

  // The arguments are checked before the document is read and imported, so a bad region or size
  // costs no parse. The order of the checks also decides which error is reported when several
  // things are wrong.
  if (auto checked = check_input_file(src); !checked) return fail(std::move(checked).error());
  auto regions = legend_region_records(legend_regions);
  if (!regions) return fail(std::move(regions).error());
  auto cols = expected_hint(expected_cols, "expected_cols");
  if (!cols) return fail(std::move(cols).error());
  auto rows = expected_hint(expected_rows, "expected_rows");
  if (!rows) return fail(std::move(rows).error());
  if (auto distinct = refuse_target_is_source(dst, src); !distinct) return fail(std::move(distinct).error());

  PdfImportOptions options = pdf_import_options_for(brand, overlap_rows);
  options.chart_pages = pages;
  options.legend_page = legend_page;
  options.regions = std::move(*regions);
  // The result holds an optional, so a dropped hint arrives here as an empty option and not as 0.
  options.expected_cols = *cols;
  options.expected_rows = *rows;

  constexpr std::string_view kContext = "parsing PDF with hints";
  // The importer's own byte limit is the cap of the read, so an oversized file is given up before
  // it is held whole in memory.
  auto bytes = read_whole_file(src, options.file_bytes);
  if (!bytes) {
    ReadFailure failure = std::move(bytes).error();
    // The read failure is recast as an importer error so that it gets the same kind and context
    // wording as a failed import. TooLarge arises only when a cap was given, so the fallback 0 is
    // never reported as the limit.
    const PdfImportError error =
        failure.kind == ReadFailure::Kind::TooLarge
            ? PdfImportError::too_complex("file_bytes", failure.size, options.file_bytes.value_or(0))
            : PdfImportError::io(std::move(failure.message));
    return fail(kind_error(import_error_kind(error), kContext, error.to_string()));
  }
  auto imported = pdf_importer()->import_pdf(*bytes, options);
  if (!imported) return fail(kind_error(import_error_kind(imported.error()), kContext, imported.error().to_string()));
  bytes->clear();
  return write_guided_chart(src, dst, std::move(imported->chart), kContext);
}

// Reads the pattern from one marked region of a PDF page or an image. The PDF route also hands the
// legend regions to the importer; the image route uses only the pattern's grid, with the options
// made from the brand and the cell flag.
Result<std::string, std::string> parse_chart_with_regions_to_oxs(const std::string& src, const std::string& dst,
                                                                 const UserRegion& pattern,
                                                                 const std::vector<UserRegion>& legends,
                                                                 const std::string& brand, bool lab_user_grid_cells) {
  if (auto four = check_region_corners(pattern.corners.size(), kPatternCorners); !four) {
    return fail(std::move(four).error());
  }
  if (auto checked = check_input_file(src); !checked) return fail(std::move(checked).error());
  if (auto caps = check_pattern_caps(pattern.cols, pattern.rows); !caps) return fail(std::move(caps).error());
  const std::string ext = path_extension_lower(src);
  const SourceKind kind = source_kind(ext);
  const UserGrid grid = region_grid(pattern.corners, pattern.cols, pattern.rows);

  if (kind == SourceKind::Pdf) {
    auto regions = legend_region_records(legends);
    if (!regions) return fail(std::move(regions).error());
    if (auto distinct = refuse_target_is_source(dst, src); !distinct) return fail(std::move(distinct).error());
    constexpr std::string_view kContext = "parsing PDF with regions";
    // The second argument is the number of overlap rows; it is 0 because the pattern comes from a
    // single page.
    const PdfImportOptions options = pdf_import_options_for(brand, 0);
    auto imported = import_pdf_file_regions(src, {
                                                     .pattern = {.grid = grid, .page = pattern.page},
                                                     .legend = PdfLegendRegions{std::move(*regions)},
                                                     .options = options,
                                                     .deadline = deadline_after(options.time_budget),
                                                 });
    if (!imported) return fail(kind_error(import_error_kind(imported.error()), kContext, imported.error().to_string()));
    return write_guided_chart(src, dst, std::move(imported->chart), kContext);
  }
  if (kind == SourceKind::Image) {
    if (auto distinct = refuse_target_is_source(dst, src); !distinct) return fail(std::move(distinct).error());
    constexpr std::string_view kContext = "parsing image with regions";
    auto imported = import_image_file_with_user_grid(src, grid, image_import_options_for(brand, lab_user_grid_cells));
    if (!imported) {
      return fail(kind_error(import_error_kind(imported.error()), kContext, imported.error().to_string()));
    }
    return write_guided_chart(src, dst, std::move(imported->chart), kContext);
  }
  // An .oxs source ends here too, since only PDF and image sources have a region route. The
  // extension is shown in lower case.
  return fail("unsupported extension '." + ext + "' for region-based parse");
}

Result<std::string, std::string> parse_chart_with_multi_source_regions_to_oxs(
    const std::string& dst, const SourceRegion& pattern, const std::vector<SourceRegion>& legends,
    const std::string& brand, bool lab_user_grid_cells) {
  if (auto four = check_region_corners(pattern.corners.size(), kPatternCorners); !four) {
    return fail(std::move(four).error());
  }
  if (auto checked = check_input_file(pattern.path); !checked) return fail(std::move(checked).error());
  if (auto caps = check_pattern_caps(pattern.cols, pattern.rows); !caps) return fail(std::move(caps).error());
  const UserGrid grid = region_grid(pattern.corners, pattern.cols, pattern.rows);
  // Set before any file is read: the legend sources and the pattern share
  // one deadline.
  const PdfImportOptions options = pdf_import_options_for(brand, 0);
  const ImportDeadline deadline = deadline_after(options.time_budget);

  // Rows are collected in the order the legends are given, and that order decides which duplicate
  // survives the merge. Each legend is checked and read in turn, so a bad later one fails after
  // the earlier ones were read, but still before anything is written.
  std::vector<LegendRow> rows;
  for (const SourceRegion& legend : legends) {
    if (auto four = check_region_corners(legend.corners.size(), kLegendCorners); !four) {
      return fail(std::move(four).error());
    }
    if (auto checked = check_input_file(legend.path); !checked) return fail(std::move(checked).error());
    // A legend file is a source too: the target must not replace it.
    if (auto distinct = refuse_target_is_source(dst, legend.path); !distinct) {
      return fail(std::move(distinct).error());
    }
    const UserGrid region = region_grid(legend.corners, legend.cols, legend.rows);
    auto found = read_source_legend_rows(
        legend.path, {.region = {.grid = region, .page = legend.page}, .options = options, .deadline = deadline});
    if (!found) {
      return fail(kind_error(import_error_kind(found.error()), "extracting legend from " + legend.path,
                             found.error().to_string()));
    }
    rows.insert(rows.end(), std::make_move_iterator(found->begin()), std::make_move_iterator(found->end()));
  }
  // Merging comes first, so the brand filter sees just the first row of each symbol and colour.
  rows = keep_brand_rows(merge_legend_rows(rows), brand);

  const std::string ext = path_extension_lower(pattern.path);
  const SourceKind kind = source_kind(ext);
  if (kind == SourceKind::Pdf) {
    if (auto distinct = refuse_target_is_source(dst, pattern.path); !distinct) {
      return fail(std::move(distinct).error());
    }
    // The importer is given finished legend rows here, not regions to read, because the legends
    // may lie in other files than the pattern. The deadline is the one already running since
    // before the legends were read, so slow legends leave less time for the pattern.
    constexpr std::string_view kContext = "parsing PDF with multi-source regions";
    auto imported = import_pdf_file_regions(pattern.path, {
                                                              .pattern = {.grid = grid, .page = pattern.page},
                                                              .legend = PdfLegendRows{std::move(rows)},
                                                              .options = options,
                                                              .deadline = deadline,
                                                          });
    if (!imported) return fail(kind_error(import_error_kind(imported.error()), kContext, imported.error().to_string()));
    return write_guided_chart(pattern.path, dst, std::move(imported->chart), kContext);
  }
  if (kind == SourceKind::Image) {
    if (auto distinct = refuse_target_is_source(dst, pattern.path); !distinct) {
      return fail(std::move(distinct).error());
    }
    constexpr std::string_view kContext = "parsing image pattern";
    auto imported =
        import_image_file_with_user_grid(pattern.path, grid, image_import_options_for(brand, lab_user_grid_cells));
    if (!imported) {
      return fail(kind_error(import_error_kind(imported.error()), kContext, imported.error().to_string()));
    }
    return write_guided_chart(pattern.path, dst, std::move(imported->chart), kContext);
  }
  return fail("unsupported pattern extension '." + ext + "' for multi-source parse");
}

// Unlike the region imports, this one hands the column and row counts to the grid unchanged,
// without raising 0 to 1. The corner count and the target are checked before the source is loaded.
Result<std::string, std::string> parse_chart_with_user_grid_to_oxs(
    const std::string& src, const std::string& dst, const std::vector<std::pair<float, float>>& corners,
    std::uint32_t cols, std::uint32_t rows, std::uint32_t page, const std::string& brand, bool lab_user_grid_cells) {
  if (auto four = check_four_corners(corners.size()); !four) return fail(std::move(four).error());
  if (auto distinct = refuse_target_is_source(dst, src); !distinct) return fail(std::move(distinct).error());
  const UserGrid grid = user_grid_from_corners(corners, cols, rows);
  auto chart = load_chart_with_user_grid(src, brand, grid, page, lab_user_grid_cells);
  if (!chart) return fail(std::move(chart).error());
  // Load errors were already returned unchanged above, so this context appears only in the refusal
  // to write a result that holds no chart.
  const std::string_view context =
      path_source_kind(src) == SourceKind::Pdf ? "parsing PDF with user grid" : "parsing image with user grid";
  return write_guided_chart(src, dst, std::move(*chart), context);
}

}  // namespace velmorin
