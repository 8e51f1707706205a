#pragma once
// How far the thread stash covers one chart: the API function that loads the
// chart through the chart loader and matches its palette against the stash.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/stores/thread_stash.h"

namespace velmorin {

// Loads the chart as the palette listing does (same parse cache entry; the
// brand serves only the loader) and returns one row per palette entry, in
// palette order. The loader's error comes back unchanged, before the stash is
// read; then the stash's own errors.
Result<std::vector<PaletteInventoryStatus>, std::string> inventory_match_palette(const std::string& path,
                                                                               std::uint32_t overlap_rows,
                                                                               const std::string& brand);

}  // namespace velmorin
