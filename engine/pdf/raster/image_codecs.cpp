/*
 * Decodes JPEG, JPEG 2000 and JBIG2 data into RGB rasters through libjpeg, openjpeg and jbig2dec,
 * reading from memory and dropping the libraries' messages. Image dimensions are held against
 * kRasterPixelCap before the RGB buffer is made. Memory is limited differently per library: a
 * setting in libjpeg's memory manager, a check of the header before openjpeg decodes, and a
 * counting allocator for jbig2dec. Decode arrays reach JPEG samples through component_tables,
 * while JBIG2 takes a single inversion flag and JPEG 2000 takes neither.
 */
#include "engine/pdf/raster/image_codecs.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

extern "C" {
#include <jbig2.h>
}
#include <openjpeg.h>

#include "engine/pdf/raster/image_samples.h"

namespace velmorin::pdf {

namespace {

// ---- JPEG -------------------------------------------------------------------

// libjpeg's default error exit ends the process; this one jumps back to the
// decode, and its messages are dropped.
struct JpegErrors {
  // Has to stay the first member: libjpeg holds a pointer to it, which jpeg_error_exit casts back
  // to the whole struct.
  jpeg_error_mgr manager;
  // Filled by setjmp in run_jpeg before the decompressor is created, so an error during creation
  // already has a place to jump to.
  std::jmp_buf back;
};

[[noreturn]] void jpeg_error_exit(j_common_ptr info) {
  // libjpeg does not expect its error exit to return, so control leaves by the jump and run_jpeg
  // reports failure.
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->back, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

// Owned by decode_jpeg, outside the frame that the jump returns to, so the sample buffer is
// destroyed normally whether the decode succeeds or fails.
struct JpegJob {
  jpeg_decompress_struct info;
  JpegErrors errors;
  std::vector<std::uint8_t> samples;  // interleaved, as decoded
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;
  // The count in the coded frame, before colour conversion: a grey image has 1 here and 3 in
  // `components`.
  int frame_components = 0;
  bool adobe = false;
};

// Everything that touches libjpeg, with no object of its own to destroy, so
// the error exit may jump back to here.
bool run_jpeg(JpegJob& job, const std::uint8_t* data, std::size_t size) {
  job.info.err = jpeg_std_error(&job.errors.manager);
  job.errors.manager.error_exit = jpeg_error_exit;
  job.errors.manager.emit_message = jpeg_quiet;
  // Zero on the first pass, nonzero when jpeg_error_exit jumps back. Rows decoded up to then are
  // given up.
  if (setjmp(job.errors.back)) {
    jpeg_destroy_decompress(&job.info);
    return false;
  }
  jpeg_create_decompress(&job.info);
  // The memory manager exists only once the decompressor is created, and the limit has to be in
  // place before the header is read.
  job.info.mem->max_memory_to_use = kCodecAllocationCap;
  jpeg_mem_src(&job.info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&job.info, TRUE);
  // Checked straight after the header, before jpeg_start_decompress allocates its working buffers
  // for the image.
  const std::uint64_t pixels = std::uint64_t{job.info.image_width} * job.info.image_height;
  if (job.info.image_width == 0 || job.info.image_height == 0 || pixels > kRasterPixelCap) {
    jpeg_destroy_decompress(&job.info);
    return false;
  }
  // libjpeg turns YCCK into CMYK but not into RGB, so four-component frames stay CMYK and
  // decode_jpeg does the last step.
  if (job.info.num_components == 4) {
    job.info.out_color_space = JCS_CMYK;  // YCCK frames become CMYK in the decoder
  } else {
    job.info.out_color_space = JCS_RGB;
  }
  // Copied out because the decompressor is destroyed before the caller looks at the result.
  job.adobe = job.info.saw_Adobe_marker;
  job.frame_components = job.info.num_components;
  jpeg_start_decompress(&job.info);
  job.width = job.info.output_width;
  job.height = job.info.output_height;
  job.components = job.info.output_components;
  const std::size_t row = std::size_t{job.width} * static_cast<std::size_t>(job.components);
  if (std::uint64_t{job.width} * job.height > kRasterPixelCap || row == 0) {
    jpeg_destroy_decompress(&job.info);
    return false;
  }
  job.samples.resize(row * job.height);
  // libjpeg advances output_scanline with every row read, so it serves as both the loop counter
  // and the row index into the samples.
  while (job.info.output_scanline < job.info.output_height) {
    JSAMPROW line = job.samples.data() + row * job.info.output_scanline;
    jpeg_read_scanlines(&job.info, &line, 1);
  }
  jpeg_finish_decompress(&job.info);
  jpeg_destroy_decompress(&job.info);
  return true;
}

// ---- JPEG 2000 --------------------------------------------------------------

struct MemoryStream {
  const std::uint8_t* data;
  std::size_t size;
  // Never above `size`: reads and forward skips are clamped to the end and seeks past it are
  // refused, so `size - position` cannot wrap.
  std::size_t position = 0;
};

OPJ_SIZE_T jpx_read(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  // openjpeg takes this value, not zero, as the end of the stream.
  if (s->position >= s->size) return static_cast<OPJ_SIZE_T>(-1);
  const std::size_t n = std::min<std::size_t>(count, s->size - s->position);
  std::memcpy(buffer, s->data + s->position, n);
  s->position += n;
  return n;
}

// Returns how far the position moved, negative for a step back, or -1 when that step would pass
// the start. With 10 bytes left, a skip of 50 moves 10 and returns 10.
OPJ_OFF_T jpx_skip(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (count < 0) {
    const auto back = static_cast<std::size_t>(-count);
    if (back > s->position) return -1;
    s->position -= back;
    return count;
  }
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), s->size - s->position);
  s->position += n;
  return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL jpx_seek(OPJ_OFF_T offset, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  // An offset equal to the size is allowed; the next read then reports the end.
  if (offset < 0 || static_cast<std::uint64_t>(offset) > s->size) return OPJ_FALSE;
  s->position = static_cast<std::size_t>(offset);
  return OPJ_TRUE;
}

void jpx_quiet(const char*, void*) {}

// A JPEG 2000 component's sample at image pixel (x, y), scaled to 8 bits.
std::uint8_t jpx_sample(const opj_image_comp_t& comp, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                        std::uint32_t height) {
  // A component may be coarser than the image, so the position is scaled: in an image 100 wide, x
  // = 99 of a component 50 wide reads column 49. The product is taken in 64 bits to keep large
  // sizes from wrapping.
  const std::uint32_t cx = std::min<std::uint32_t>(comp.w - 1, static_cast<std::uint32_t>(std::uint64_t{x} * comp.w / width));
  const std::uint32_t cy = std::min<std::uint32_t>(comp.h - 1, static_cast<std::uint32_t>(std::uint64_t{y} * comp.h / height));
  std::int64_t v = comp.data[std::size_t{cy} * comp.w + cx];
  // Signed samples are centred on zero; adding half the range moves 8-bit values from -128..127 to
  // 0..255.
  if (comp.sgnd) v += std::int64_t{1} << (comp.prec - 1);
  const std::int64_t top = (std::int64_t{1} << comp.prec) - 1;
  v = std::clamp<std::int64_t>(v, 0, top);
  // Half of `top` is added to round to nearest: the 12-bit sample 2048 gives (522240 + 2047) /
  // 4095 = 128.
  return static_cast<std::uint8_t>(comp.prec == 8 ? v : (v * 255 + top / 2) / top);
}

std::optional<RgbRaster> jpx_to_rgb(const opj_image_t& image) {
  const std::uint32_t width = image.x1 - image.x0;
  const std::uint32_t height = image.y1 - image.y0;
  std::vector<const opj_image_comp_t*> colour;
  for (std::uint32_t i = 0; i < image.numcomps; ++i) {
    const opj_image_comp_t& comp = image.comps[i];
    // jpx_sample relies on these checks: a zero width or height would break its index, and a zero
    // precision would give a negative shift and a division by zero.
    if (!comp.data || comp.w == 0 || comp.h == 0 || comp.prec == 0 || comp.prec > 31) return std::nullopt;
    if (!comp.alpha) colour.push_back(&comp);
  }
  // With no colour space named below, the number of components that are not alpha decides.
  std::size_t n = colour.size();
  switch (image.color_space) {
    case OPJ_CLRSPC_GRAY: n = 1; break;
    case OPJ_CLRSPC_SRGB:
    case OPJ_CLRSPC_SYCC: n = 3; break;
    case OPJ_CLRSPC_CMYK: n = 4; break;
    default: break;
  }
  // Two colour components fit no known layout. Components beyond the first `n` are ignored.
  if ((n != 1 && n != 3 && n != 4) || colour.size() < n) return std::nullopt;
  RgbRaster raster{width, height, {}};
  raster.pixels.resize(std::size_t{width} * height * 3);
  std::uint8_t* out = raster.pixels.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x, out += 3) {
      std::uint8_t s[4] = {};
      for (std::size_t c = 0; c < n; ++c) s[c] = jpx_sample(*colour[c], x, y, width, height);
      if (n == 1) {
        out[0] = out[1] = out[2] = s[0];
      } else if (n == 3 && image.color_space == OPJ_CLRSPC_SYCC) {
        // Chroma is centred on 128: with Y = 100 and a stored Cr of 178, cr is 50 and red is 170.1
        // before rounding.
        const float yy = s[0], cb = s[1] - 128.0f, cr = s[2] - 128.0f;
        out[0] = round_to_byte(yy + 1.402f * cr);
        out[1] = round_to_byte(yy - 0.344136f * cb - 0.714136f * cr);
        out[2] = round_to_byte(yy + 1.772f * cb);
      } else if (n == 3) {
        out[0] = s[0];
        out[1] = s[1];
        out[2] = s[2];
      } else {
        // Each ink's remaining light is scaled by that of black: an ink of 55 with black at 155
        // gives 200 * 100 / 255 = 78.
        for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((255 - s[c]) * (255 - s[3]) / 255);
      }
    }
  }
  return raster;
}

