#pragma once
// Chart drawing on a sized RGB canvas, and the pixel primitives it uses.

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/core/chart.h"
#include "engine/render/render.h"

namespace velmorin::detail {

// A view of an RGB raster: width × height pixels, 3 bytes each, no padding.
// Every primitive skips pixels outside it.
struct Canvas {
  std::uint8_t* data = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool contains(std::int64_t x, std::int64_t y) const {
    return x >= 0 && y >= 0 && x < width && y < height;
  }
  std::uint8_t* at(std::int64_t x, std::int64_t y) const {
    return data + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  }
  void put(std::int64_t x, std::int64_t y, Rgb c) const {
    if (!contains(x, y)) return;
    std::uint8_t* p = at(x, y);
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
};

struct CanvasSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The canvas of a chart: one cell square per cell plus the closing grid line
// on the right and at the bottom, or too_large when it is over the budget.
Result<CanvasSize, RenderError> canvas_size(const Chart& chart, const RenderOptions& options);

// A palette colour text: Unicode white space trimmed, leading "#"s dropped, then
// exactly six hexadecimal digits; anything else is no colour.
std::optional<Rgb> parse_palette_color(std::string_view text);

// A colour that stands out on the base: dark bases are lightened, light ones
// darkened.
Rgb contrast_color(Rgb base);

// The one-pixel Bresenham line, both ends included. The line is clipped to the
// canvas before it is walked, so a line with far-away ends costs no more than
// one across the canvas and paints the same pixels inside it.
void draw_line(const Canvas& canvas, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
               Rgb color);

// A line of the given thickness: parallel one-pixel lines offset along the
// normal (an even thickness gets one extra line on the positive side).
void draw_thick_line(const Canvas& canvas, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                     std::uint32_t thickness, Rgb color);

// A filled triangle, edges and vertices included, in either winding.
void fill_triangle(const Canvas& canvas, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                   std::int32_t x2, std::int32_t y2, Rgb color);

// Paints the chart onto a canvas sized by render_chart and fills the stats.
void draw_chart(const Chart& chart, const RenderOptions& options, const Canvas& canvas, RenderStats& stats);

}  // namespace velmorin::detail
