#pragma once
// The per-format decoders behind decode_image_bytes. A codec reads its header
// first; only after the caller has checked the header's size against the caps
// and allocated the output does it decode the pixels into it.

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/image/decode/decode.h"

namespace velmorin::image::detail {

struct ImageHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelLayout layout = PixelLayout::Rgb8;  // the layout decode_into produces
};

class ImageCodec {
 public:
  virtual ~ImageCodec() = default;
  // Reads the header; allocates no pixel memory.
  virtual Result<ImageHeader, ImageImportError> read_header() = 0;
  // Fills `out`, which holds width·height·bytes_per_pixel bytes of the
  // header's layout. Called once, after read_header succeeded.
  virtual Result<void, ImageImportError> decode_into(const ImageHeader& header, std::uint8_t* out) = 0;
};

// Each codec reads `bytes` (which outlive it); `memory_cap` bounds what the
// codec may allocate for itself while decoding.
std::unique_ptr<ImageCodec> open_png_codec(std::string_view bytes);
std::unique_ptr<ImageCodec> open_jpeg_codec(std::string_view bytes, std::uint64_t memory_cap);
std::unique_ptr<ImageCodec> open_webp_codec(std::string_view bytes);
std::unique_ptr<ImageCodec> open_gif_codec(std::string_view bytes, std::uint64_t max_frame_pixels);
std::unique_ptr<ImageCodec> open_tiff_codec(std::string_view bytes, std::uint64_t memory_cap);
std::unique_ptr<ImageCodec> open_bmp_codec(std::string_view bytes);

}  // namespace velmorin::image::detail
