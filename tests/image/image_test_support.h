#pragma once
// Test support of the image recogniser: synthetic chart pictures with known
// lattices, and encoders for every supported format (to make files, and
// corrupt ones, on the fly). Shared by the tests, the benchmark and the fuzz
// target's seed writer.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/import/image_recogniser.h"

namespace velmorin::image::testing {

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
  bool light_on_dark = false;
  float rotation_degrees = 0;  // turned about the picture's centre
  bool symbols = false;        // a small dark mark in about a third of the cells
  std::uint32_t seed = 1;
};

// The chart drawn as 8-bit RGB.
DecodedImage draw_chart(const ChartSpec& spec);

// A plain picture of one colour.
DecodedImage plain_image(std::uint32_t width, std::uint32_t height, PixelLayout layout, std::uint8_t value);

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

}  // namespace velmorin::image::testing
