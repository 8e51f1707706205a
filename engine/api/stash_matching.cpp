/*
 * Loads a chart through the shared loader and hands its palette entries to the stash's matcher, so
 * a chart that fails to load never reaches the stash.
 */
#include "engine/api/stash_matching.h"

#include <optional>

#include "engine/api/loader.h"

namespace velmorin {

Result<std::vector<PaletteInventoryStatus>, std::string> inventory_match_palette(const std::string& path,
                                                                               std::uint32_t overlap_rows,
                                                                               const std::string& brand) {
  // No store lock is held while the chart loads.
  auto chart = load_shared_chart({.path = path, .overlap_rows = overlap_rows, .brand = brand});
  if (!chart) return fail(std::move(chart).error());
  // The local `chart` keeps its hold on the loaded chart until matching returns.
  return inventory_match_palette_items((*chart)->palette.palette_item);
}

}  // namespace velmorin
