#pragma once
// Imports guided by the user when the automatic import cannot find the chart:
// chart and legend pages chosen on the PDF setup screen, a pattern region and
// legend regions drawn by hand (possibly in other files), or a bare grid
// placed on a page or an image. Each writes the chart to an OXS file and
// answers its path.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/api_records.h"
#include "engine/core/quad_grid.h"
#include "engine/core/result.h"
#include "engine/import/image_recogniser.h"
#include "engine/import/pdf_importer.h"

namespace velmorin {

// A PDF imported with the user's chart pages, legend page, legend regions and
// design size (page numbers as the application sends them); any other source
// is converted as convert_to_oxs does, the hints ignored.
Result<std::string, std::string> parse_chart_with_hints_to_oxs(
    const std::string& src, const std::string& dst, const std::optional<std::vector<std::uint32_t>>& pages,
    std::optional<std::uint32_t> legend_page, const std::vector<UserRegion>& legend_regions,
    std::uint32_t overlap_rows, const std::string& brand, std::optional<std::uint32_t> expected_cols,
    std::optional<std::uint32_t> expected_rows);

// The chart read inside a pattern region of a PDF page, with legend regions of
// the same file, or inside a region of an image (legend regions ignored).
Result<std::string, std::string> parse_chart_with_regions_to_oxs(const std::string& src, const std::string& dst,
                                                                 const UserRegion& pattern,
                                                                 const std::vector<UserRegion>& legends,
                                                                 const std::string& brand, bool lab_user_grid_cells);

// The chart read inside a pattern region, bound to the legend rows gathered
// from legend regions in any files: duplicates merged (the earlier kept), only
// thread numbers of the brand's palette (DMC for an unknown brand) carried.
Result<std::string, std::string> parse_chart_with_multi_source_regions_to_oxs(
    const std::string& dst, const SourceRegion& pattern, const std::vector<SourceRegion>& legends,
    const std::string& brand, bool lab_user_grid_cells);

// The chart read on a bare grid of four corners placed by the user.
Result<std::string, std::string> parse_chart_with_user_grid_to_oxs(
    const std::string& src, const std::string& dst, const std::vector<std::pair<float, float>>& corners,
    std::uint32_t cols, std::uint32_t rows, std::uint32_t page, const std::string& brand, bool lab_user_grid_cells);

// A region as the importers take it: its four corners and counts, a count of
// 0 taken as 1. The caller has checked there are four corners.
UserGrid region_grid(const std::vector<std::pair<float, float>>& corners, std::uint32_t cols, std::uint32_t rows);

// Legend rows without repeats: a row is dropped when an earlier kept row has
// the same symbol and the same colour after 5-bit rounding.
std::vector<LegendRow> merge_legend_rows(const std::vector<LegendRow>& rows);

// The rows whose thread number is a code of the brand's palette (the DMC
// palette when the brand names none), ASCII case ignored.
std::vector<LegendRow> keep_brand_rows(std::vector<LegendRow> rows, const std::string& brand);

}  // namespace velmorin
