#pragma once
// The chart raster renderer: draws one chart into an 8-bit RGB raster, one
// square of cell_px × cell_px pixels per cell plus one-pixel grid lines. It
// keeps no state, touches no files and starts no threads; a symbol font, if
// any, arrives as bytes inside the options.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/chart.h"
#include "engine/core/colour.h"
#include "engine/core/result.h"

namespace velmorin {

// Outline of a box given in cells: x, y is the top-left cell, w and h count
// cells.
struct GridBoxOverlay {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  Rgb color;
};

// Outline of a box given in pixels; the label is carried, not drawn.
struct LegendBoxOverlay {
  std::string label;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  Rgb color;
};

// A red wash over a pixel rectangle: rows repeated between chart pages.
struct PageBreakOverlapOverlay {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};

// A colour wash over each listed cell (x, y).
struct HighlightCellsOverlay {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cells;
  Rgb color;
};

using RenderOverlay =
    std::variant<GridBoxOverlay, LegendBoxOverlay, PageBreakOverlapOverlay, HighlightCellsOverlay>;

// What to draw and how. Built per call by the caller; the renderer only reads it.
struct RenderOptions {
  // Annotations drawn last, in list order.
  std::vector<RenderOverlay> overlays;
  // A whole TrueType/OpenType file whose glyphs draw the palette symbols.
  std::optional<std::vector<std::uint8_t>> font;
  // A general text font for charts without a usable font of their own: a
  // palette symbol that is an ordinary character (a letter, digit, sign or
  // mark; not a private-use code of some symbol font) is drawn with its glyph
  // here, so that the chart shows the symbol its legend lists.
  std::shared_ptr<const std::vector<std::uint8_t>> default_font;
  // Edge of a cell in pixels; 0 counts as 1, above 200 counts as 200.
  std::uint32_t cell_px = 20;
  // A major grid line every this many cells from the top-left; 0 means none.
  std::uint32_t major_every = 10;
  // Back stitch thickness in pixels; 0 counts as 1.
  std::uint32_t backstitch_px = 2;
  bool show_symbols = true;
  bool show_progress = true;
  bool fill_cells = true;
  Rgb minor_grid_rgb{200, 200, 200};
  Rgb major_grid_rgb{80, 80, 80};
  Rgb background_rgb{255, 255, 255};
};

// An sRGB raster: rows top to bottom, pixels left to right, bytes R, G, B.
struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// What one render drew, skipped or substituted.
struct RenderStats {
  // Palette indices used by a stitch, ornament or back stitch but absent
  // from the palette: each once, in the order first met.
  std::vector<std::uint32_t> missing_palindexes;
  std::uint32_t full_drawn = 0;
  std::uint32_t full_skipped = 0;
  std::uint32_t part_skipped = 0;
  // Full stitches whose symbol came from a font glyph (the chart's font, or
  // the default font), and those drawn with a built-in shape.
  std::uint32_t symbols_from_font = 0;
  std::uint32_t symbols_fallback = 0;
};

struct RenderedChart {
  RgbImage image;
  RenderStats stats;
};

// A render failure. The renderer itself only fails with too_large; the other
// kinds serve callers that encode or write the raster.
class RenderError {
 public:
  enum class Kind { Image, Io, TooLarge };

  static RenderError image(std::string detail) { return RenderError(Kind::Image, std::move(detail), 0); }
  static RenderError io(std::string detail) { return RenderError(Kind::Io, std::move(detail), 0); }
  static RenderError too_large(std::uint64_t pixels) { return RenderError(Kind::TooLarge, {}, pixels); }

  Kind kind() const { return m_kind; }
  // The requested pixel count of a too_large error.
  std::uint64_t pixels() const { return m_pixels; }
  // "encode_failed", "io_error" or "too_large".
  std::string_view kind_token() const;
  // The error's own text, without the kind token.
  std::string message() const;

 private:
  RenderError(Kind kind, std::string detail, std::uint64_t pixels)
      : m_kind(kind), m_detail(std::move(detail)), m_pixels(pixels) {}

  Kind m_kind;
  std::string m_detail;
  std::uint64_t m_pixels;
};

// Largest canvas side, and the pixel count a canvas must stay below.
inline constexpr std::uint32_t kMaxRenderSide = 20000;
inline constexpr std::uint64_t kRenderPixelBudget = 400000001;

// Draws the chart into a fresh raster of (cols × cell + 1) × (rows × cell + 1)
// pixels (a declared size of 0 counts as 1) and returns it with the drawing
// statistics. A canvas over the budget fails with too_large before anything
// is allocated; one the memory cannot hold fails with too_large too. Neither
// argument is modified.
Result<RenderedChart, RenderError> render_chart(const Chart& chart, const RenderOptions& options);

// As render_chart, returning only the raster.
Result<RgbImage, RenderError> render_chart_to_buffer(const Chart& chart, const RenderOptions& options);

}  // namespace velmorin
