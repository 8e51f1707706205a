/*
 * Turns charts into PNG bytes in three stages: load a Chart, render it to an RGB raster, encode
 * the raster. The entry points that load by path pass the chart on to render_preview_png or
 * render_report, which both take their settings from preview_options and finish in encode. The
 * path travels along after loading because the sidecar font is looked up beside the chart. A stage
 * that fails ends the call with its error text, while an unreadable font does not. The default
 * symbol font is the one thing kept here between calls.
 */
#include "engine/api/preview.h"

#include <algorithm>

#include "engine/api/chart_summary.h"
#include "engine/api/file_access.h"
#include "engine/api/loader.h"
#include "engine/api/png_encode.h"
#include "engine/core/errors.h"
#include "engine/platform/font_paths.h"

namespace velmorin {

namespace {

// Largest sidecar font read; a font program is far smaller.
constexpr std::uint64_t kSidecarFontCap = kInputByteCap;

// The plain preview and the report share these settings, so both draw alike; overlays stay unset
// here and render_report adds them.
RenderOptions preview_options(const std::string& path, std::uint32_t cell_px, bool show_symbols, bool fill_cells,
                              bool use_font) {
  RenderOptions options;
  // A cell size of 0 becomes 1, so the renderer is not handed an empty cell; 12 stays 12.
  options.cell_px = cell_px == 0 ? 1 : cell_px;
  options.major_every = 10;
  options.backstitch_px = 2;
  options.show_symbols = show_symbols;
  options.show_progress = true;
  options.fill_cells = fill_cells;
  options.minor_grid_rgb = Rgb{200, 200, 200};
  options.major_grid_rgb = Rgb{80, 80, 80};
  options.background_rgb = Rgb{255, 255, 255};
  // The sidecar is read again for each render, so a replaced font file shows at the next call. The
  // default font is read once and then comes from memory.
  options.font = read_sidecar_font(path, use_font);
  options.default_font = default_symbol_font();
  return options;
}

// Puts the kind, the stage and the message on one line: kind K, context "rendering" and message M
// give "[K] rendering: M".
std::string render_error_text(std::string_view context, const RenderError& error) {
  std::string out = "[";
  out += error.kind_token();
  out += "] ";
  out += context;
  out += ": ";
  out += error.message();
  return out;
}

Result<std::vector<std::uint8_t>, std::string> encode(const RgbImage& image) {
  auto png = encode_png_rgb8(image.pixels.data(), image.width, image.height);
  if (!png) return fail(kind_message(ErrorKind::EncodeFailed, "encoding PNG: " + png.error()));
  // Moves the bytes out of the local result; returning *png without the move would copy the whole
  // picture.
  return std::move(*png);
}

}  // namespace

// The suffix follows the full file name, extension included: "a.oxs" looks for "a.oxs.font.ttf". A
// font not asked for and one that can't be read give the same empty answer, so the caller cannot
// tell them apart.
std::optional<std::vector<std::uint8_t>> read_sidecar_font(const std::string& path, bool use_font) {
  if (!use_font) return std::nullopt;
  auto bytes = read_whole_file(path + ".font.ttf", kSidecarFontCap);
  if (!bytes) return std::nullopt;
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

std::shared_ptr<const std::vector<std::uint8_t>> default_symbol_font() {
  // A function-local static is initialised once, even when several threads arrive together. A null
  // result is kept as well: a font file that appears later is not picked up until the process
  // restarts.
  static const std::shared_ptr<const std::vector<std::uint8_t>> font =
      []() -> std::shared_ptr<const std::vector<std::uint8_t>> {
    auto bytes = read_whole_file(platform::default_symbol_font_path(), kSidecarFontCap);
    // An empty file counts as unreadable, so a non-null pointer holds at least one byte.
    if (!bytes || bytes->empty()) return nullptr;
    return std::make_shared<const std::vector<std::uint8_t>>(bytes->begin(), bytes->end());
  }();
  return font;
}

std::vector<RenderOverlay> convert_overlays(const std::vector<ReportOverlay>& overlays) {
  std::vector<RenderOverlay> out;
  for (const ReportOverlay& o : overlays) {
    const Rgb color{o.r, o.g, o.b};
    if (o.kind == "grid_box") {
      out.emplace_back(GridBoxOverlay{o.x, o.y, o.w, o.h, color});
    } else if (o.kind == "legend_box") {
      out.emplace_back(LegendBoxOverlay{o.label, o.x, o.y, o.w, o.h, color});
    } else if (o.kind == "highlight_cells") {
      HighlightCellsOverlay h;
      // Cells 1, 2, 3, 4, 5 give (1, 2) and (3, 4), and the 5 is dropped. The test is written as i
      // + 1 < size because size - 1 would wrap round to a huge value on an empty list.
      for (std::size_t i = 0; i + 1 < o.cells.size(); i += 2) h.cells.emplace_back(o.cells[i], o.cells[i + 1]);
      h.color = color;
      out.emplace_back(std::move(h));
    } else if (o.kind == "page_break_overlap") {
      // This kind takes no colour, so the caller's r, g and b have no effect on it.
      out.emplace_back(PageBreakOverlapOverlay{o.x, o.y, o.w, o.h});
    }
  }
  return out;
}

// Edits the chart in place, so the caller must own it alone. Only the four stitch lists shrink,
// and the stitches that stay keep their order; an optional list that is absent stays absent.
void keep_only_palindex(Chart& chart, std::uint32_t p) {
  auto& full = chart.fullstitches.stitch;
  full.erase(std::remove_if(full.begin(), full.end(), [p](const FullStitch& s) { return s.palindex != p; }),
             full.end());
  if (chart.partstitches) {
    auto& part = chart.partstitches->partstitch;
    part.erase(std::remove_if(part.begin(), part.end(),
                              [p](const PartStitch& s) {
                                // A part stitch may carry two colours and stays whole when either
                                // matches: palindex1 3 with palindex2 5 is kept for p = 3 and for
                                // p = 5, and dropped for p = 4.
                                return s.palindex1 != p && !(s.palindex2 && *s.palindex2 == p);
                              }),
               part.end());
  }
  if (chart.backstitches) {
    auto& back = chart.backstitches->backstitch;
    back.erase(std::remove_if(back.begin(), back.end(), [p](const Backstitch& b) { return b.palindex != p; }),
               back.end());
  }
  if (chart.ornaments_inc_knots_and_beads) {
    auto& orn = chart.ornaments_inc_knots_and_beads->object;
    orn.erase(std::remove_if(orn.begin(), orn.end(), [p](const Ornament& o) { return o.palindex != p; }),
              orn.end());
  }
}

Result<std::vector<std::uint8_t>, std::string> render_preview_png(const Chart& chart, const std::string& path,
                                                                  std::uint32_t cell_px, bool show_symbols,
                                                                  bool fill_cells, bool use_font) {
  const RenderOptions options = preview_options(path, cell_px, show_symbols, fill_cells, use_font);
  auto image = render_chart_to_buffer(chart, options);
  if (!image) return fail(render_error_text("rendering", image.error()));
  return encode(*image);
}

Result<RenderReport, std::string> render_report(const Chart& chart, const std::string& path, std::uint32_t cell_px,
                                                bool show_symbols, bool fill_cells, bool use_font,
                                                const std::vector<ReportOverlay>& overlays) {
  RenderOptions options = preview_options(path, cell_px, show_symbols, fill_cells, use_font);
  options.overlays = convert_overlays(overlays);
  auto rendered = render_chart(chart, options);
  if (!rendered) return fail(render_error_text("rendering report", rendered.error()));
  // Encoding comes before the report is filled, so a failure returns its message and no
  // half-filled report.
  auto png = encode(rendered->image);
  if (!png) return fail(std::move(png).error());
  RenderReport report;
  report.png = std::move(*png);
  // Refers into rendered, which must stay alive until the last field is copied.
  const RenderStats& stats = rendered->stats;
  report.full_drawn = stats.full_drawn;
  report.full_skipped = stats.full_skipped;
  report.part_skipped = stats.part_skipped;
  report.missing_palindexes = stats.missing_palindexes;
  report.symbols_from_font = stats.symbols_from_font;
  report.symbols_fallback = stats.symbols_fallback;
  return report;
}

Result<std::vector<std::uint8_t>, std::string> render_chart_preview(const std::string& path, std::uint32_t cell_px,
                                                                    std::uint32_t overlap_rows,
                                                                    const std::string& brand, bool show_symbols,
                                                                    bool fill_cells, bool use_font) {
  // The result holds a handle to a shared chart, hence the double dereference below. Others may be
  // using the same chart, so this path must only read it.
  auto chart = load_shared_chart({.path = path, .overlap_rows = overlap_rows, .brand = brand});
  if (!chart) return fail(std::move(chart).error());
  return render_preview_png(**chart, path, cell_px, show_symbols, fill_cells, use_font);
}

Result<std::vector<std::uint8_t>, std::string> render_chart_preview_filtered(
    const std::string& path, std::uint32_t palindex, std::uint32_t cell_px, std::uint32_t overlap_rows,
    const std::string& brand, bool show_symbols, bool fill_cells, bool use_font) {
  // Uses load_chart rather than load_shared_chart because the filter below erases stitches; on a
  // shared chart those would vanish for its other users too.
  auto chart = load_chart({.path = path, .overlap_rows = overlap_rows, .brand = brand});
  if (!chart) return fail(std::move(chart).error());
  keep_only_palindex(*chart, palindex);
  return render_preview_png(*chart, path, cell_px, show_symbols, fill_cells, use_font);
}

Result<std::vector<std::uint8_t>, std::string> render_chart_preview_with_user_grid(
    const std::string& path, const std::vector<std::pair<float, float>>& corners, std::uint32_t cols,
    std::uint32_t rows, std::uint32_t page, const std::string& brand, std::uint32_t cell_px,
    bool lab_user_grid_cells, bool show_symbols, bool fill_cells, bool use_font) {
  // The count is checked first because user_grid_from_corners returns a plain UserGrid and has no
  // way to report a wrong number of corners.
  if (auto four = check_four_corners(corners.size()); !four) return fail(std::move(four).error());
  const UserGrid grid = user_grid_from_corners(corners, cols, rows);
  auto chart = load_chart(
      {.path = path, .brand = brand, .user_grid = grid, .page = page, .lab_user_grid_cells = lab_user_grid_cells});
  if (!chart) return fail(std::move(chart).error());
  return render_preview_png(*chart, path, cell_px, show_symbols, fill_cells, use_font);
}

Result<RenderReport, std::string> render_chart_report(const std::string& path, std::uint32_t cell_px,
                                                      std::uint32_t overlap_rows, const std::string& brand,
                                                      bool show_symbols, bool fill_cells, bool use_font,
                                                      const std::vector<ReportOverlay>& overlays) {
  // Overlays and statistics live outside the chart, so the shared copy serves here as it does for
  // the plain preview.
  auto chart = load_shared_chart({.path = path, .overlap_rows = overlap_rows, .brand = brand});
  if (!chart) return fail(std::move(chart).error());
  return render_report(**chart, path, cell_px, show_symbols, fill_cells, use_font, overlays);
}

}  // namespace velmorin
