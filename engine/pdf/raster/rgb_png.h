#pragma once
// A small PNG writer for decoded pictures handed to the image recogniser
// (libpng; fast compression, since the bytes are read back at once).

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/pdf/raster/raster_records.h"

namespace velmorin::pdf {

// The raster as an 8-bit RGB PNG, or nothing when encoding fails.
std::optional<std::vector<std::uint8_t>> encode_rgb_png(const RgbRaster& raster);

}  // namespace velmorin::pdf
