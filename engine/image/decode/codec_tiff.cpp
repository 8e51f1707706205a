// TIFF through libtiff, read from memory through client callbacks. Errors
// and warnings go to handlers of this one handle (never the process-wide
// ones), which only record the first message; libtiff then returns an error
// code, so nothing jumps. Every photometric and compression libtiff knows is
// read through its RGBA interface, which yields 8-bit RGBA.

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/image/decode/codecs.h"

namespace velmorin::image::detail {

namespace {

// The handle that libtiff hands back to the callbacks below, and the user pointer of the error
// handler. The offset may lie beyond the end of the bytes, because tiff_seek does not clamp it;
// tiff_read then returns 0.
struct TiffSource {
  std::string_view bytes;
  std::uint64_t offset = 0;
  char message[256] = {};
};

tmsize_t tiff_read(thandle_t handle, void* out, tmsize_t size) {
  auto* source = static_cast<TiffSource*>(handle);
  if (size <= 0 || source->offset >= source->bytes.size()) return 0;
  // A request past the end is shortened: at offset 90 of 100 bytes, a request for 64 copies 10.
  // The test above keeps the subtraction from wrapping.
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), source->bytes.size() - source->offset);
  std::memcpy(out, source->bytes.data() + source->offset, n);
  source->offset += n;
  return static_cast<tmsize_t>(n);
}

// The source is read-only, so a write reports failure.
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return -1; }

toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<TiffSource*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = source->offset;
  if (whence == SEEK_END) base = source->bytes.size();
  // The offset is unsigned, so a sum beyond 64 bits would wrap round to a small position. It is
  // refused and the old position kept.
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  source->offset = base + offset;
  return source->offset;
}

// The bytes belong to the caller, so closing releases nothing.
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) { return static_cast<TiffSource*>(handle)->bytes.size(); }
// Returning 0 says that no mapping is available, which leaves libtiff to work through tiff_read
// and tiff_seek.
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

int tiff_on_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* source = static_cast<TiffSource*>(user);
  // An empty message means that nothing has been recorded yet. The first error is kept because
  // later ones are often mere consequences of it.
  if (source->message[0] == '\0') {
    int used = std::snprintf(source->message, sizeof source->message, "%s: ", module != nullptr ? module : "TIFF");
    if (used < 0) used = 0;
    // snprintf returns the length it wanted, not the length it wrote. A module name of 300
    // characters gives 302, and the size left in the buffer would then wrap below zero.
    if (static_cast<std::size_t>(used) < sizeof source->message) {
      std::vsnprintf(source->message + used, sizeof source->message - static_cast<std::size_t>(used), format, args);
    }
  }
  // A nonzero result stops libtiff from going on to its process-wide handler.
  return 1;
}

// Warnings leave the message alone, so a later failure is not reported with a warning's text.
int tiff_on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

class TiffCodec final : public ImageCodec {
 public:
  TiffCodec(std::string_view bytes, std::uint64_t memory_cap) : m_memory_cap(memory_cap) { m_source.bytes = bytes; }
  ~TiffCodec() override {
    // Closing calls back into tiff_close with m_source, which still exists here because members
    // are destroyed after this body. Either pointer is null when read_header stopped early or was
    // not called.
    if (m_tiff != nullptr) TIFFClose(m_tiff);
    if (m_options != nullptr) TIFFOpenOptionsFree(m_options);
  }
  // libtiff keeps the address of m_source, and a copy would also close the same handle twice.
  TiffCodec(const TiffCodec&) = delete;
  TiffCodec& operator=(const TiffCodec&) = delete;

  Result<ImageHeader, ImageImportError> read_header() override {
    m_options = TIFFOpenOptionsAlloc();
    if (m_options == nullptr) return fail(ImageImportError::decode("TIFF: out of memory"));
    // tmsize_t is signed, so the cap is clamped before the cast to keep it from turning negative.
    TIFFOpenOptionsSetMaxSingleMemAlloc(m_options, static_cast<tmsize_t>(std::min<std::uint64_t>(m_memory_cap, INT64_MAX)));
    // The handlers are set before the open call so that errors found while opening are recorded
    // too.
    TIFFOpenOptionsSetErrorHandlerExtR(m_options, tiff_on_error, &m_source);
    TIFFOpenOptionsSetWarningHandlerExtR(m_options, tiff_on_warning, &m_source);
    m_tiff = TIFFClientOpenExt("image", "rm", &m_source, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                               tiff_map, tiff_unmap, m_options);
    if (m_tiff == nullptr) return failure("the file could not be opened");
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &height)) {
      return failure("no picture size");
    }
    char reason[1024];
    // The reason comes back in this buffer and not through the error handler, hence no call to
    // failure().
    if (!TIFFRGBAImageOK(m_tiff, reason)) return fail(ImageImportError::decode(std::string("TIFF: ") + reason));
    return ImageHeader{width, height, PixelLayout::Rgba8};
  }

  // Needs the handle that read_header opened. The top-left orientation puts the first row at the
  // start of the buffer, and the final argument of 1 makes libtiff stop at the first error instead
  // of carrying on with a damaged picture.
  Result<void, ImageImportError> decode_into(const ImageHeader& header, std::uint8_t* out) override {
    // The RGBA interface writes each pixel as one 32-bit word whose bytes
    // in memory are red, green, blue, alpha.
    if (!TIFFReadRGBAImageOriented(m_tiff, header.width, header.height, reinterpret_cast<std::uint32_t*>(out),
                                   ORIENTATION_TOPLEFT, 1)) {
      return failure("the picture could not be decoded");
    }
    return {};
  }

 private:
  // Prefers the recorded libtiff message; the fallback covers calls that fail without reporting
  // one, such as a missing size tag.
  Failure<ImageImportError> failure(const char* fallback) const {
    return fail(ImageImportError::decode(std::string("TIFF: ") +
                                         (m_source.message[0] != '\0' ? m_source.message : fallback)));
  }

  TiffSource m_source;
  std::uint64_t m_memory_cap;
  TIFFOpenOptions* m_options = nullptr;
  TIFF* m_tiff = nullptr;
};

}  // namespace

std::unique_ptr<ImageCodec> open_tiff_codec(std::string_view bytes, std::uint64_t memory_cap) {
  return std::make_unique<TiffCodec>(bytes, memory_cap);
}

}  // namespace velmorin::image::detail
