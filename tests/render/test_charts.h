#pragma once
// Pixel helpers of the renderer's tests; their charts are the test-support
// library's bare charts (tests/support/charts.h).

#include <cstdint>
#include <ostream>
#include <string>

#include "engine/core/chart.h"
#include "engine/render/render.h"
#include "tests/support/charts.h"

namespace velmorin::test_support {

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