// ---- JBIG2 ------------------------------------------------------------------

// An allocator that refuses to hold more than the cap at once; each block
// keeps its size in front of it.
struct CappedAllocator {
  // Has to stay the first member, since the callbacks receive a pointer to it and cast it back to
  // the whole allocator.
  Jbig2Allocator base;
  // Sum of the sizes asked for, without the block headers. It stays within the cap, so the
  // subtractions from the cap cannot wrap.
  std::size_t in_use = 0;
};

// Larger than the stored size needs, so that the pointer handed out keeps malloc's alignment up to
// 16 bytes.
constexpr std::size_t kBlockHeader = 16;

// A page at the pixel cap is a 9 MB bitmap; the cap leaves room for the
// symbol dictionaries and region buffers of one page but refuses a page
// bitmap far over the pixel cap before it is filled.
constexpr std::size_t kJbig2AllocationCap = 64u * 1024 * 1024;

void* capped_alloc(Jbig2Allocator* allocator, std::size_t size) {
  auto* self = reinterpret_cast<CappedAllocator*>(allocator);
  // Comparing with the room left avoids a sum that could overflow, and it also bounds `size`
  // before the header is added below.
  if (size > kJbig2AllocationCap - self->in_use) return nullptr;
  auto* block = static_cast<std::uint8_t*>(std::malloc(size + kBlockHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  self->in_use += size;
  return block + kBlockHeader;
}

void capped_free(Jbig2Allocator* allocator, void* p) {
  if (!p) return;
  auto* self = reinterpret_cast<CappedAllocator*>(allocator);
  // Steps back to the start of the malloc block, where capped_alloc or capped_realloc stored the
  // size; only pointers from those two may come here.
  auto* block = static_cast<std::uint8_t*>(p) - kBlockHeader;
  std::size_t size;
  std::memcpy(&size, block, sizeof size);
  self->in_use -= size;
  std::free(block);
}

void* capped_realloc(Jbig2Allocator* allocator, void* p, std::size_t size) {
  if (!p) return capped_alloc(allocator, size);
  auto* self = reinterpret_cast<CappedAllocator*>(allocator);
  auto* block = static_cast<std::uint8_t*>(p) - kBlockHeader;
  std::size_t old;
  std::memcpy(&old, block, sizeof old);
  // Only the growth needs room: a block going from 10 MB to 30 MB needs 20 MB free under the cap.
  // On refusal the old block and its count stay as they were.
  if (size > old && size - old > kJbig2AllocationCap - self->in_use) return nullptr;
  auto* grown = static_cast<std::uint8_t*>(std::realloc(block, size + kBlockHeader));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  self->in_use = self->in_use - old + size;
  return grown + kBlockHeader;
}

void jbig2_quiet(void*, const char*, Jbig2Severity, std::uint32_t) {}

}  // namespace

std::vector<std::array<std::uint8_t, 256>> component_tables(const DecodePairs& pairs, std::size_t components) {
  std::vector<std::array<std::uint8_t, 256>> tables(components);
  for (std::size_t c = 0; c < components; ++c) {
    // A component without a Decode pair gets 0 to 1, which maps each byte to itself.
    const auto [low, high] = c < pairs.size() ? pairs[c] : std::pair<float, float>{0.0f, 1.0f};
    // For the pair [1 0], v = 0 gives 255, v = 100 gives 155 and v = 255 gives 0.
    for (int v = 0; v < 256; ++v) tables[c][v] = round_to_byte((low + v * (high - low) / 255.0f) * 255.0f);
  }
  return tables;
}

std::optional<RgbRaster> decode_jpeg(std::span<const std::uint8_t> bytes, const DecodePairs& decode) {
  if (bytes.empty()) return std::nullopt;
  JpegJob job{};
  if (!run_jpeg(job, bytes.data(), bytes.size())) return std::nullopt;
  // Sized by the coded frame, so a grey image has a single table although its output has three
  // channels.
  const auto tables = component_tables(decode, static_cast<std::size_t>(job.frame_components));
  const std::size_t pixels = std::size_t{job.width} * job.height;
  RgbRaster raster{job.width, job.height, {}};
  raster.pixels.resize(pixels * 3);
  const std::uint8_t* in = job.samples.data();
  std::uint8_t* out = raster.pixels.data();
  const auto table = [&](std::size_t c, std::uint8_t v) { return c < tables.size() ? tables[c][v] : v; };
  const bool grey = job.frame_components == 1;
  if (job.components == 4) {
    for (std::size_t i = 0; i < pixels; ++i, in += 4, out += 3) {
      std::uint8_t k[4];
      // With the Adobe marker the ink values are turned round before their table is applied, so a
      // stored 255 enters it as 0.
      for (std::size_t c = 0; c < 4; ++c) k[c] = table(c, job.adobe ? static_cast<std::uint8_t>(255 - in[c]) : in[c]);
      const auto rgb = cmyk_to_rgb(k[0], k[1], k[2], k[3]);
      std::memcpy(out, rgb.data(), 3);
    }
  } else if (job.components == 3) {
    // A grey frame comes out as equal R, G and B; its one table maps all three.
    for (std::size_t i = 0; i < pixels * 3; ++i) out[i] = table(grey ? 0 : i % 3, in[i]);
  } else {
    return std::nullopt;
  }
  return raster;
}

std::optional<RgbRaster> decode_jpx_image(std::span<const std::uint8_t> bytes) {
  // The length of a JP2 signature box, which also keeps the comparison below inside the data.
  if (bytes.size() < 12) return std::nullopt;
  static constexpr std::uint8_t kJp2Signature[] = {0, 0, 0, 12, 'j', 'P', ' ', ' '};
  // Data that does not begin with the signature box is handed over as a bare JPEG 2000 codestream.
  const bool jp2 = std::memcmp(bytes.data(), kJp2Signature, sizeof kJp2Signature) == 0;
  opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  if (!codec) return std::nullopt;
  opj_set_error_handler(codec, jpx_quiet, nullptr);
  opj_set_warning_handler(codec, jpx_quiet, nullptr);
  opj_set_info_handler(codec, jpx_quiet, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  MemoryStream memory{bytes.data(), bytes.size()};
  opj_stream_t* stream = opj_stream_create(64 * 1024, OPJ_TRUE);
  // The stream keeps a pointer to this local object and gets no function to free it, so `memory`
  // has to outlive the stream.
  opj_stream_set_user_data(stream, &memory, nullptr);
  // openjpeg cannot learn the total length from the callbacks, so it is given here.
  opj_stream_set_user_data_length(stream, bytes.size());
  opj_stream_set_read_function(stream, jpx_read);
  opj_stream_set_skip_function(stream, jpx_skip);
  opj_stream_set_seek_function(stream, jpx_seek);
  opj_image_t* image = nullptr;
  std::optional<RgbRaster> out;
  if (opj_setup_decoder(codec, &parameters) && opj_read_header(stream, codec, &image) && image) {
    // openjpeg takes no allocator, so its allocations are bounded here from
    // the header before anything is decoded: 32-bit samples per component.
    const std::uint64_t width = image->x1 > image->x0 ? image->x1 - image->x0 : 0;
    // The comparison comes first because the coordinates are unsigned and a reversed pair would
    // wrap to a huge size.
    const std::uint64_t height = image->y1 > image->y0 ? image->y1 - image->y0 : 0;
    const std::uint64_t pixels = width * height;
    // For 3000 by 2000 pixels and three components the last product is 72,000,000 bytes. Limiting
    // the pixels and components first keeps it from overflowing.
    const bool fits = width > 0 && height > 0 && pixels <= kRasterPixelCap && image->numcomps > 0 &&
                      image->numcomps <= 16 && pixels * image->numcomps * 4 <= kCodecAllocationCap;
    if (fits && opj_decode(codec, stream, image) && opj_end_decompress(codec, stream)) out = jpx_to_rgb(*image);
  }
  // The header may have been read and the decode refused or failed, so the image is freed on every
  // path that reaches here.
  if (image) opj_image_destroy(image);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  return out;
}

std::optional<RgbRaster> decode_jbig2(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> globals,
                                      bool inverted) {
  // Both contexts allocate and free through this object, so it has to outlive them.
  CappedAllocator allocator{{capped_alloc, capped_free, capped_realloc}};
  Jbig2GlobalCtx* global = nullptr;
  if (!globals.empty()) {
    // The embedded option says the data has no JBIG2 file header, as is the case inside a PDF.
    Jbig2Ctx* parse = jbig2_ctx_new(&allocator.base, JBIG2_OPTIONS_EMBEDDED, nullptr, jbig2_quiet, nullptr);
    if (!parse) return std::nullopt;
    if (jbig2_data_in(parse, globals.data(), globals.size()) < 0) {
      jbig2_ctx_free(parse);
      return std::nullopt;
    }
    // The global context takes over `parse`, which is therefore not freed separately after this.
    global = jbig2_make_global_ctx(parse);
  }
  std::optional<RgbRaster> out;
  Jbig2Ctx* ctx = jbig2_ctx_new(&allocator.base, JBIG2_OPTIONS_EMBEDDED, global, jbig2_quiet, nullptr);
  if (ctx) {
    // An embedded stream may lack its end-of-page segment; completing the page by hand lets
    // jbig2_page_out return it.
    if (jbig2_data_in(ctx, bytes.data(), bytes.size()) >= 0 && jbig2_complete_page(ctx) >= 0) {
      if (Jbig2Image* page = jbig2_page_out(ctx)) {
        const std::uint64_t pixels = std::uint64_t{page->width} * page->height;
        if (page->width > 0 && page->height > 0 && pixels <= kRasterPixelCap) {
          RgbRaster raster{page->width, page->height, {}};
          raster.pixels.resize(pixels * 3);
          std::uint8_t* o = raster.pixels.data();
          // A set JBIG2 bit is black, so it becomes 0, or 255 when inverted, and a clear bit takes
          // the opposite shade.
          const std::uint8_t set = inverted ? 255 : 0;
          for (std::uint32_t y = 0; y < page->height; ++y) {
            // Rows are `stride` bytes apart, which can be more than the width needs.
            const std::uint8_t* row = page->data + std::size_t{y} * page->stride;
            for (std::uint32_t x = 0; x < page->width; ++x, o += 3) {
              const bool black = (row[x >> 3] >> (7 - (x & 7))) & 1;
              o[0] = o[1] = o[2] = black ? set : static_cast<std::uint8_t>(255 - set);
            }
          }
          out = std::move(raster);
        }
        // The page goes back to its context only after its bits have been copied into the raster.
        jbig2_release_page(ctx, page);
      }
    }
    jbig2_ctx_free(ctx);
  }
  // Freed after the page context, which was created with it and may refer to its segments.
  if (global) jbig2_global_ctx_free(global);
  return out;
}

}  // namespace velmorin::pdf
