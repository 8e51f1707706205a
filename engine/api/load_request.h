#pragma once
// What one chart load asks for: the file and the import settings that the
// chart loader and the parse cache key both read.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/quad_grid.h"

namespace velmorin {

struct ChartLoadRequest {
  std::string path{};
  std::uint32_t overlap_rows = 0;    // PDF: rows repeated between chart pages (cut at 4096)
  std::string brand{};               // the thread brand the importers bind colours to
  std::optional<UserGrid> user_grid{};  // read on a user grid: a PDF page or an image; OXS ignores it
  std::uint32_t page = 0;            // PDF: the 0-based page of the user grid
  bool lab_user_grid_cells = false;  // image on a user grid: the alternative (Lab) cell reader
};

}  // namespace velmorin
