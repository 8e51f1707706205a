#pragma once
// What a chart file holds, for the viewer and the import screens: the chart
// summary and the parse functions that answer with it, and the raw bytes of a
// file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/chart.h"
#include "engine/core/result.h"

namespace velmorin {

struct ChartSummary {
  std::string title;
  std::string author;
  // The copyright property, where importers write how the chart was read.
  std::string source;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t full_stitches = 0;
  // Threads of the palette, the cloth (index 0) not counted.
  std::uint32_t palette_size = 0;
  // "User-supplied grid", "Auto-detected (PDF)", "Auto-detected (image)",
  // "OXS round-trip", or the chart's software text.
  std::string origin;

  bool operator==(const ChartSummary&) const = default;
};

// Summarises a chart as declared (its size is not recomputed).
ChartSummary summarize_chart(const Chart& chart);

// The provenance label of a chart.
std::string chart_origin_label(const Chart& chart);

// Loads through the parse cache and summarises.
Result<ChartSummary, std::string> parse_chart(const std::string& path, std::uint32_t overlap_rows,
                                              const std::string& brand);

// Summarises a file's bytes given with its extension (without the dot).
Result<ChartSummary, std::string> parse_chart_bytes(std::string_view bytes, std::string_view extension,
                                                    std::uint32_t overlap_rows, const std::string& brand);

// As parse_chart_bytes; the expected size reaches the PDF importer only when
// the extension is "pdf" in any case.
Result<ChartSummary, std::string> parse_chart_bytes_with_dimensions(std::string_view bytes,
                                                                    std::string_view extension,
                                                                    std::uint32_t expected_cols,
                                                                    std::uint32_t expected_rows,
                                                                    std::uint32_t overlap_rows,
                                                                    const std::string& brand);

// A PDF imported with an expected size (not cached); any other file as
// parse_chart.
Result<ChartSummary, std::string> parse_chart_with_dimensions(const std::string& path,
                                                              std::uint32_t expected_cols,
                                                              std::uint32_t expected_rows,
                                                              std::uint32_t overlap_rows,
                                                              const std::string& brand);

// A PDF imported with page hints (not cached); any other file as parse_chart.
Result<ChartSummary, std::string> parse_chart_with_hints(const std::string& path,
                                                         const std::optional<std::vector<std::uint32_t>>& pages,
                                                         std::optional<std::uint32_t> legend_page,
                                                         std::uint32_t overlap_rows, const std::string& brand);

// A PDF page or an image read on a user grid of four corners (top-left,
// top-right, bottom-right, bottom-left); cached under the grid.
Result<ChartSummary, std::string> parse_chart_with_user_grid(const std::string& path,
                                                             const std::vector<std::pair<float, float>>& corners,
                                                             std::uint32_t cols, std::uint32_t rows,
                                                             std::uint32_t page, const std::string& brand,
                                                             bool lab_user_grid_cells);

// The whole file, up to 50 MiB.
Result<std::vector<std::uint8_t>, std::string> read_file_bytes(const std::string& path);

// "expected exactly 4 corners (TL, TR, BR, BL); got {}" unless there are four.
Result<void, std::string> check_four_corners(std::size_t count);

}  // namespace velmorin
