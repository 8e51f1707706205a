#pragma once
// The API definition: every API function that the application can call by id
// through the bridge, the field layout of every record that crosses and the
// kind tokens its error texts begin with. Both the engine's call table and the
// application's wrappers are built from this one file, and the content hash
// that the two compare at start-up is derived from its text, so a change here
// changes the hash.
//
// Functions: X(id, engine_name, Result(Arg name, ...), channel)
//   Ids are 1 to 70 in ascending byte order of the engine names (checked at
//   compile time in api_functions.h). The signature is written with the
//   type words of api_types.h; `channel` is Fallible when the function can
//   answer with an error text and Infallible when it never does.
//
// Records: R(Name) in declaration order (a record used inside another comes
//   first); VELMORIN_FIELDS_<Name>(F) lists F(wire type, field) in wire order.
//
// Error kinds: K(token) for every kind token that can lead an error text
//   ("[io_error] ..."), in the order of the engine's ErrorKind.
//
// The macros expand to nothing by themselves; this header needs no other.

#include <cstdint>
#include <string_view>

// clang-format off
#define VELMORIN_API_TABLE(X) \
  X(1, add_cluster, U32(Text path, Text brand, Text code, Text symbol), Fallible) \
  X(2, analyze_pdf, AnalysisReport(Text path, Text brand), Fallible) \
  X(3, chart_bytes_to_oxs, ChartBytesImport(Bytes bytes, Text extension, U32 pdf_overlap_rows, Text brand, Optional<U32> expected_cols, Optional<U32> expected_rows), Fallible) \
  X(4, convert_to_oxs, Text(Text path, Text oxs_path, U32 pdf_overlap_rows, Text brand), Fallible) \
  X(5, detect_pdf_brand, Optional<Text>(Text path), Fallible) \
  X(6, detect_pdf_brand_bytes, Optional<Text>(Bytes bytes), Fallible) \
  X(7, flip_corners_for_pdf_page, List<F32Pair>(List<F32Pair> corners, F32 page_height), Fallible) \
  X(8, flood_fill, U32(Text path, U32 x, U32 y, U32 palindex), Fallible) \
  X(9, get_oxs_source_path, Optional<Text>(Text path), Fallible) \
  X(10, import_chart_auto, ImportResult(Text path, Text oxs_path, Text brand), Fallible) \
  X(11, init_app, Nothing(), Infallible) \
  X(12, inspect_cell, CellInspection(Text path, U32 x, U32 y, Text brand), Fallible) \
  X(13, inventory_add, List<InventoryItem>(InventoryItem item), Fallible) \
  X(14, inventory_list, List<InventoryItem>(), Fallible) \
  X(15, inventory_match_palette, List<PaletteInventoryStatus>(Text path, U32 pdf_overlap_rows, Text brand), Fallible) \
  X(16, inventory_remove, List<InventoryItem>(Text brand, Text code), Fallible) \
  X(17, inventory_upsert, List<InventoryItem>(InventoryItem item), Fallible) \
  X(18, list_brands, List<Text>(), Infallible) \
  X(19, list_palette, List<PaletteEntry>(Text path, U32 pdf_overlap_rows, Text brand), Fallible) \
  X(20, list_thread_brands, List<Text>(), Infallible) \
  X(21, lookup_brand_code, Optional<BrandCodeInfo>(Text brand, Text code), Infallible) \
  X(22, lookup_hand_dyed_substitutions, List<HandDyedSuggestion>(Text code), Infallible) \
  X(23, mark_backstitch, Bool(Text path, F32 x1, F32 y1, F32 x2, F32 y2), Fallible) \
  X(24, mark_color, U32(Text path, U32 palindex, Bool marked), Fallible) \
  X(25, mark_ornament, Bool(Text path, F32 x, F32 y), Fallible) \
  X(26, mark_part_stitch, Bool(Text path, U32 x, U32 y, U8 direction), Fallible) \
  X(27, mark_rect, U32(Text path, U32 x0, U32 y0, U32 x1, U32 y1, Bool marked), Fallible) \
  X(28, mark_rect_filtered, U32(Text path, U32 x0, U32 y0, U32 x1, U32 y1, U32 palindex, Bool marked), Fallible) \
  X(29, mark_stitch, Bool(Text path, U32 x, U32 y), Fallible) \
  X(30, paint_rect, U32(Text path, U32 x0, U32 y0, U32 x1, U32 y1, U32 palindex), Fallible) \
  X(31, parse_chart, ChartSummary(Text path, U32 pdf_overlap_rows, Text brand), Fallible) \
  X(32, parse_chart_bytes, ChartSummary(Bytes bytes, Text extension, U32 pdf_overlap_rows, Text brand), Fallible) \
  X(33, parse_chart_bytes_with_dimensions, ChartSummary(Bytes bytes, Text extension, U32 expected_cols, U32 expected_rows, U32 pdf_overlap_rows, Text brand), Fallible) \
  X(34, parse_chart_with_dimensions, ChartSummary(Text path, U32 expected_cols, U32 expected_rows, U32 pdf_overlap_rows, Text brand), Fallible) \
  X(35, parse_chart_with_hints, ChartSummary(Text path, Optional<List<U32>> pages, Optional<U32> legend_page, U32 pdf_overlap_rows, Text brand), Fallible) \
  X(36, parse_chart_with_hints_to_oxs, Text(Text path, Text oxs_path, Optional<List<U32>> pages, Optional<U32> legend_page, List<UserRegion> regions, U32 pdf_overlap_rows, Text brand, Optional<U32> expected_cols, Optional<U32> expected_rows), Fallible) \
  X(37, parse_chart_with_multi_source_regions_to_oxs, Text(Text oxs_path, SourceRegion pattern, List<SourceRegion> legends, Text brand, Bool user_grid_flag), Fallible) \
  X(38, parse_chart_with_regions_to_oxs, Text(Text path, Text oxs_path, UserRegion pattern, List<UserRegion> legends, Text brand, Bool user_grid_flag), Fallible) \
  X(39, parse_chart_with_user_grid, ChartSummary(Text path, List<F32Pair> corners, U32 cols, U32 rows, U32 page, Text brand, Bool user_grid_flag), Fallible) \
  X(40, parse_chart_with_user_grid_to_oxs, Text(Text path, Text oxs_path, List<F32Pair> corners, U32 cols, U32 rows, U32 page, Text brand, Bool user_grid_flag), Fallible) \
  X(41, pattern_list, List<PatternEntry>(), Fallible) \
  X(42, pattern_remove, List<PatternEntry>(Text id), Fallible) \
  X(43, pattern_upsert, List<PatternEntry>(PatternEntry entry), Fallible) \
  X(44, project_add_photo, List<ProjectPhoto>(Text path, Text uri, Text caption, Text taken_at), Fallible) \
  X(45, project_add_tags, List<Text>(Text path, List<Text> tags), Fallible) \
  X(46, project_remove_photo, List<ProjectPhoto>(Text path, Text uri), Fallible) \
  X(47, project_remove_tag, List<Text>(Text path, Text tag), Fallible) \
  X(48, project_set_status, Nothing(Text path, Text status), Fallible) \
  X(49, project_show, ProjectMetadata(Text path), Fallible) \
  X(50, read_file_bytes, Bytes(Text path), Fallible) \
  X(51, reassign_cell, Nothing(Text path, U32 x, U32 y, U32 palindex), Fallible) \
  X(52, rebind_palette_to_brand, List<PaletteEntry>(Text path, Text brand), Fallible) \
  X(53, recent_files_clear, Nothing(), Fallible) \
  X(54, recent_files_list, List<RecentFileEntry>(), Fallible) \
  X(55, recent_files_push, List<RecentFileEntry>(Text path), Fallible) \
  X(56, recent_files_remove, List<RecentFileEntry>(Text path), Fallible) \
  X(57, remove_cluster, List<PaletteEntry>(Text path, U32 palindex, Optional<U32> merge_into), Fallible) \
  X(58, render_chart_preview, Bytes(Text path, U32 cell_px, U32 pdf_overlap_rows, Text brand, Bool show_symbols, Bool show_cell_colors, Bool use_source_font), Fallible) \
  X(59, render_chart_preview_filtered, Bytes(Text path, U32 palindex, U32 cell_px, U32 pdf_overlap_rows, Text brand, Bool show_symbols, Bool show_cell_colors, Bool use_source_font), Fallible) \
  X(60, render_chart_preview_with_user_grid, Bytes(Text path, List<F32Pair> corners, U32 cols, U32 rows, U32 page, Text brand, U32 cell_px, Bool user_grid_flag, Bool show_symbols, Bool show_cell_colors, Bool use_source_font), Fallible) \
  X(61, render_chart_report, RenderedReport(Text path, U32 cell_px, U32 pdf_overlap_rows, Text brand, Bool show_symbols, Bool show_cell_colors, Bool use_source_font, List<ReportOverlay> overlays), Fallible) \
  X(62, resolve_barcode, Optional<BarcodeMatch>(Text barcode, Optional<Text> brand), Infallible) \
  X(63, search_brand_codes, List<BrandCodeInfo>(Text brand, Text query, U32 limit), Infallible) \
  X(64, set_data_dir, Nothing(Text path), Fallible) \
  X(65, set_stitch_marked, Bool(Text path, U32 x, U32 y, Bool marked), Fallible) \
  X(66, stitches_at_cells, List<StitchAtCell>(Text path, List<U32Pair> cells), Fallible) \
  X(67, stitches_by_palindex, List<U32Pair>(Text path, U32 palindex), Fallible) \
  X(68, stored_import_report, Optional<AnalysisReport>(Text path), Fallible) \
  X(69, unset_cell, Nothing(Text path, U32 x, U32 y), Fallible) \
  X(70, update_cluster, List<PaletteEntry>(Text path, U32 palindex, Optional<Text> brand_code, Optional<Text> symbol, Optional<Text> name, Optional<Text> hex), Fallible)

