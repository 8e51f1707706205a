// Fuzzes the renderer with arbitrary font bytes: the first byte picks the
// cell size, the rest is the font. Rendering must never crash, hang or run
// out of memory, whatever the font holds.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/chart.h"
#include "engine/render/render.h"

namespace {

velmorin::Chart small_chart() {
  using velmorin::PaletteItem;
  velmorin::Chart chart;
  chart.properties.chartwidth = 4;
  chart.properties.chartheight = 3;
  // Plain letters, a private-use symbol, a space, a geometric shape, two
  // characters, the last code point and malformed text.
  const char* symbols[] = {"A", "\xEF\x81\x81", " ", "\xE2\x96\xA0", "lm", "\xF4\x8F\xBF\xBF", "\xC3", "0", "~"};
  std::uint32_t index = 1;
  for (const char* symbol : symbols) {
    PaletteItem item;
    item.index = index++;
    item.color = index % 2 ? "102030" : "F0E0D0";
    item.symbol = symbol;
    chart.palette.palette_item.push_back(item);
  }
  for (std::uint32_t y = 0; y < 3; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      chart.fullstitches.stitch.push_back({x, y, 1 + (x + 4 * y) % index, (x + y) % 3 == 0});
    }
  }
  return chart;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const velmorin::Chart chart = small_chart();
  if (size == 0) return 0;
  velmorin::RenderOptions options;
  options.cell_px = data[0];
  options.font = std::vector<std::uint8_t>(data + 1, data + size);
  options.fill_cells = (data[0] & 1) != 0;
  auto rendered = velmorin::render_chart(chart, options);
  if (!rendered.ok()) __builtin_trap();
  return 0;
}
