#pragma once
// The encoded image formats a PDF embeds, decoded under size caps that are
// checked before the codec allocates: JPEG (libjpeg-turbo), JPEG 2000
// (openjpeg) and JBIG2 (jbig2dec). A damaged image fails that image only:
// no codec error ends the process or reaches standard error.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/pdf/raster/raster_records.h"

namespace velmorin::pdf {

// Bytes any one codec may allocate for one image.
inline constexpr std::size_t kCodecAllocationCap = 512u * 1024 * 1024;

// A Decode array as (low, high) pairs, one a component, each mapping the
// component's 0..1 range; empty for none.
using DecodePairs = std::vector<std::pair<float, float>>;

// One byte-to-byte table a component for `pairs` (identity where a
// component has no pair).
std::vector<std::array<std::uint8_t, 256>> component_tables(const DecodePairs& pairs, std::size_t components);

// A JPEG as RGB. Grey and YCbCr frames are converted by the decoder;
// four-component frames (CMYK, YCCK) are read as CMYK, un-inverted when an
// Adobe marker says the data is stored inverted, and converted with the
// CMYK rule. The Decode pairs map the frame's components before conversion.
std::optional<RgbRaster> decode_jpeg(std::span<const std::uint8_t> bytes, const DecodePairs& decode);

// A JPEG 2000 codestream or JP2 file as RGB: grey, RGB, sYCC and CMYK
// samples at any precision; an alpha channel is ignored.
std::optional<RgbRaster> decode_jpx_image(std::span<const std::uint8_t> bytes);

// A JBIG2 embedded stream (with its global segments, when any) as RGB: a set
// pixel black, or white when `inverted`.
std::optional<RgbRaster> decode_jbig2(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> globals,
                                      bool inverted);

}  // namespace velmorin::pdf