#define VELMORIN_BRIDGE_RECORDS(R) \
  R(ChartSummary) R(BrandCodeInfo) R(CellInspection) R(PaletteEntry) \
  R(PaletteInventoryStatus) R(InventoryItem) R(PatternEntry) R(RecentFileEntry) \
  R(ProjectPhoto) R(ProjectMetadata) R(HandDyedSuggestion) R(StitchAtCell) \
  R(PageDiagnostic) R(LegendSummary) R(BindingSummary) R(WarningDto) \
  R(AnalysisReport) R(ChartBytesImport) R(ImportResult) R(UserRegion) \
  R(SourceRegion) R(ReportOverlay) R(BarcodeMatch) R(RenderedReport)

// A loaded chart at a glance.
#define VELMORIN_FIELDS_ChartSummary(F) \
  F(Text, title) F(Text, author) F(Text, source) F(U32, width) F(U32, height) \
  F(U32, full_stitch_count) F(U32, palette_size) F(Text, origin)
// One thread of a brand's table.
#define VELMORIN_FIELDS_BrandCodeInfo(F) F(Text, code) F(Text, name) F(Text, hex)
// What lies at one cell; `nearest` are threads of the asked brand, nearest first.
#define VELMORIN_FIELDS_CellInspection(F) \
  F(U32, x) F(U32, y) F(Bool, occupied) F(U32, palindex) F(Text, number) \
  F(Text, name) F(Text, hex) F(List<BrandCodeInfo>, nearest)
