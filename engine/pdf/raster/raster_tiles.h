#pragma once
// The internals of the tiled readers that their tests reach: the placement
// of two-dimensional tiles by their ruler fits, the cell reading of a tile
// image, and the joins of side-by-side bands.

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/chart.h"
#include "engine/pdf/raster/raster_records.h"
#include "engine/pdf/raster/tile_rulers.h"
#include "engine/pdf/raster/tile_seams.h"

namespace velmorin::pdf {

// One tile of a two-dimensional tiling, placed by its page's rulers.
struct RulerTile {
  TileRect rect;
  RulerFit col_fit;
  RulerFit row_fit;
  PlacedImage placed;
  std::uint32_t page_object = 0;
};

// The number of bands the tiles' column (`columns`) or row ranges form.
std::uint32_t count_tile_bands(const std::vector<TileRect>& rects, bool columns);

// The (columns, rows) the two tiles share, or (0, 0).
std::pair<std::uint32_t, std::uint32_t> tile_overlap(const RulerTile& a, const RulerTile& b);

// Cells sorted by row, then column.
void sort_tile_cells(std::vector<TileCell>& cells);

// One palette colour per entry ("RRGGBB", or "#RRGGBB"); black for any
// other text.
std::vector<std::array<std::uint8_t, 3>> palette_rgb_list(const Palette& palette);

// What reading one cell of a tile found.
struct CellReading {
  std::uint32_t pixels = 0;
  std::uint32_t ink = 0;
  std::uint8_t rgb[3] = {255, 255, 255};  // the ink's per-channel median
};

// The ink channels of one cell, kept from cell to cell so that reading a
// tile allocates once.
struct CellScratch {
  std::vector<std::uint8_t> channels[3];
};

// Reads cell (c, r) of a tile from its decoded image: the middle half of the
// cell each way, paper being pixels whose smallest channel is above 234.
// Nothing when the placement is degenerate or the box spans under 2 x 2
// pixels.
std::optional<CellReading> read_tile_cell(const RulerTile& tile, const RgbRaster& image, std::uint32_t c,
                                          std::uint32_t r, CellScratch& scratch);

}  // namespace velmorin::pdf
