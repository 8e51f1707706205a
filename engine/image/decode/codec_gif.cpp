// GIF through giflib's record-level reader: only the first frame is decoded,
// line by line into the screen-sized canvas, so nothing is allocated before
// the caller has checked the screen size (giflib's whole-file reader would
// allocate every frame's raster from the file's own numbers). giflib returns
// error codes; nothing jumps.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/image/decode/codecs.h"

namespace velmorin::image::detail {

namespace {

struct GifSource {
  std::string_view bytes;
  std::size_t offset = 0;
};

// Called by giflib whenever it needs input. At the end of the bytes it hands over fewer than
// wanted, finally 0, which is how giflib learns that the data has run out. The offset advances by
// what was copied and so stays within the size.
int read_gif_bytes(GifFileType* gif, GifByteType* out, int wanted) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  if (wanted <= 0) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(wanted), source->bytes.size() - source->offset);
  std::memcpy(out, source->bytes.data() + source->offset, n);
  source->offset += n;
  return static_cast<int>(n);
}

// read_header opens the file and must succeed before decode_into, which carries on from the same
// reading position; a codec therefore decodes once. The bytes are only viewed and must outlive it.
class GifCodec final : public ImageCodec {
 public:
  GifCodec(std::string_view bytes, std::uint64_t max_frame_pixels)
      : m_source{bytes, 0}, m_max_frame_pixels(max_frame_pixels) {}
  ~GifCodec() override {
    // Null when the header was not read or giflib could not open the file.
    if (m_gif != nullptr) {
      int error = 0;
      DGifCloseFile(m_gif, &error);
    }
  }
  // giflib holds the address of m_source, and the destructor closes m_gif, so a copy would read
  // through the wrong source and close the handle twice.
  GifCodec(const GifCodec&) = delete;
  GifCodec& operator=(const GifCodec&) = delete;

  Result<ImageHeader, ImageImportError> read_header() override {
    int error = 0;
    m_gif = DGifOpen(&m_source, read_gif_bytes, &error);
    if (m_gif == nullptr) return failure(error);
    if (m_gif->SWidth <= 0 || m_gif->SHeight <= 0) return fail(ImageImportError::decode("GIF: empty screen"));
    // The layout has alpha for every GIF, because transparency and the frame's extent are known
    // only once later records are read.
    return ImageHeader{static_cast<std::uint32_t>(m_gif->SWidth), static_cast<std::uint32_t>(m_gif->SHeight),
                       PixelLayout::Rgba8};
  }

  // Pixels the frame leaves uncovered, and transparent ones, are white with
  // alpha 0, so that they read as paper.
  Result<void, ImageImportError> decode_into(const ImageHeader& header, std::uint8_t* out) override {
    const std::size_t count = static_cast<std::size_t>(header.width) * header.height;
    // The whole canvas is filled first, so the frame loop can leave a pixel as paper simply by
    // skipping it.
    for (std::size_t i = 0; i < count; ++i) {
      out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = 255;
      out[4 * i + 3] = 0;
    }
    // No colour index is negative, so -1 means that no colour is transparent.
    int transparent = -1;
    for (;;) {
      GifRecordType record;
      if (DGifGetRecordType(m_gif, &record) == GIF_ERROR) return failure(m_gif->Error);
      if (record == TERMINATE_RECORD_TYPE) return fail(ImageImportError::decode("GIF: no image in the file"));
      if (record == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(m_gif, &code, &block) == GIF_ERROR) return failure(m_gif->Error);
        // The first byte of a block is its length, so four data bytes are needed to reach the
        // transparent index in block[4]. Bit 0 of the flags says whether that index counts; a
        // later control block without it clears an earlier one.
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
          transparent = (block[1] & 1) ? block[4] : -1;
        }
        // Every sub-block must be read, known or not, before giflib can find the next record; a
        // null block marks the end.
        while (block != nullptr) {
          if (DGifGetExtensionNext(m_gif, &block) == GIF_ERROR) return failure(m_gif->Error);
        }
        continue;
      }
      if (record == IMAGE_DESC_RECORD_TYPE) return read_frame(header, out, transparent);
    }
  }

 private:
  Result<void, ImageImportError> read_frame(const ImageHeader& header, std::uint8_t* out, int transparent) {
    if (DGifGetImageDesc(m_gif) == GIF_ERROR) return failure(m_gif->Error);
    const GifImageDesc& desc = m_gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0) return fail(ImageImportError::decode("GIF: empty frame"));
    // The frame's work is bounded like the screen's.
    if (static_cast<std::uint64_t>(desc.Width) * static_cast<std::uint64_t>(desc.Height) > m_max_frame_pixels) {
      return fail(ImageImportError::decode("GIF: frame larger than the decoder's limits"));
    }
    // The frame's own colour table goes before the screen's.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : m_gif->SColorMap;
    if (map == nullptr) return fail(ImageImportError::decode("GIF: no colour table"));
    std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
    // Interlaced frames store their rows in four passes.
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    // Rows arrive in pass order: a frame of 10 interlaced rows brings 0 and 8, then 4, then 2 and
    // 6, then 1, 3, 5, 7 and 9.
    for (int pass = 0; pass < passes; ++pass) {
      const int start = desc.Interlace ? kStart[pass] : 0;
      const int step = desc.Interlace ? kStep[pass] : 1;
      for (int row = start; row < desc.Height; row += step) {
        // Read even when the row falls off the canvas: the rows are one compressed stream, and
        // leaving one out would shift all later ones.
        if (DGifGetLine(m_gif, line.data(), desc.Width) == GIF_ERROR) return failure(m_gif->Error);
        const long long y = static_cast<long long>(desc.Top) + row;
        if (y < 0 || y >= header.height) continue;
        for (int col = 0; col < desc.Width; ++col) {
          const long long x = static_cast<long long>(desc.Left) + col;
          if (x < 0 || x >= header.width) continue;
          const int index = line[static_cast<std::size_t>(col)];
          // Transparent pixels and indices beyond the colour table keep the white, alpha 0 fill.
          if (index == transparent || index >= map->ColorCount) continue;
          std::uint8_t* px = out + 4 * (static_cast<std::size_t>(y) * header.width + static_cast<std::size_t>(x));
          px[0] = map->Colors[index].Red;
          px[1] = map->Colors[index].Green;
          px[2] = map->Colors[index].Blue;
          px[3] = 255;
        }
      }
    }
    return {};
  }

  static Failure<ImageImportError> failure(int code) {
    // giflib returns null for a code it does not know, which must not reach the string.
    const char* text = GifErrorString(code);
    return fail(ImageImportError::decode(std::string("GIF: ") + (text != nullptr ? text : "unknown error")));
  }

  GifSource m_source;
  std::uint64_t m_max_frame_pixels;
  GifFileType* m_gif = nullptr;
};

}  // namespace

std::unique_ptr<ImageCodec> open_gif_codec(std::string_view bytes, std::uint64_t max_frame_pixels) {
  return std::make_unique<GifCodec>(bytes, max_frame_pixels);
}

}  // namespace velmorin::image::detail
