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

#include "engine/bridge/api_functions.h"
#include "engine/bridge/reply.h"

namespace velmorin::bridge {

template <ApiId Id>
struct Binding;  // every id has one line below; a missing line fails to compile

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
VELMORIN_NOT_BUILT(add_cluster)
VELMORIN_NOT_BUILT(analyze_pdf)
VELMORIN_NOT_BUILT(chart_bytes_to_oxs)
VELMORIN_NOT_BUILT(convert_to_oxs)
VELMORIN_NOT_BUILT(detect_pdf_brand)
VELMORIN_NOT_BUILT(detect_pdf_brand_bytes)
VELMORIN_NOT_BUILT(flip_corners_for_pdf_page)
VELMORIN_NOT_BUILT(flood_fill)
VELMORIN_NOT_BUILT(get_oxs_source_path)
VELMORIN_NOT_BUILT(import_chart_auto)
VELMORIN_BIND(init_app, &init_app)
VELMORIN_NOT_BUILT(inspect_cell)
VELMORIN_NOT_BUILT(inventory_add)
VELMORIN_NOT_BUILT(inventory_list)
VELMORIN_NOT_BUILT(inventory_match_palette)
VELMORIN_NOT_BUILT(inventory_remove)
VELMORIN_NOT_BUILT(inventory_upsert)
VELMORIN_NOT_BUILT(list_brands)
VELMORIN_NOT_BUILT(list_palette)
VELMORIN_NOT_BUILT(list_thread_brands)
VELMORIN_NOT_BUILT(lookup_brand_code)
VELMORIN_NOT_BUILT(lookup_hand_dyed_substitutions)
VELMORIN_NOT_BUILT(mark_backstitch)
VELMORIN_NOT_BUILT(mark_color)
VELMORIN_NOT_BUILT(mark_ornament)
VELMORIN_NOT_BUILT(mark_part_stitch)
VELMORIN_NOT_BUILT(mark_rect)
VELMORIN_NOT_BUILT(mark_rect_filtered)
VELMORIN_NOT_BUILT(mark_stitch)
VELMORIN_NOT_BUILT(paint_rect)
VELMORIN_NOT_BUILT(parse_chart)
VELMORIN_NOT_BUILT(parse_chart_bytes)
VELMORIN_NOT_BUILT(parse_chart_bytes_with_dimensions)
VELMORIN_NOT_BUILT(parse_chart_with_dimensions)
VELMORIN_NOT_BUILT(parse_chart_with_hints)
VELMORIN_NOT_BUILT(parse_chart_with_hints_to_oxs)
VELMORIN_NOT_BUILT(parse_chart_with_multi_source_regions_to_oxs)
VELMORIN_NOT_BUILT(parse_chart_with_regions_to_oxs)
VELMORIN_NOT_BUILT(parse_chart_with_user_grid)
VELMORIN_NOT_BUILT(parse_chart_with_user_grid_to_oxs)
VELMORIN_NOT_BUILT(pattern_list)
VELMORIN_NOT_BUILT(pattern_remove)
VELMORIN_NOT_BUILT(pattern_upsert)
VELMORIN_NOT_BUILT(project_add_photo)
VELMORIN_NOT_BUILT(project_add_tags)
VELMORIN_NOT_BUILT(project_remove_photo)
VELMORIN_NOT_BUILT(project_remove_tag)
VELMORIN_NOT_BUILT(project_set_status)
VELMORIN_NOT_BUILT(project_show)
VELMORIN_NOT_BUILT(read_file_bytes)
VELMORIN_NOT_BUILT(reassign_cell)
VELMORIN_NOT_BUILT(rebind_palette_to_brand)
VELMORIN_NOT_BUILT(recent_files_clear)
VELMORIN_NOT_BUILT(recent_files_list)
VELMORIN_NOT_BUILT(recent_files_push)
VELMORIN_NOT_BUILT(recent_files_remove)
VELMORIN_NOT_BUILT(remove_cluster)
VELMORIN_NOT_BUILT(render_chart_preview)
VELMORIN_NOT_BUILT(render_chart_preview_filtered)
VELMORIN_NOT_BUILT(render_chart_preview_with_user_grid)
VELMORIN_NOT_BUILT(render_chart_report)
VELMORIN_NOT_BUILT(resolve_barcode)
VELMORIN_NOT_BUILT(search_brand_codes)
VELMORIN_NOT_BUILT(set_data_dir)
VELMORIN_NOT_BUILT(set_stitch_marked)
VELMORIN_NOT_BUILT(stitches_at_cells)
VELMORIN_NOT_BUILT(stitches_by_palindex)
VELMORIN_NOT_BUILT(unset_cell)
VELMORIN_NOT_BUILT(update_cluster)
// clang-format on

#undef VELMORIN_BIND
#undef VELMORIN_NOT_BUILT

}  // namespace velmorin::bridge
