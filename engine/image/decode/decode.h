#pragma once
// Decoding of chart pictures (PNG, JPEG, WebP, GIF, BMP, TIFF) under size and
// memory caps. The caps are checked against the picture's header before any
// pixel is allocated; every codec failure is an error of the call.

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/import/image_recogniser.h"

namespace velmorin::image {

// The memory any one decode may use: 512 MiB.
inline constexpr std::uint64_t kDecodeMemoryCap = 536'870'912;

// The format told by the content's leading bytes, or none.
std::optional<ImageFormat> guess_image_format(std::string_view bytes);

// Decodes the bytes as `format` (guessed from the content when none; JPEG
// 2000 is not decoded here). With
// `max_side` present, a width or height above it is refused; with
// `max_pixels` present, an area above it; both as ImageTooLarge, read from the
// header. The decoded image is in the codec's layout.
Result<DecodedImage, ImageImportError> decode_image_bytes(std::string_view bytes, std::optional<ImageFormat> format,
                                                          std::optional<std::uint64_t> max_pixels,
                                                          std::optional<std::uint32_t> max_side);

// decode_image_bytes with the format guessed and the options' caps.
Result<DecodedImage, ImageImportError> decode_image_with_options(std::string_view bytes,
                                                                 const ImageImportOptions& options);

}  // namespace velmorin::image
