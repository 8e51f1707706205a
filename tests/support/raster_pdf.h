#pragma once
// PDFs with embedded pictures for the raster routes' tests and benchmarks:
// a builder that lays out pages painting image XObjects, and the encoders
// that make their streams (Flate samples, JPEG, JPEG 2000, JBIG2).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/pdf/raster/raster_records.h"

namespace velmorin::test_support {

// A document laid out by hand: catalog 1, page tree 2, then the objects added
// in order (numbered from 3), then each page and its content.
class RasterPdfBuilder {
 public:
  // An object and its number.
  std::uint32_t add_object(std::string body);
  // A stream object with the given dictionary entries (Length is added).
  std::uint32_t add_stream(std::string_view dict_entries, std::string_view data);
  // An image XObject: `entries` holds everything but Type, Subtype, Width,
  // Height and Length.
  std::uint32_t add_image(std::uint32_t width, std::uint32_t height, std::string_view entries, std::string_view data);

  struct Page {
    std::string content;
    std::vector<std::pair<std::string, std::uint32_t>> xobjects;  // resource name, object number
    float width = 612.0f;
    float height = 792.0f;
    std::string extra;  // further page dictionary entries
  };
  // A page painting `content` with the named image and form XObjects.
  void add_page(std::string content, std::vector<std::pair<std::string, std::uint32_t>> xobjects = {},
                float width = 612.0f, float height = 792.0f, std::string extra = "");

  std::string finish() const;

 private:
  std::vector<std::string> m_objects;
  std::vector<Page> m_pages;
};

// "q a b c d e f cm /name Do Q": the image placed at (x, y) with size w x h.
std::string paint_image(std::string_view name, float x, float y, float w, float h);

// An RGB raster whose pixel (x, y) is `pixel(x, y)`.
template <class F>
pdf::RgbRaster make_raster(std::uint32_t width, std::uint32_t height, F pixel) {
  pdf::RgbRaster r{width, height, {}};
  r.pixels.reserve(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto [red, green, blue] = pixel(x, y);
      r.pixels.push_back(red);
      r.pixels.push_back(green);
      r.pixels.push_back(blue);
    }
  }
  return r;
}

// Samples of `components` per pixel at `bpc` bits, rows padded to bytes,
// from one value per component (already within 0..2^bpc-1).
std::string pack_samples(const std::vector<std::uint32_t>& values, std::uint32_t width, std::uint32_t components,
                         std::uint32_t bpc);

// The raster's pixels as a JPEG (quality 100); CMYK when `cmyk` is given,
// written as Adobe software stores it (inverted, with an Adobe marker).
std::string encode_jpeg(const pdf::RgbRaster& raster, int quality = 100);
std::string encode_adobe_cmyk_jpeg(const std::vector<std::uint8_t>& cmyk, std::uint32_t width,
                                   std::uint32_t height);

// The raster's pixels as a lossless JPEG 2000 codestream.
std::string encode_jpx(const pdf::RgbRaster& raster);

// An embedded JBIG2 stream of one page of `width` x `height` pixels with no
// region: every pixel has the page's default value (set = black).
std::string jbig2_blank_page(std::uint32_t width, std::uint32_t height, bool default_black);

// A chart picture: `cols` x `rows` cells of `cell` pixels with one-pixel
// dark grid lines and a frame; cell (c, r) filled with `colour(c, r)`
// (white leaves it empty).
template <class F>
pdf::RgbRaster chart_picture(std::uint32_t cols, std::uint32_t rows, std::uint32_t cell, F colour) {
  const std::uint32_t w = cols * cell + 1, h = rows * cell + 1;
  return make_raster(w, h, [&](std::uint32_t x, std::uint32_t y) -> std::tuple<std::uint8_t, std::uint8_t, std::uint8_t> {
    if (x % cell == 0 || y % cell == 0) return {40, 40, 40};
    const auto [r, g, b] = colour(x / cell, y / cell);
    return {r, g, b};
  });
}

// A chart cell's thread colour, or nothing for an empty cell.
using ChartColour = std::function<std::optional<std::array<std::uint8_t, 3>>(std::uint32_t col, std::uint32_t row)>;

// One picture tile of a chart: the cells it shows (ends exclusive).
struct TileSpan {
  std::uint32_t col_start = 0, col_end = 0, row_start = 0, row_end = 0;
};

struct TiledChartLayout {
  std::uint32_t cell_px = 8;   // pixels a cell
  float cell_pt = 10.0f;       // points a cell on the page
  // Row numbers stacked on their side, read top to bottom, instead of upright.
  bool side_rows_top_down = false;
  bool column_ruler = true;
  bool row_ruler = true;
  std::uint32_t ruler_every = 1;  // print the numbers of every n-th cell
  // When not empty, tile i is drawn from tile_colours[i] instead.
  std::vector<ChartColour> tile_colours;
};

// A document with one page a tile: the tile's picture (cells with one-pixel
// grid lines and a quarter-cell margin) and its printed ruler numbers,
// columns above and rows to the left, numbered from 1 at each cell's far
// edge.
std::string tiled_chart_pdf(const ChartColour& colour, const std::vector<TileSpan>& tiles,
                            const TiledChartLayout& layout = {});

// The picture of one tile as tiled_chart_pdf draws it.
pdf::RgbRaster tile_picture(const ChartColour& colour, const TileSpan& tile, std::uint32_t cell_px);

}  // namespace velmorin::test_support
