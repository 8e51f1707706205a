#pragma once
// The records the raster readers pass among themselves: decoded pictures,
// the images placed on the pages, the candidate pictures built from them,
// and the stitched cells of a chart joined from image tiles.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/import_report.h"
#include "engine/pdf/objects/pdf_objects.h"

namespace velmorin::pdf {

// An 8-bit sRGB picture: R, G, B per pixel, rows from the top, no padding
// (exactly width * height * 3 bytes).
struct RgbRaster {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  bool operator==(const RgbRaster&) const = default;
};

// A point or a vector in page points (y up).
struct PagePoint {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const PagePoint&) const = default;
};

// One image XObject as painted on one page. The image's unit square maps to
// origin + s*u + t*v; pixel row 0 lies along the edge origin + v .. origin +
// u + v.
struct PlacedImage {
  PdfObjectId page_id;
  PdfObjectId image_id;
  PagePoint origin;
  PagePoint u;
  PagePoint v;
  std::uint32_t width_px = 0;   // the image's Width, at least 1
  std::uint32_t height_px = 0;  // the image's Height, at least 1
  float page_width_pt = 612.0f;
  float page_height_pt = 792.0f;

  // |u x v|, the placed area in square points.
  float placed_area() const;

  bool operator==(const PlacedImage&) const = default;
};

// One candidate picture: a single image or a vertical stack of slices of one
// width, top slice first, or side-by-side stacks joined into one grid of tiles.
struct RasterCandidate {
  std::vector<std::size_t> slices;  // indices into the placed-image list
  std::string color_space;          // the first slice's colour space name; may be empty
  std::uint32_t width_px = 0;
  std::uint32_t height_px = 0;      // the slices' heights summed
  float page_width_pt = 0.0f;
  float page_height_pt = 0.0f;
  std::uint32_t bits_per_component = 8;
  float coverage = 0.0f;            // placed area of the slices over the page area
  // A grid of tiles (join_side_by_side): the pixel column at which each
  // slice starts, the slices listed column by column, each column top slice
  // first. Empty for one picture or one stack.
  std::vector<std::uint32_t> tile_x;

  bool operator==(const RasterCandidate&) const = default;
};

// One stitched cell of a chart read from image tiles.
struct TileCell {
  std::int32_t col = 0;
  std::int32_t row = 0;
  std::uint8_t rgb[3] = {0, 0, 0};

  bool operator==(const TileCell&) const = default;
};

// The stitched cells of a chart joined from image tiles, with one page
// report per tile; the caller binds the colours to its palette.
struct TiledRasterRead {
  std::vector<TileCell> cell_colours;  // by row, then column; each cell once
  std::vector<ImportPageReport> page_reports;
  std::uint64_t tiles = 0;
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
  std::uint32_t seam_cells = 0;  // cells adjacent tiles repeat
  std::uint32_t tile_rows = 0;
  std::uint32_t tile_cols = 0;
  std::uint8_t ruler_placed = 0;  // 1: placed by the tiles' printed ruler numbers
};

}  // namespace velmorin::pdf
