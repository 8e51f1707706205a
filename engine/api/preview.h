#pragma once
// PNG previews of chart files: the viewer's preview, the preview of one
// colour, the preview of a chart read on a user grid, and an annotated render
// that also answers the drawing statistics.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/chart.h"
#include "engine/core/result.h"
#include "engine/render/render.h"

namespace velmorin {

// One annotation asked for by the caller of render_chart_report.
struct ReportOverlay {
  // "grid_box", "legend_box", "highlight_cells" or "page_break_overlap"
  // (exact case); any other kind is dropped.
  std::string kind;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::string label;
  // Consecutive (x, y) pairs for "highlight_cells"; a trailing odd value is
  // ignored.
  std::vector<std::uint32_t> cells;
};

// The annotated render and what it drew.
struct RenderReport {
  std::vector<std::uint8_t> png;
  std::uint32_t full_drawn = 0;
  std::uint32_t full_skipped = 0;
  std::uint32_t part_skipped = 0;
  std::vector<std::uint32_t> missing_palindexes;
  std::uint32_t symbols_from_font = 0;
  std::uint32_t symbols_fallback = 0;
};

// The chart at `path` as an 8-bit RGB PNG, one square of cell_px (0 counts as
// 1) per cell plus one-pixel grid lines; symbols from the sidecar font
// "<path>.font.ttf" when use_font is set and the file can be read.
Result<std::vector<std::uint8_t>, std::string> render_chart_preview(const std::string& path, std::uint32_t cell_px,
                                                                    std::uint32_t overlap_rows,
                                                                    const std::string& brand, bool show_symbols,
                                                                    bool fill_cells, bool use_font);

// As render_chart_preview, drawing only the stitches of one palette index.
Result<std::vector<std::uint8_t>, std::string> render_chart_preview_filtered(
    const std::string& path, std::uint32_t palindex, std::uint32_t cell_px, std::uint32_t overlap_rows,
    const std::string& brand, bool show_symbols, bool fill_cells, bool use_font);

// The preview of a PDF page or image read on a user grid of four corners.
Result<std::vector<std::uint8_t>, std::string> render_chart_preview_with_user_grid(
    const std::string& path, const std::vector<std::pair<float, float>>& corners, std::uint32_t cols,
    std::uint32_t rows, std::uint32_t page, const std::string& brand, std::uint32_t cell_px,
    bool lab_user_grid_cells, bool show_symbols, bool fill_cells, bool use_font);

// The preview with the caller's overlays, and the drawing statistics.
Result<RenderReport, std::string> render_chart_report(const std::string& path, std::uint32_t cell_px,
                                                      std::uint32_t overlap_rows, const std::string& brand,
                                                      bool show_symbols, bool fill_cells, bool use_font,
                                                      const std::vector<ReportOverlay>& overlays);

// The sidecar font of a chart path, when asked for and readable.
std::optional<std::vector<std::uint8_t>> read_sidecar_font(const std::string& path, bool use_font);

// The bytes of the default symbol font, read once per process and shared by
// every render; nothing when the file cannot be read.
std::shared_ptr<const std::vector<std::uint8_t>> default_symbol_font();

// The caller's overlays as the renderer's, in order, unknown kinds dropped.
std::vector<RenderOverlay> convert_overlays(const std::vector<ReportOverlay>& overlays);

// Keeps only the drawing of one palette index in a chart.
void keep_only_palindex(Chart& chart, std::uint32_t palindex);

// Renders a loaded chart and encodes it as PNG.
Result<std::vector<std::uint8_t>, std::string> render_preview_png(const Chart& chart, const std::string& path,
                                                                  std::uint32_t cell_px, bool show_symbols,
                                                                  bool fill_cells, bool use_font);

// Renders a loaded chart with overlays; the PNG and the statistics.
Result<RenderReport, std::string> render_report(const Chart& chart, const std::string& path, std::uint32_t cell_px,
                                                bool show_symbols, bool fill_cells, bool use_font,
                                                const std::vector<ReportOverlay>& overlays);

}  // namespace velmorin
