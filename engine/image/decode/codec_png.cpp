// PNG through libpng's simplified reading interface. libpng reports its own
// errors through a jump inside its own C frames (png_safe_execute), so no
// jump ever crosses a C++ frame here: a failing call returns 0 and leaves its
// message in the image record.

#include <png.h>

#include <cstring>

#include "engine/image/decode/codecs.h"

namespace velmorin::image::detail {

namespace {

class PngCodec final : public ImageCodec {
 public:
  explicit PngCodec(std::string_view bytes) : m_bytes(bytes) {
    std::memset(&m_image, 0, sizeof m_image);
    m_image.version = PNG_IMAGE_VERSION;
  }
  ~PngCodec() override { png_image_free(&m_image); }
  PngCodec(const PngCodec&) = delete;
  PngCodec& operator=(const PngCodec&) = delete;

  Result<ImageHeader, ImageImportError> read_header() override {
    if (!png_image_begin_read_from_memory(&m_image, m_bytes.data(), m_bytes.size())) return failure();
    const bool colour = (m_image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    const bool alpha = (m_image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // 8-bit, gamma-encoded output in the picture's own channel set.
    m_image.format = (colour ? PNG_FORMAT_FLAG_COLOR : 0) | (alpha ? PNG_FORMAT_FLAG_ALPHA : 0);
    const PixelLayout layout = colour ? (alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8)
                                      : (alpha ? PixelLayout::GreyAlpha8 : PixelLayout::Grey8);
    return ImageHeader{m_image.width, m_image.height, layout};
  }

  Result<void, ImageImportError> decode_into(const ImageHeader&, std::uint8_t* out) override {
    if (!png_image_finish_read(&m_image, nullptr, out, 0, nullptr)) return failure();
    return {};
  }

 private:
  Failure<ImageImportError> failure() const {
    return fail(ImageImportError::decode(std::string("PNG: ") + m_image.message));
  }

  std::string_view m_bytes;
  png_image m_image;
};

}  // namespace

std::unique_ptr<ImageCodec> open_png_codec(std::string_view bytes) { return std::make_unique<PngCodec>(bytes); }

}  // namespace velmorin::image::detail