// One row of a chart's palette with its stitch counts.
#define VELMORIN_FIELDS_PaletteEntry(F) \
  F(U32, palindex) F(Text, number) F(Text, name) F(Text, hex) F(Text, symbol) \
  F(U32, stitch_count) F(U32, marked_count)
// A palette row held against the thread stash.
#define VELMORIN_FIELDS_PaletteInventoryStatus(F) \
  F(U32, palindex) F(Bool, owned) F(Bool, low) F(Bool, wishlist) F(F64, quantity)
// One thread of the stash.
#define VELMORIN_FIELDS_InventoryItem(F) \
  F(Text, brand) F(Text, code) F(Text, name) F(Text, color_hex) F(F64, quantity_skeins) \
  F(Text, storage_location) F(F64, low_stock_threshold) F(Text, notes) F(Bool, wishlist) \
  F(I64, updated_at_epoch)
// One pattern of the pattern library.
#define VELMORIN_FIELDS_PatternEntry(F) \
  F(Text, id) F(Text, title) F(Text, designer) F(Text, source) F(Text, status) \
  F(List<Text>, tags) F(Text, notes) F(Text, oxs_path) F(Text, photo_path) \
  F(Text, date_acquired) F(Text, fabric) F(Text, finished_size) F(I64, updated_at_epoch)
// One entry of the recent-files list.
#define VELMORIN_FIELDS_RecentFileEntry(F) \
  F(Text, path) F(Text, display_name) F(U64, opened_at_epoch)
// A photo attached to a project.
#define VELMORIN_FIELDS_ProjectPhoto(F) F(Text, uri) F(Text, caption) F(Text, taken_at)
// The project data kept in an OXS chart.
#define VELMORIN_FIELDS_ProjectMetadata(F) \
  F(Text, status) F(List<Text>, tags) F(List<ProjectPhoto>, photos) \
  F(U32, total_stitches) F(U32, marked_stitches)
// A hand-dyed substitute for a thread.
#define VELMORIN_FIELDS_HandDyedSuggestion(F) F(Text, brand) F(Text, name)
// The full stitch at a requested cell.
#define VELMORIN_FIELDS_StitchAtCell(F) F(U32, x) F(U32, y) F(U32, palindex) F(Bool, marked)
// One page of an analysis report.
#define VELMORIN_FIELDS_PageDiagnostic(F) \
  F(U32, page) F(Text, role) F(Optional<Text>, note) F(Optional<F32>, grid_confidence) \
  F(U64, cells) F(U32, in_grid) F(U32, outside_grid)
