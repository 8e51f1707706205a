#pragma once
// PNG encoding of 8-bit RGB rasters for chart previews.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/result.h"

namespace velmorin {

// Pictures of at most this many pixels (2 MiB, about a view's size) are
// written without compression.
inline constexpr std::uint64_t kStoredPngPixels = 2u * 1024u * 1024u;

// Encodes width x height pixels of tightly packed RGB bytes (rows top to
// bottom) as a PNG file: colour type RGB, 8 bits per channel, no alpha; up
// to kStoredPngPixels pixels stored without filtering or compression, a
// larger picture deflated at a fast level. Fails with the encoder's message.
Result<std::vector<std::uint8_t>, std::string> encode_png_rgb8(const std::uint8_t* rgb,
                                                               std::uint32_t width,
                                                               std::uint32_t height);

}  // namespace velmorin
