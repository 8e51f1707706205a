#pragma once
// PNG encoding of 8-bit RGB rasters for chart previews.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/result.h"

namespace velmorin {

// Encodes width x height pixels of tightly packed RGB bytes (rows top to
// bottom) as a PNG file: colour type RGB, 8 bits per channel, no alpha,
// default compression and filtering. Fails with the encoder's message.
Result<std::vector<std::uint8_t>, std::string> encode_png_rgb8(const std::uint8_t* rgb,
                                                               std::uint32_t width,
                                                               std::uint32_t height);

}  // namespace velmorin
