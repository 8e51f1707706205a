#pragma once
// Test support of the image recogniser: synthetic chart pictures with known
// lattices, and encoders for every supported format (to make files, and
// corrupt ones, on the fly). Shared by the tests, the benchmark and the fuzz
// target's seed writer.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/image/base/deadline.h"
#include "engine/image/cells/cells.h"
#include "engine/import/image_recogniser.h"
#include "engine/import/import_deadline.h"

namespace velmorin::image::test_support {

// Deadlines of the recogniser's steps in tests: none at all, the default
// options' own, and a minute from now.
inline Deadline no_hurry() { return bounded_deadline(std::nullopt); }
inline Deadline later() { return bounded_deadline(default_image_import_options()); }
inline Deadline soon() { return bounded_deadline(deadline_after(std::chrono::seconds(60))); }

// The lattice of cols x rows square cells of `pitch` from (x0, y0).
inline CellLattice square_cell_lattice(float x0, float y0, float pitch, std::uint32_t cols, std::uint32_t rows) {
  return {x0, y0, x0 + pitch * static_cast<float>(cols), y0 + pitch * static_cast<float>(rows), pitch, pitch,
          cols, rows};
}

using Colour = std::array<std::uint8_t, 3>;

// A ruled chart: lattice lines at left + i·pitch_x (i = 0..cols) and
// top + j·pitch_y (j = 0..rows), every `bold_every`-th line bold.
struct ChartSpec {
  std::uint32_t width = 400;
  std::uint32_t height = 300;
  float left = 40;
  float top = 30;
  float pitch_x = 12;
  float pitch_y = 12;
  std::uint32_t cols = 25;
  std::uint32_t rows = 20;
  float line_width = 1;
  std::uint32_t bold_every = 0;  // 0: no bold lines
  float bold_width = 3;
  bool light_on_dark = false;  // light lines and marks on a dark ground
  float rotation_degrees = 0;  // turned about the picture's centre
  bool symbols = false;        // a small mark in about a third of the cells
  bool mark_every_cell = false;  // with symbols: a mark in every cell
  float mark_size = 0.3f;      // side of a mark as a share of the cell
  bool thin_lines = true;      // false: only the bold lines are drawn
  Colour paper = {250, 250, 250};
  Colour line = {30, 30, 30};
  Colour bold = {30, 30, 30};
  Colour mark = {30, 30, 30};
  std::vector<Colour> fills;   // cells filled with these colours, chosen at random
  std::uint32_t bare_edge = 0;  // rows and columns at every edge left bare (paper, no mark)
  std::uint32_t seed = 1;
};

// The chart drawn as 8-bit RGB.
DecodedImage draw_chart(const ChartSpec& spec);
// The picture enlarged `scale` times, each pixel repeated (as a scan at that
// multiple of the drawing's resolution gives it); 8-bit RGB in.
DecodedImage enlarged(const DecodedImage& picture, std::uint32_t scale);

// A ruled colour chart of 25 × 20 cells of 14 px with its corner at (40, 30)
// on a 420 × 330 picture: about half the cells cloth, the others filled with
// the exact colours of six DMC threads (kColourChartThreads).
ChartSpec colour_chart_spec();
inline const std::vector<std::string> kColourChartThreads = {"DMC 310", "DMC 666", "DMC 700",
                                                             "DMC 797", "DMC 973", "DMC 996"};

// The picture seen from a slant: its corners moved by the given offsets
// (top-left, top-right, bottom-right, bottom-left, in px) with the picture
// between them warped to match, the area outside filled with `ground`.
DecodedImage seen_in_perspective(const DecodedImage& picture, const std::array<std::array<float, 2>, 4>& moves,
                                 Colour ground);

// A picture whose every pixel is given by colour(x, y).
template <class Colouring>
DecodedImage picture_of(std::uint32_t width, std::uint32_t height, Colouring colour) {
  DecodedImage image;
  image.width = width;
  image.height = height;
  image.layout = PixelLayout::Rgb8;
  image.pixels.reserve(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const Colour c = colour(x, y);
      image.pixels.insert(image.pixels.end(), c.begin(), c.end());
    }
  }
  return image;
}

// A plain picture of one colour.
DecodedImage plain_image(std::uint32_t width, std::uint32_t height, PixelLayout layout, std::uint8_t value);

// A chart of printed symbols: cols × rows cells of `pitch` px from (left,
// top), ruled with 1-px lines, each cell holding symbol cells[r·cols + c]
// (an index into `symbols`, or -1 for an empty cell) drawn with DejaVu Sans
// (package fonts-dejavu-core) at `glyph_size` × pitch px, in that symbol's ink
// over its fill (the paper when no fills are given).
struct SymbolChartSpec {
  std::uint32_t cols = 20;
  std::uint32_t rows = 20;
  std::uint32_t pitch = 20;
  std::uint32_t left = 10;
  std::uint32_t top = 10;
  float glyph_size = 0.7f;
  std::vector<char32_t> symbols;
  std::vector<Colour> inks;   // one per symbol; black when absent
  std::vector<Colour> fills;  // one per symbol; the paper when absent
  std::vector<int> cells;
  Colour paper = {255, 255, 255};
  Colour line = {120, 120, 120};
  bool rules = true;
  std::uint32_t bold_every = 0;  // every bold_every-th rule bold (0: none)
  std::uint32_t bold_width = 2;  // px, centred on the rule
  Colour bold = {64, 64, 64};
  std::uint32_t extra_height = 0;  // paper added below the chart
};

DecodedImage draw_symbol_chart(const SymbolChartSpec& spec);

// Symbol indices 0 .. symbols - 1 for `cells` cells, chosen by a fixed
// pseudo-random sequence from `seed`; with `empty_cells` some cells are -1.
std::vector<int> random_symbol_layout(std::uint32_t cells, int symbols, std::uint32_t seed, bool empty_cells);

// The lattice the symbol chart was drawn on.
CellLattice symbol_chart_lattice(const SymbolChartSpec& spec);

std::string encode_png(const DecodedImage& image);
std::string encode_jpeg(const DecodedImage& image, int quality);
std::string encode_webp(const DecodedImage& image);
std::string encode_gif(const DecodedImage& image);  // grey levels only
std::string encode_tiff(const DecodedImage& image);
std::string encode_bmp(const DecodedImage& image);  // 24-bit, bottom-up

// A PNG of only a signature, a header chunk claiming width × height (8-bit
// RGBA, or grey) and a broken data chunk: its size reads, its pixels never
// decode.
std::string png_header_only(std::uint32_t width, std::uint32_t height, bool grey = false);

}  // namespace velmorin::image::test_support