// How the colour legend was read.
#define VELMORIN_FIELDS_LegendSummary(F) \
  F(Text, method) F(U32, entries_found) F(U32, matched) F(U32, not_matched)
// How the chart's colours were bound to threads.
#define VELMORIN_FIELDS_BindingSummary(F) \
  F(U32, total_colors) F(U32, from_legend) F(U32, nearest_shade) F(U32, not_matched)
// One warning of an analysis report.
#define VELMORIN_FIELDS_WarningDto(F) \
  F(Text, code) F(Text, severity) F(Text, message) F(Optional<Text>, hint)
// How well a source could be read.
#define VELMORIN_FIELDS_AnalysisReport(F) \
  F(Text, verdict) F(Optional<F32>, confidence) F(Optional<Text>, confidence_note) \
  F(List<PageDiagnostic>, pages) F(LegendSummary, legend) F(BindingSummary, binding) \
  F(List<WarningDto>, warnings) F(Optional<Text>, parse_error)
// File contents converted to an OXS document.
#define VELMORIN_FIELDS_ChartBytesImport(F) F(Text, oxs) F(Optional<AnalysisReport>, report)
// The result of an automatic import.
#define VELMORIN_FIELDS_ImportResult(F) \
  F(Optional<Text>, oxs_path) F(ChartSummary, summary) F(AnalysisReport, report)
// A region drawn by the user: four corners (TL, TR, BR, BL), cell counts, 0-based page.
#define VELMORIN_FIELDS_UserRegion(F) \
  F(List<F32Pair>, corners) F(U32, cols) F(U32, rows) F(U32, page)
// A region in another source file.
#define VELMORIN_FIELDS_SourceRegion(F) \
  F(Text, path) F(List<F32Pair>, corners) F(U32, cols) F(U32, rows) F(U32, page)
// One annotation drawn on a chart report.
#define VELMORIN_FIELDS_ReportOverlay(F) \
  F(Text, kind) F(U32, x) F(U32, y) F(U32, w) F(U32, h) F(U8, r) F(U8, g) F(U8, b) \
  F(Text, label) F(List<U32>, cells)
// The thread that a scanned code names.
#define VELMORIN_FIELDS_BarcodeMatch(F) F(Text, brand) F(Text, code) F(Text, name) F(Text, hex)
// A rendered chart report: PNG bytes and the renderer's layout numbers.
#define VELMORIN_FIELDS_RenderedReport(F) \
  F(Bytes, png) F(U32, layout_a) F(U32, layout_b) F(U32, layout_c) F(List<U32>, layout_list) \
  F(U32, layout_d) F(U32, layout_e)

#define VELMORIN_ERROR_KINDS(K) \
  K(io_error) K(too_large) K(not_an_oxs) K(not_a_pdf) K(not_an_image) K(unsupported_format) \
  K(unsupported_feature) K(no_chart_found) K(too_complex) K(timeout) K(bad_option) K(encode_failed)
// clang-format on

namespace velmorin::api_definition {

#define VELMORIN_DETAIL_FUNCTION_TEXT(id, name, signature, channel) \
  #id " " #name " " #signature " " #channel "\n"
#define VELMORIN_DETAIL_FIELD_TEXT(type, name) " " #type " " #name ";"
#define VELMORIN_DETAIL_RECORD_TEXT(name) \
  #name ":" VELMORIN_FIELDS_##name(VELMORIN_DETAIL_FIELD_TEXT) "\n"
#define VELMORIN_DETAIL_KIND_TEXT(token) " " #token

// The whole definition as one canonical text (the preprocessor's
// stringification normalises white space, so layout changes don't count).
inline constexpr std::string_view kText =
    VELMORIN_API_TABLE(VELMORIN_DETAIL_FUNCTION_TEXT) VELMORIN_BRIDGE_RECORDS(VELMORIN_DETAIL_RECORD_TEXT)
        "kinds:" VELMORIN_ERROR_KINDS(VELMORIN_DETAIL_KIND_TEXT) "\n";

#undef VELMORIN_DETAIL_FUNCTION_TEXT
#undef VELMORIN_DETAIL_FIELD_TEXT
#undef VELMORIN_DETAIL_RECORD_TEXT
#undef VELMORIN_DETAIL_KIND_TEXT

// 32-bit FNV-1a of the definition's text, as the signed value both sides compare.
constexpr std::int32_t content_hash(std::string_view text = kText) {
  std::uint32_t hash = 2166136261u;
  for (char c : text) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 16777619u;
  }
  return static_cast<std::int32_t>(hash);
}

inline constexpr std::int32_t kContentHash = content_hash();

}  // namespace velmorin::api_definition
