/*
 * Counts and finds palette entries by linear scan, with nothing cached between calls.
 */
#include "engine/core/chart.h"

namespace velmorin {

std::size_t count_thread_items(const Palette& palette) {
  std::size_t count = 0;
  for (const PaletteItem& item : palette.palette_item) {
    // Repeated indices count each time: 0, 5, 5 gives 2.
    if (item.index != 0) ++count;
  }
  return count;
}

const PaletteItem* find_palette_item(const Palette& palette, uint32_t index) {
  for (const PaletteItem& item : palette.palette_item) {
    if (item.index == index) return &item;
  }
  return nullptr;
}

// The result points into the palette's own vector, so adding or removing entries can invalidate
// it.
PaletteItem* find_palette_item(Palette& palette, uint32_t index) {
  for (PaletteItem& item : palette.palette_item) {
    if (item.index == index) return &item;
  }
  return nullptr;
}

}  // namespace velmorin
