// JPEG through libjpeg-turbo. libjpeg reports a fatal error by calling
// error_exit, which must not return. Ours jumps back with longjmp; the jump
// target (setjmp) sits in a plain C-style function that holds no C++ object,
// and no C++ frame lies between it and libjpeg, so no destructor is ever
// skipped. The codec object owns the decompressor and destroys it whatever
// happened.

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "engine/image/decode/codecs.h"

namespace velmorin::image::detail {

namespace {

struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  // The two warnings of a file cut short: the data ran out (libjpeg then
  // reads an end marker of its own) and a block still needed bits.
  bool data_ran_out;
  bool bits_missing;
};

// Everything the C-style frames touch; plain data only.
struct JpegState {
  jpeg_decompress_struct cinfo;
  JpegErrorManager error;
  bool created;
};

[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, error->message);
  std::longjmp(error->jump, 1);
}

// Warnings (corrupt but readable data) are not printed; the picture is read
// as far as libjpeg can. A file that merely lacks its end marker is whole; one
// whose blocks run past the end of the data is cut short and is refused
// after decoding, since libjpeg fills the missing part with flat grey.
void jpeg_quiet(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* error = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  if (cinfo->err->msg_code == JWRN_JPEG_EOF) error->data_ran_out = true;
  if (cinfo->err->msg_code == JWRN_HIT_MARKER) error->bits_missing = true;
}

// Creates the decompressor and reads the header. False after a libjpeg error,
// its message in state->error.message.
bool jpeg_read_header_frame(JpegState* state, const unsigned char* data, unsigned long size, long memory_cap) {
  state->cinfo.err = jpeg_std_error(&state->error.base);
  state->error.base.error_exit = jpeg_fail;
  state->error.base.emit_message = jpeg_quiet;
  if (setjmp(state->error.jump)) return false;
  jpeg_create_decompress(&state->cinfo);
  state->created = true;
  state->cinfo.mem->max_memory_to_use = memory_cap;
  jpeg_mem_src(&state->cinfo, data, size);
  jpeg_read_header(&state->cinfo, TRUE);
  return true;
}

// Decodes every scanline into `out` (row_bytes a row) in the output colour
// space already chosen; four-channel (CMYK) output goes through `scratch`,
// one row of four bytes a pixel, and is turned into RGB.
bool jpeg_decode_frame(JpegState* state, unsigned char* out, std::size_t row_bytes, unsigned char* scratch) {
  if (setjmp(state->error.jump)) return false;
  jpeg_start_decompress(&state->cinfo);
  jpeg_decompress_struct* cinfo = &state->cinfo;
  while (cinfo->output_scanline < cinfo->output_height) {
    unsigned char* target = out + static_cast<std::size_t>(cinfo->output_scanline) * row_bytes;
    JSAMPROW row = scratch != nullptr ? scratch : target;
    // A memory source never suspends; a read of no line would loop for ever.
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) {
      std::strcpy(state->error.message, "no scanline could be read");
      return false;
    }
    if (scratch != nullptr) {
      // Adobe writes CMYK inverted; plain CMYK is taken as written.
      const bool inverted = cinfo->saw_Adobe_marker;
      for (JDIMENSION x = 0; x < cinfo->output_width; ++x) {
        unsigned c = scratch[4 * x], m = scratch[4 * x + 1], y = scratch[4 * x + 2], k = scratch[4 * x + 3];
        if (!inverted) {
          c = 255 - c;
          m = 255 - m;
          y = 255 - y;
          k = 255 - k;
        }
        target[3 * x] = static_cast<unsigned char>((c * k + 127) / 255);
        target[3 * x + 1] = static_cast<unsigned char>((m * k + 127) / 255);
        target[3 * x + 2] = static_cast<unsigned char>((y * k + 127) / 255);
      }
    }
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

class JpegCodec final : public ImageCodec {
 public:
  JpegCodec(std::string_view bytes, std::uint64_t memory_cap) : m_bytes(bytes), m_memory_cap(memory_cap) {
    std::memset(&m_state, 0, sizeof m_state);
  }
  ~JpegCodec() override {
    if (m_state.created) jpeg_destroy_decompress(&m_state.cinfo);
  }
  JpegCodec(const JpegCodec&) = delete;
  JpegCodec& operator=(const JpegCodec&) = delete;

  Result<ImageHeader, ImageImportError> read_header() override {
    const auto cap = static_cast<long>(std::min<std::uint64_t>(m_memory_cap, 0x7fffffff));
    if (!jpeg_read_header_frame(&m_state, reinterpret_cast<const unsigned char*>(m_bytes.data()),
                                static_cast<unsigned long>(m_bytes.size()), cap)) {
      return failure();
    }
    jpeg_decompress_struct& cinfo = m_state.cinfo;
    PixelLayout layout = PixelLayout::Rgb8;
    switch (cinfo.jpeg_color_space) {
      case JCS_GRAYSCALE:
        cinfo.out_color_space = JCS_GRAYSCALE;
        layout = PixelLayout::Grey8;
        break;
      case JCS_CMYK:
      case JCS_YCCK:
        cinfo.out_color_space = JCS_CMYK;
        break;
      default:
        cinfo.out_color_space = JCS_RGB;
        break;
    }
    return ImageHeader{cinfo.image_width, cinfo.image_height, layout};
  }

  Result<void, ImageImportError> decode_into(const ImageHeader& header, std::uint8_t* out) override {
    const std::size_t row_bytes = static_cast<std::size_t>(header.width) * bytes_per_pixel(header.layout);
    std::vector<unsigned char> scratch;
    if (m_state.cinfo.out_color_space == JCS_CMYK) scratch.resize(static_cast<std::size_t>(header.width) * 4);
    if (!jpeg_decode_frame(&m_state, out, row_bytes, scratch.empty() ? nullptr : scratch.data())) return failure();
    if (m_state.error.data_ran_out && m_state.error.bits_missing) {
      return fail(ImageImportError::decode("JPEG: the file is cut short (Premature end of JPEG file)"));
    }
    return {};
  }

 private:
  Failure<ImageImportError> failure() const {
    return fail(ImageImportError::decode(std::string("JPEG: ") + m_state.error.message));
  }

  std::string_view m_bytes;
  std::uint64_t m_memory_cap;
  JpegState m_state;
};

}  // namespace

std::unique_ptr<ImageCodec> open_jpeg_codec(std::string_view bytes, std::uint64_t memory_cap) {
  return std::make_unique<JpegCodec>(bytes, memory_cap);
}

}  // namespace velmorin::image::detail
