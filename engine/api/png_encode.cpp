#include "engine/api/png_encode.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

namespace velmorin {

namespace {

// libpng reports failures by longjmp; everything live across the jump is plain
// data owned by this struct, so no destructor is skipped.
struct PngSink {
  std::vector<std::uint8_t>* out = nullptr;
  char message[256] = {};
  bool out_of_memory = false;
};

void on_error(png_structp png, png_const_charp msg) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  if (sink != nullptr && msg != nullptr) {
    std::strncpy(sink->message, msg, sizeof(sink->message) - 1);
  }
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  try {
    sink->out->insert(sink->out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    sink->out_of_memory = true;
  }
  // The jump is made outside the handler: leaving a catch block by longjmp
  // would skip the end of the exception's lifetime.
  if (sink->out_of_memory) png_error(png, "out of memory");
}

void on_flush(png_structp) {}

// Returns false with sink.message set on failure.
bool encode_into(PngSink& sink, const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
  if (png == nullptr) {
    std::strncpy(sink.message, "cannot create PNG writer", sizeof(sink.message) - 1);
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::strncpy(sink.message, "cannot create PNG info", sizeof(sink.message) - 1);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, on_write, on_flush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Previews are drawn for the screen and decoded at once. One of the size
  // of a view is stored without compression: copying its bytes takes a
  // third of the time deflating them does, and reading them back less than
  // inflating. A larger one is deflated at a fast level after one cheap
  // filter, which costs a few percent in size against the default's
  // adaptive filtering, at a fraction of the time both ways.
  if (static_cast<std::uint64_t>(width) * height <= kStoredPngPixels) {
    png_set_compression_level(png, 0);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  } else {
    png_set_compression_level(png, 3);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  }
  png_write_info(png, info);
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  for (std::uint32_t y = 0; y < height; ++y) {
    // libpng takes a non-const row but only reads it.
    png_write_row(png, const_cast<png_bytep>(rgb + stride * y));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// At least the size of a stored PNG of width x height RGB pixels: the
// signature, header and end chunks, and the filter byte of each row in
// stored deflate blocks, split over IDAT chunks (both at most a few bytes
// per 4 KiB; libpng writes a chunk per 8 KiB of its buffer).
std::uint64_t stored_png_bound(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t raw = static_cast<std::uint64_t>(height) * (static_cast<std::uint64_t>(width) * 3 + 1);
  const std::uint64_t deflated = raw + 6 + 5 * (raw / 4096 + 1);
  return deflated + 12 * (deflated / 4096 + 1) + 1024;
}

}  // namespace

Result<std::vector<std::uint8_t>, std::string> encode_png_rgb8(const std::uint8_t* rgb,
                                                               std::uint32_t width,
                                                               std::uint32_t height) {
  if (width == 0 || height == 0) return fail(std::string("image has no pixels"));
  if (rgb == nullptr) return fail(std::string("no pixel data"));
  std::vector<std::uint8_t> out;
  // A stored picture's bytes are known in advance: held in one block from
  // the start, they are neither copied again as the output grows nor
  // written into fresh pages at each step.
  if (static_cast<std::uint64_t>(width) * height <= kStoredPngPixels) {
    try {
      out.reserve(static_cast<std::size_t>(stored_png_bound(width, height)));
    } catch (const std::bad_alloc&) {
      return fail(std::string("out of memory"));
    }
  }
  PngSink sink;
  sink.out = &out;
  if (!encode_into(sink, rgb, width, height)) {
    return fail(std::string(sink.message[0] ? sink.message : "PNG encoder failed"));
  }
  return out;
}

}  // namespace velmorin
