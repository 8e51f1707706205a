#pragma once
// Image XObjects stored as plain samples: Flate-compressed or raw bytes,
// with a PNG or TIFF predictor, in a grey, RGB, CMYK, Lab or Indexed colour
// space at 1 to 16 bits per component, their Decode arrays applied, turned
// into an 8-bit RGB raster.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include <string_view>

#include "engine/pdf/objects/pdf_objects.h"
#include "engine/pdf/raster/raster_records.h"

namespace velmorin::pdf {

// Pixels any decoded picture may hold.
inline constexpr std::uint64_t kRasterPixelCap = 72'000'000;

// The picture of an image stream of `width` x `height` pixels; nothing when
// it is over the pixel cap, its inflated data passes `byte_limit`, its colour
// space or depth is not supported, or its data is too short.
std::optional<RgbRaster> decode_image_samples(const PdfObject& stream, std::uint32_t width, std::uint32_t height,
                                              std::uint64_t byte_limit);

// The number of components of a colour space value, or nothing when the
// space is not supported (Indexed, Separation, DeviceN, Pattern, ...).
std::optional<std::uint32_t> colour_space_components(const PdfObject& colour_space);

// Whether the image's Decode array maps its first component from high to low.
bool decode_array_inverted(const PdfObject& image);

// CMYK to RGB: each channel (1 - C/255) * 255 * (1 - K/255), rounded.
std::array<std::uint8_t, 3> cmyk_to_rgb(std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k);

// True when the stream's Filter, as stored, is that name or an array that
// holds it.
bool filter_contains(const PdfObject& stream, std::string_view filter);

// The predictor parameters: a dictionary, or the first dictionary of an
// array, references followed (at most four).
std::optional<PdfObject> parms_dictionary(const PdfObject& object);

// Inflates zlib data (with its header) whose output may not pass `limit`
// bytes; nothing on an error or when it would. Truncated data gives what
// inflated before its end. `expected` sizes the first buffer.
std::optional<std::vector<std::uint8_t>> inflate_limited(std::span<const std::uint8_t> data, std::uint64_t limit,
                                                         std::uint64_t expected = 0);

// The (32-bit float) rounding the raster decoders use: halves away from
// zero, clamped to 0..255.
std::uint8_t round_to_byte(float value);

}  // namespace velmorin::pdf
