#pragma once
// Conversions of a decoded image in any pixel layout to the two forms the
// grid searches work on: 8-bit grey (BT.709 luma) and 8-bit RGB. Alpha is
// dropped; 16-bit channels keep their high byte rounded; float channels are
// clamped to 0..1.

#include <cstdint>
#include <vector>

#include "engine/import/image_recogniser.h"

namespace velmorin::image {

struct GreyImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width·height values, row by row

  std::uint8_t at(std::uint32_t x, std::uint32_t y) const {
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
};

struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width·height·3 bytes, red first
};

// Luma 0.2126 R + 0.7152 G + 0.0722 B, rounded to the nearest grey.
std::uint8_t luma_bt709(std::uint8_t r, std::uint8_t g, std::uint8_t b);

GreyImage to_grey(const DecodedImage& image);
RgbImage to_rgb8(const DecodedImage& image);

// A copy of the rectangle (clipped to the image) in the image's own layout.
DecodedImage crop_image(const DecodedImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                        std::uint32_t h);

}  // namespace velmorin::image
