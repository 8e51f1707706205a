#pragma once
// Where every API function id meets its engine implementation: one line per
// id, in id order. The call table decodes and checks each call's arguments
// the same way whether or not its function is bound.
//
//   VELMORIN_BIND(name, callable)  the job calls `callable` with the decoded
//       arguments in wire order (std::string, std::uint32_t, bool, float,
//       std::vector, std::optional, the records of records.h), moved in.
//       It may return the result's value, a velmorin::Result<value, error>
//       (the error becomes the error reply; `to_error_chain` overloads in
//       reply.h turn error types into text), or nothing for functions whose
//       result is Nothing. A function without an error channel must not
//       return a Result. A lambda adapts a different signature.
//   VELMORIN_NOT_BUILT(name)  the engine function does not exist yet: the
//       call is answered with "[unsupported_feature] <name> is not built yet".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/analysis_report.h"
#include "engine/api/brand_lookups.h"
#include "engine/api/cell_editing.h"
#include "engine/api/cell_inspection.h"
#include "engine/api/chart_summary.h"
#include "engine/api/guided_import.h"
#include "engine/api/import_chart.h"
#include "engine/api/marking.h"
#include "engine/api/palette_editing.h"
#include "engine/api/pdf_brand.h"
#include "engine/api/preview.h"
#include "engine/api/project_metadata.h"
#include "engine/api/stash_matching.h"
#include "engine/bridge/api_functions.h"
#include "engine/bridge/foreign_records.h"
#include "engine/bridge/reply.h"
#include "engine/stores/data_dir.h"
#include "engine/stores/pattern_inventory.h"
#include "engine/stores/recent_files.h"
#include "engine/stores/thread_stash.h"

