#pragma once
// Small charts and pixel helpers shared by the renderer's tests.

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "engine/core/chart.h"
#include "engine/render/render.h"

namespace velmorin::test_support {

inline PaletteItem thread(std::uint32_t index, std::string color, std::string symbol = "") {
  PaletteItem item;
  item.index = index;
  item.number = "DMC " + std::to_string(300 + index);
  item.color = std::move(color);
  item.symbol = std::move(symbol);
  return item;
}

inline Chart blank_chart(std::uint32_t cols, std::uint32_t rows) {
  Chart chart;
  chart.properties.chartwidth = cols;
  chart.properties.chartheight = rows;
  return chart;
}

inline FullStitch full(std::uint32_t x, std::uint32_t y, std::uint32_t palindex, bool marked = false) {
  return FullStitch{x, y, palindex, marked};
}

// Options with nothing drawn over the cells but what a case asks for.
inline RenderOptions plain_options(std::uint32_t cell_px) {
  RenderOptions options;
  options.cell_px = cell_px;
  options.show_symbols = false;
  options.show_progress = false;
  options.fill_cells = true;
  return options;
}

inline Rgb pixel(const RgbImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * image.width + x) * 3;
  return Rgb{image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
}

inline std::string describe(Rgb c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

}  // namespace velmorin::test_support

namespace velmorin {
// Lets gtest print colours.
inline void PrintTo(const Rgb& c, std::ostream* os) { *os << test_support::describe(c); }
}  // namespace velmorin
