/*
 * Encodes a packed 8-bit RGB raster as a PNG held in memory, using libpng's write callbacks. The
 * public function owns the libpng structs and the output buffer, while an inner function makes the
 * encoding calls. A libpng error there jumps back to that inner function and becomes a false
 * return, so the structs are still destroyed.
 */
#include "engine/pdf/raster/rgb_png.h"

#include <csetjmp>

#include <png.h>

namespace velmorin::pdf {

namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

void flush_nothing(png_structp) {}

// libpng needs an error handler that does not return; this jump lands at the setjmp in write_png.
[[noreturn]] void png_failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void png_quiet(png_structp, png_const_charp) {}

// Everything that touches libpng, with no object of its own to destroy, so
// its error exit may jump back to here.
bool write_png(png_structp png, png_infop info, const RgbRaster& raster, std::vector<std::uint8_t>& out) {
  // Armed before the first encoding call, since png_failed has nowhere to jump until then.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &out, append_bytes, flush_nothing);
  png_set_IHDR(png, info, raster.width, raster.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  const std::size_t stride = std::size_t{raster.width} * 3;
  for (std::uint32_t y = 0; y < raster.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(raster.pixels.data() + y * stride));
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_rgb_png(const RgbRaster& raster) {
  // The exact size keeps each row pointer inside the pixels: 4 x 2 needs 24 bytes.
  if (raster.width == 0 || raster.height == 0 ||
      raster.pixels.size() != std::size_t{raster.width} * raster.height * 3) {
    return std::nullopt;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_quiet);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  std::vector<std::uint8_t> out;
  const bool ok = info && write_png(png, info, raster, out);
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace velmorin::pdf