namespace velmorin::bridge {

template <ApiId Id>
struct Binding;  // every id has one line below; a missing line fails to compile

// File contents arrive as bytes; the importers read them as a view.
inline std::string_view as_view(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

#define VELMORIN_BIND(name, ...)                  \
  template <>                                     \
  struct Binding<ApiId::name> {                   \
    static constexpr bool kBound = true;          \
    static constexpr auto function = __VA_ARGS__; \
  };
#define VELMORIN_NOT_BUILT(name) \
  template <>                    \
  struct Binding<ApiId::name> {  \
    static constexpr bool kBound = false; \
  };

// clang-format off
VELMORIN_BIND(add_cluster, &::velmorin::add_cluster)
VELMORIN_BIND(analyze_pdf, &::velmorin::analyze_pdf)
VELMORIN_BIND(chart_bytes_to_oxs, [](std::vector<std::uint8_t> bytes, std::string extension, std::uint32_t overlap,
                                     std::string brand, std::optional<std::uint32_t> cols,
                                     std::optional<std::uint32_t> rows) {
  return ::velmorin::chart_bytes_to_oxs(as_view(bytes), extension, overlap, brand, cols, rows);
})
VELMORIN_BIND(convert_to_oxs, &::velmorin::convert_to_oxs)
VELMORIN_BIND(detect_pdf_brand, &::velmorin::detect_pdf_brand)
VELMORIN_BIND(detect_pdf_brand_bytes,
              [](std::vector<std::uint8_t> bytes) { return ::velmorin::detect_pdf_brand_bytes(as_view(bytes)); })
VELMORIN_BIND(flip_corners_for_pdf_page, &::velmorin::flip_corners_for_pdf_page)
VELMORIN_BIND(flood_fill, &::velmorin::flood_fill)
VELMORIN_BIND(get_oxs_source_path, &::velmorin::get_oxs_source_path)
VELMORIN_BIND(import_chart_auto, &::velmorin::import_chart_auto)
VELMORIN_BIND(init_app, &init_app)
VELMORIN_BIND(inspect_cell, &::velmorin::inspect_cell)
VELMORIN_BIND(inventory_add, &::velmorin::inventory_add)
VELMORIN_BIND(inventory_list, &::velmorin::inventory_list)
VELMORIN_BIND(inventory_match_palette, &::velmorin::inventory_match_palette)
VELMORIN_BIND(inventory_remove, &::velmorin::inventory_remove)
VELMORIN_BIND(inventory_upsert, &::velmorin::inventory_upsert)
VELMORIN_BIND(list_brands, &::velmorin::list_brands)
VELMORIN_BIND(list_palette, &::velmorin::list_palette)
VELMORIN_BIND(list_thread_brands, &::velmorin::list_thread_brands)
VELMORIN_BIND(lookup_brand_code, &::velmorin::lookup_brand_code)
VELMORIN_BIND(lookup_hand_dyed_substitutions, &::velmorin::lookup_hand_dyed_substitutions)
VELMORIN_BIND(mark_backstitch, &::velmorin::mark_backstitch)
VELMORIN_BIND(mark_color, &::velmorin::mark_color)
VELMORIN_BIND(mark_ornament, &::velmorin::mark_ornament)
VELMORIN_BIND(mark_part_stitch, &::velmorin::mark_part_stitch)
VELMORIN_BIND(mark_rect, &::velmorin::mark_rect)
VELMORIN_BIND(mark_rect_filtered, &::velmorin::mark_rect_filtered)
VELMORIN_BIND(mark_stitch, &::velmorin::mark_stitch)
VELMORIN_BIND(paint_rect, &::velmorin::paint_rect)
VELMORIN_BIND(parse_chart, &::velmorin::parse_chart)
VELMORIN_BIND(parse_chart_bytes, [](std::vector<std::uint8_t> bytes, std::string extension, std::uint32_t overlap,
                                    std::string brand) {
  return ::velmorin::parse_chart_bytes(as_view(bytes), extension, overlap, brand);
})
VELMORIN_BIND(parse_chart_bytes_with_dimensions,
              [](std::vector<std::uint8_t> bytes, std::string extension, std::uint32_t cols, std::uint32_t rows,
                 std::uint32_t overlap, std::string brand) {
                return ::velmorin::parse_chart_bytes_with_dimensions(as_view(bytes), extension, cols, rows, overlap,
                                                                     brand);
              })
VELMORIN_BIND(parse_chart_with_dimensions, &::velmorin::parse_chart_with_dimensions)
VELMORIN_BIND(parse_chart_with_hints, &::velmorin::parse_chart_with_hints)
VELMORIN_BIND(parse_chart_with_hints_to_oxs, &::velmorin::parse_chart_with_hints_to_oxs)
VELMORIN_BIND(parse_chart_with_multi_source_regions_to_oxs, &::velmorin::parse_chart_with_multi_source_regions_to_oxs)
VELMORIN_BIND(parse_chart_with_regions_to_oxs, &::velmorin::parse_chart_with_regions_to_oxs)
VELMORIN_BIND(parse_chart_with_user_grid, &::velmorin::parse_chart_with_user_grid)
VELMORIN_BIND(parse_chart_with_user_grid_to_oxs, &::velmorin::parse_chart_with_user_grid_to_oxs)
VELMORIN_BIND(pattern_list, &::velmorin::pattern_list)
VELMORIN_BIND(pattern_remove, &::velmorin::pattern_remove)
VELMORIN_BIND(pattern_upsert, &::velmorin::pattern_upsert)
VELMORIN_BIND(project_add_photo, &::velmorin::project_add_photo)
VELMORIN_BIND(project_add_tags, &::velmorin::project_add_tags)
VELMORIN_BIND(project_remove_photo, &::velmorin::project_remove_photo)
VELMORIN_BIND(project_remove_tag, &::velmorin::project_remove_tag)
VELMORIN_BIND(project_set_status, &::velmorin::project_set_status)
VELMORIN_BIND(project_show, &::velmorin::project_show)
VELMORIN_BIND(read_file_bytes, &::velmorin::read_file_bytes)
VELMORIN_BIND(reassign_cell, &::velmorin::reassign_cell)
VELMORIN_BIND(rebind_palette_to_brand, &::velmorin::rebind_palette_to_brand)
VELMORIN_BIND(recent_files_clear, &::velmorin::recent_files_clear)
VELMORIN_BIND(recent_files_list, &::velmorin::recent_files_list)
VELMORIN_BIND(recent_files_push, &::velmorin::recent_files_push)
VELMORIN_BIND(recent_files_remove, &::velmorin::recent_files_remove)
VELMORIN_BIND(remove_cluster, &::velmorin::remove_cluster)
VELMORIN_BIND(render_chart_preview, &::velmorin::render_chart_preview)
VELMORIN_BIND(render_chart_preview_filtered, &::velmorin::render_chart_preview_filtered)
VELMORIN_BIND(render_chart_preview_with_user_grid, &::velmorin::render_chart_preview_with_user_grid)
VELMORIN_BIND(render_chart_report, &::velmorin::render_chart_report)
VELMORIN_BIND(resolve_barcode, &::velmorin::resolve_barcode)
VELMORIN_BIND(search_brand_codes, &::velmorin::search_brand_codes)
VELMORIN_BIND(set_data_dir, &::velmorin::set_data_dir)
VELMORIN_BIND(set_stitch_marked, &::velmorin::set_stitch_marked)
VELMORIN_BIND(stitches_at_cells, &::velmorin::stitches_at_cells)
VELMORIN_BIND(stitches_by_palindex, &::velmorin::stitches_by_palindex)
VELMORIN_BIND(stored_import_report, &::velmorin::stored_import_report)
VELMORIN_BIND(unset_cell, &::velmorin::unset_cell)
VELMORIN_BIND(update_cluster, &::velmorin::update_cluster)
// clang-format on

#undef VELMORIN_BIND
#undef VELMORIN_NOT_BUILT

}  // namespace velmorin::bridge
