// WebP through libwebp's one-shot decoder, straight into the caller's buffer.
// libwebp returns status codes; nothing jumps.

#include <webp/decode.h>

#include "engine/image/decode/codecs.h"

namespace velmorin::image::detail {

namespace {

// Having no default case lets a compiler warn when the enumeration gains a status; the return
// after the switch covers values outside it.
const char* webp_status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OK: return "ok";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
  }
  return "unknown error";
}

class WebpCodec final : public ImageCodec {
 public:
  explicit WebpCodec(std::string_view bytes) : m_bytes(bytes) {}

  Result<ImageHeader, ImageImportError> read_header() override {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data(), m_bytes.size(), &features);
    // The features are read only after this test, so a failed call's contents are not used.
    if (status != VP8_STATUS_OK) {
      return fail(ImageImportError::decode(std::string("WebP: ") + webp_status_text(status)));
    }
    // The one-shot decoders used below yield a single still picture, so an animation is turned
    // away before any pixels are allocated.
    if (features.has_animation) return fail(ImageImportError::decode("WebP: animated pictures are not supported"));
    // libwebp reports the sizes as signed integers. They are tested before the casts, which would
    // turn -1 into 4294967295.
    if (features.width <= 0 || features.height <= 0) return fail(ImageImportError::decode("WebP: empty picture"));
    return ImageHeader{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height),
                       features.has_alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8};
  }

  Result<void, ImageImportError> decode_into(const ImageHeader& header, std::uint8_t* out) override {
    // The layout chosen by read_header sets the row length: 1000 pixels of Rgba8 take 4000 bytes,
    // and 600 such rows make a buffer of 2,400,000.
    const std::size_t bpp = bytes_per_pixel(header.layout);
    const std::size_t stride = static_cast<std::size_t>(header.width) * bpp;
    const std::size_t size = stride * header.height;
    // libwebp takes the row length as an int, so the range must be checked before the narrowing
    // cast.
    if (stride > static_cast<std::size_t>(INT32_MAX)) return fail(ImageImportError::decode("WebP: row too long"));
    const int row = static_cast<int>(stride);
    // The function must match the header's layout, because the row length and buffer size were
    // computed for that number of channels. Both calls return null on failure and give no status,
    // which is why the error text below is a general one.
    const std::uint8_t* done = header.layout == PixelLayout::Rgba8
                                   ? WebPDecodeRGBAInto(data(), m_bytes.size(), out, size, row)
                                   : WebPDecodeRGBInto(data(), m_bytes.size(), out, size, row);
    if (done == nullptr) return fail(ImageImportError::decode("WebP: the picture could not be decoded"));
    return {};
  }

 private:
  // libwebp wants unsigned bytes; the view still belongs to the caller, and nothing is copied.
  const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(m_bytes.data()); }
  std::string_view m_bytes;
};

}  // namespace

std::unique_ptr<ImageCodec> open_webp_codec(std::string_view bytes) { return std::make_unique<WebpCodec>(bytes); }

}  // namespace velmorin::image::detail
