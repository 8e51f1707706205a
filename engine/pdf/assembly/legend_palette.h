#pragma once
// The palette entries of a user-grid chart read with a legend: one per
// legend row, the brand's own code, name and colour where the brand knows the
// row's number, else what the legend printed.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/palettes.h"
#include "engine/import/pdf_importer.h"

namespace velmorin::pdf {

struct LegendPaletteEntry {
  std::string number;  // "DMC 310", or "DMC ?" for a row without number
  std::string name;
  std::string color;   // six hexadecimal digits
  std::uint32_t code_point = kNoSymbol;
  std::uint32_t index = 0;  // 1 for the first row
  float r = 0, g = 0, b = 0;
};

// One entry per row, in row order.
std::vector<LegendPaletteEntry> legend_palette_entries(const std::vector<LegendRow>& rows,
                                                       const ThreadPalette& palette);

}  // namespace velmorin::pdf
