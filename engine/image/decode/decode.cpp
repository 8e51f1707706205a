/*
 * Turns the bytes of a picture into a DecodedImage while holding it to limits on side, area and
 * memory. decode_image_bytes settles the format, opens the matching codec and has it read the
 * header, then tests the reported size before it allocates the pixels and lets the same codec fill
 * them. That order matters: the codec keeps state between its two calls, and the allocation relies
 * on the earlier tests to keep its size in range. A failure at any of these steps comes back as an
 * error result, without a partial image.
 */
#include "engine/image/decode/decode.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "engine/image/decode/codecs.h"

namespace velmorin::image {

namespace {

bool starts_with(std::string_view bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

// 16 bytes a pixel is the widest layout (float RGBA).
constexpr std::uint64_t kWidestPixel = 16;

// Bounds the codec's own working memory before the header is read, when the layout is still
// unknown, so the widest pixel is assumed. A limit of 1,000,000 pixels gives 16,000,000 bytes; one
// of 40,000,000 would give 640,000,000 and is cut to kDecodeMemoryCap.
std::uint64_t open_memory_cap(std::optional<std::uint64_t> max_pixels) {
  if (!max_pixels) return kDecodeMemoryCap;
  // The product would wrap here, and a limit this large exceeds the fixed cap anyway.
  if (*max_pixels > std::numeric_limits<std::uint64_t>::max() / kWidestPixel) return kDecodeMemoryCap;
  return std::min(*max_pixels * kWidestPixel, kDecodeMemoryCap);
}

std::unique_ptr<detail::ImageCodec> open_codec(ImageFormat format, std::string_view bytes, std::uint64_t memory_cap,
                                               std::optional<std::uint64_t> max_pixels) {
  switch (format) {
    case ImageFormat::Png: return detail::open_png_codec(bytes);
    case ImageFormat::Jpeg: return detail::open_jpeg_codec(bytes, memory_cap);
    case ImageFormat::Webp: return detail::open_webp_codec(bytes);
    case ImageFormat::Gif:
      // This codec takes a count of pixels, not bytes. With no limit given, the byte cap serves as
      // the count, which is enough for any picture of at least one byte a pixel that can pass the
      // later memory test.
      return detail::open_gif_codec(bytes, max_pixels.value_or(kDecodeMemoryCap));
    case ImageFormat::Bmp: return detail::open_bmp_codec(bytes);
    case ImageFormat::Tiff: return detail::open_tiff_codec(bytes, memory_cap);
    case ImageFormat::Jpeg2000: return nullptr;
  }
  return nullptr;
}

}  // namespace

std::optional<ImageFormat> guess_image_format(std::string_view bytes) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (starts_with(bytes, "\xff\xd8\xff")) return ImageFormat::Jpeg;
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return ImageFormat::Gif;
  // RIFF is a container shared with other formats, and bytes 4 to 7 hold a length, so the type at
  // byte 8 decides.
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") return ImageFormat::Webp;
  if (starts_with(bytes, "BM")) return ImageFormat::Bmp;
  // The lengths are given because these signatures contain a zero byte; without them the view
  // would end there, and MM alone would match. The two forms with a plus sign are BigTIFF.
  if (starts_with(bytes, std::string_view("II*\0", 4)) || starts_with(bytes, std::string_view("MM\0*", 4)) ||
      starts_with(bytes, std::string_view("II+\0", 4)) || starts_with(bytes, std::string_view("MM\0+", 4))) {
    return ImageFormat::Tiff;
  }
  return std::nullopt;
}

Result<DecodedImage, ImageImportError> decode_image_bytes(std::string_view bytes, std::optional<ImageFormat> format,
                                                          std::optional<std::uint64_t> max_pixels,
                                                          std::optional<std::uint32_t> max_side) {
  // A format given by the caller is used as it is, without comparison with the content.
  if (!format) format = guess_image_format(bytes);
  if (!format) return fail(ImageImportError::decode("the image format could not be determined"));

  const std::uint64_t memory_cap = open_memory_cap(max_pixels);
  auto codec = open_codec(*format, bytes, memory_cap, max_pixels);
  if (!codec) return fail(ImageImportError::decode("no decoder for the image format here"));
  auto header = codec->read_header();
  if (!header) return fail(std::move(header).error());

  // Widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits, while any two 32-bit
  // sides fit in 64.
  const std::uint64_t w = header->width;
  const std::uint64_t h = header->height;
  const std::uint64_t area = w * h;
  // Both limits are inclusive, and an absent one is not tested.
  if ((max_side && (w > *max_side || h > *max_side)) || (max_pixels && area > *max_pixels)) {
    return fail(ImageImportError::image_too_large(area));
  }

  // The decoder's own limits for the decoding itself.
  std::optional<std::uint64_t> max_dimension;
  // Reads max_pixels without a test, so it may be called only where that limit is present.
  const auto pixel_side_cap = [&] {
    return std::min<std::uint64_t>(*max_pixels, std::numeric_limits<std::uint32_t>::max());
  };
  if (max_side && max_pixels) {
    max_dimension = std::min<std::uint64_t>(*max_side, pixel_side_cap());
  } else if (max_side) {
    max_dimension = *max_side;
  } else if (max_pixels) {
    max_dimension = pixel_side_cap();
  }
  const std::uint64_t bpp = bytes_per_pixel(header->layout);
  std::uint64_t memory_limit = kDecodeMemoryCap;
  if (max_pixels && *max_pixels <= std::numeric_limits<std::uint64_t>::max() / bpp) {
    memory_limit = std::min(*max_pixels * bpp, kDecodeMemoryCap);
  }
  // After the first size test, only a picture with a zero side can fail here: 5000 by 0 under a
  // limit of 1000 pixels has area 0 and passes above, yet 5000 exceeds 1000.
  if (max_dimension && (w > *max_dimension || h > *max_dimension)) {
    return fail(ImageImportError::decode("image dimensions exceed the decoder's limits"));
  }
  if (w == 0 || h == 0) return fail(ImageImportError::decode("image has no pixels"));
  // area ≤ 2^64 / 16 here only when a cap held it; compare without overflow.
  if (area > memory_limit / bpp) {
    return fail(ImageImportError::decode("image needs more memory than the decoder's limit of " +
                                         std::to_string(memory_limit) + " bytes"));
  }

  DecodedImage image;
  image.width = header->width;
  image.height = header->height;
  image.layout = header->layout;
  // A failed allocation becomes an error result, like the other refusals.
  try {
    image.pixels.assign(static_cast<std::size_t>(area * bpp), 0);
  } catch (const std::bad_alloc&) {
    return fail(ImageImportError::decode("out of memory for the decoded image"));
  }
  if (auto decoded = codec->decode_into(*header, image.pixels.data()); !decoded) {
    return fail(std::move(decoded).error());
  }
  return image;
}

Result<DecodedImage, ImageImportError> decode_image_with_options(std::string_view bytes,
                                                                 const ImageImportOptions& options) {
  // Passing no format makes decode_image_bytes guess it.
  return decode_image_bytes(bytes, std::nullopt, options.max_pixels, options.max_side);
}

}  // namespace velmorin::image
