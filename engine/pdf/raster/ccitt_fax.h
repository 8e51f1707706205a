#pragma once
// CCITT Group 3 and Group 4 fax images: the coded data wrapped in a one-strip
// TIFF held in memory and decoded by libtiff's fax codec.

#include <cstdint>
#include <optional>
#include <span>

#include "engine/pdf/raster/raster_records.h"

namespace velmorin::pdf {

// The CCITTFaxDecode parameters an image uses.
struct FaxParameters {
  std::int64_t k = 0;           // < 0: Group 4; 0: Group 3 one-dimensional; > 0: Group 3 mixed
  std::uint32_t columns = 1728;
  std::uint32_t rows = 0;       // 0: the image's Height
  bool black_is_1 = false;
  bool byte_aligned = false;    // EncodedByteAlign
};

// The fax image as an RGB raster (black and white); `inverted` applies a
// Decode array of [1 0]. Nothing when the data does not decode, or the image
// is over the pixel cap.
std::optional<RgbRaster> decode_ccitt_fax(std::span<const std::uint8_t> data, const FaxParameters& parameters,
                                          bool inverted);

}  // namespace velmorin::pdf
