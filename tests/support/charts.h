#pragma once
// Chart builders of the tests and benchmarks: palette threads, a blank chart
// with cloth and two threads, a bare chart of a size only, and full stitches.

#include <cstdint>
#include <string>

#include "engine/core/chart.h"

namespace velmorin::test_support {

// A palette thread: index 0 is the cloth ("cloth", no symbol); every other is
// "DMC <300 + index>" named "thread <index>" with the symbol 'A' + index.
inline PaletteItem thread(std::uint32_t index, const std::string& color) {
  PaletteItem item;
  item.index = index;
  item.number = index == 0 ? "cloth" : "DMC " + std::to_string(300 + index);
  item.name = "thread " + std::to_string(index);
  item.color = color;
  item.symbol = index == 0 ? "" : std::string(1, static_cast<char>('A' + index));
  return item;
}

// A w x h chart with cloth and two threads and no stitches.
inline Chart blank_chart(std::uint32_t w, std::uint32_t h) {
  Chart c;
  c.properties.software = "velmorin-core";
  c.properties.chartwidth = w;
  c.properties.chartheight = h;
  c.properties.charttitle = "Test rose";
  c.properties.author = "A. Stitcher";
  c.palette.palette_item = {thread(0, "FFFFFF"), thread(1, "FF0000"), thread(2, "0000FF")};
  c.properties.palettecount = 3;
  return c;
}

// A palette thread as a bare chart has it: "DMC <300 + index>" with the
// given colour and symbol, and no name.
inline PaletteItem plain_thread(std::uint32_t index, const std::string& color, const std::string& symbol = "") {
  PaletteItem item;
  item.index = index;
  item.number = "DMC " + std::to_string(300 + index);
  item.color = color;
  item.symbol = symbol;
  return item;
}

// A cols x rows chart with nothing else: no palette, no title, no stitches.
inline Chart bare_chart(std::uint32_t cols, std::uint32_t rows) {
  Chart chart;
  chart.properties.chartwidth = cols;
  chart.properties.chartheight = rows;
  return chart;
}

// A full stitch of the palette item `palindex` at (x, y).
inline FullStitch full(std::uint32_t x, std::uint32_t y, std::uint32_t palindex, bool marked = false) {
  FullStitch s;
  s.x = x;
  s.y = y;
  s.palindex = palindex;
  s.marked = marked;
  return s;
}

}  // namespace velmorin::test_support
