// BMP by our own small decoder (no well-kept BMP library is packaged here
// beyond whole toolkits): Windows bitmaps with the core, info, V4 and V5
// headers, 1, 2, 4 and 8 bits a pixel through a colour table, 16, 24 and 32
// bits directly or through bit masks, bottom-up or top-down. Run-length
// compressed bitmaps are refused. Every read is checked against the file's
// length before any pixel memory is allocated.

#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "engine/image/decode/codecs.h"

namespace velmorin::image::detail {

namespace {

constexpr std::uint32_t kRgb = 0, kBitfields = 3, kAlphaBitfields = 6;

// Little-endian. The cast to an unsigned byte comes first because char may be signed, and a byte
// from 0x80 up would then set the higher bits. The caller must have checked the length.
std::uint32_t read_u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | (std::uint32_t{static_cast<std::uint8_t>(b[at + 1])} << 8);
}
std::uint32_t read_u32(std::string_view b, std::size_t at) { return read_u16(b, at) | (read_u16(b, at + 2) << 16); }

// One channel of a bit-field pixel, scaled to 0..255.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint64_t max = 0;

  Channel() = default;
  explicit Channel(std::uint32_t m) : mask(m) {
    if (mask == 0) return;
    shift = std::countr_zero(mask);
    // Reckoned in 64 bits so that a mask of all 32 bits does not shift out of range. The mask
    // 0x7c00 gives shift 10 and max 31.
    max = (std::uint64_t{1} << std::popcount(mask)) - 1;
  }
  std::uint8_t of(std::uint32_t pixel) const {
    // A channel without a mask reads 0, which also avoids dividing by zero.
    if (max == 0) return 0;
    const std::uint64_t v = (pixel & mask) >> shift;
    // Adding half of max rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132, and 31 of 31
    // gives 255.
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

// read_header must succeed before decode_into, which relies on the fields it fills and on its
// length checks. The codec keeps only a view, so the file's bytes must outlive it.
class BmpCodec final : public ImageCodec {
 public:
  explicit BmpCodec(std::string_view bytes) : m_bytes(bytes) {}

  Result<ImageHeader, ImageImportError> read_header() override {
    const std::string_view b = m_bytes;
    // 14 bytes of file header and 12 of the smallest info header, which covers the reads of both
    // offsets and of the whole core header.
    if (b.size() < 26) return broken("file too short");
    const std::uint32_t data_offset = read_u32(b, 10);
    const std::uint32_t info_size = read_u32(b, 14);
    std::int64_t width = 0, height = 0;
    std::uint32_t compression = kRgb, colours_used = 0;
    std::size_t palette_entry = 4;
    // The core header has unsigned 16-bit sizes, no compression field and colour table entries of
    // three bytes instead of four.
    if (info_size == 12) {
      width = read_u16(b, 18);
      height = read_u16(b, 20);
      m_bits = read_u16(b, 24);
      palette_entry = 3;
    } else if (info_size >= 40 && info_size <= 4096) {
      if (b.size() < 14 + std::size_t{info_size}) return broken("header truncated");
      width = static_cast<std::int32_t>(read_u32(b, 18));
      height = static_cast<std::int32_t>(read_u32(b, 22));
      m_bits = read_u16(b, 28);
      compression = read_u32(b, 30);
      colours_used = read_u32(b, 46);
    } else {
      return broken("unknown header size");
    }
    if (width <= 0 || height == 0) return broken("empty picture");
    m_top_down = height < 0;
    // The height is held in 64 bits, so even the lowest 32-bit value can be negated.
    if (height < 0) height = -height;
    m_width = static_cast<std::uint32_t>(width);
    m_height = static_cast<std::uint32_t>(height);

    std::size_t after_info = 14 + std::size_t{info_size};
    if (compression == kBitfields || compression == kAlphaBitfields) {
      if (m_bits != 16 && m_bits != 32) return broken("bit masks need 16 or 32 bits a pixel");
      std::uint32_t masks[4] = {};
      const std::size_t mask_count = compression == kAlphaBitfields ? 4 : 3;
      // The info header keeps its masks after itself; larger headers inside.
      const std::size_t at = info_size == 40 ? after_info : 54;
      if (b.size() < at + 4 * mask_count) return broken("bit masks truncated");
      for (std::size_t i = 0; i < mask_count; ++i) masks[i] = read_u32(b, at + 4 * i);
      // The fourth mask follows the three at 54, at 54 + 12 = 66. A header of 56 bytes or more
      // ends at byte 70 or later, so the earlier length check covers this read.
      if (info_size >= 56 && compression == kBitfields) masks[3] = read_u32(b, 66);
      if (info_size == 40) after_info += 4 * mask_count;
      m_channels = {Channel(masks[0]), Channel(masks[1]), Channel(masks[2]), Channel(masks[3])};
      m_alpha = masks[3] != 0;
    } else if (compression == kRgb) {
      // Without masks in the file, 16 bits mean five per channel with the top bit unused.
      if (m_bits == 16) m_channels = {Channel(0x7c00), Channel(0x03e0), Channel(0x001f), Channel(0)};
      // The top byte is ignored and m_alpha stays false, so such a picture is reported without
      // alpha.
      if (m_bits == 32) m_channels = {Channel(0xff0000), Channel(0xff00), Channel(0xff), Channel(0)};
    } else {
      return broken("compressed bitmaps are not supported");
    }

    switch (m_bits) {
      case 1: case 2: case 4: case 8: {
        const std::uint32_t full = 1u << m_bits;
        // Zero stands for a full table, and a larger number is cut to what the index can reach:
        // 300 colours at 4 bits become 16.
        const std::uint32_t count = colours_used == 0 || colours_used > full ? full : colours_used;
        if (b.size() < after_info + palette_entry * count) return broken("colour table truncated");
        for (std::uint32_t i = 0; i < count; ++i) {
          const std::size_t at = after_info + palette_entry * i;
          // Entries are stored blue, green, red, and are turned round here; a fourth byte is
          // skipped.
          m_palette.push_back({static_cast<std::uint8_t>(b[at + 2]), static_cast<std::uint8_t>(b[at + 1]),
                               static_cast<std::uint8_t>(b[at])});
        }
        break;
      }
      case 16: case 24: case 32: break;
      default: return broken("unsupported bits a pixel");
    }

    // Rows are padded to whole 4-byte words: 10 pixels of 24 bits take 30 bytes, and (240 + 31) /
    // 32 * 4 gives 32.
    m_stride = (std::uint64_t{m_width} * m_bits + 31) / 32 * 4;
    // The offset is tested first so that the subtraction cannot wrap. The product fits 64 bits, as
    // the stride is at most 2^33 - 4 and the height at most 2^31. decode_into reads its rows
    // without further checks on the strength of this one.
    if (data_offset > b.size() || m_stride * m_height > b.size() - data_offset) return broken("pixel data truncated");
    m_data_offset = data_offset;
    return ImageHeader{m_width, m_height, m_alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8};
  }

  Result<void, ImageImportError> decode_into(const ImageHeader& header, std::uint8_t* out) override {
    const std::size_t bpp = bytes_per_pixel(header.layout);
    for (std::uint32_t row = 0; row < m_height; ++row) {
      // Bottom-up files store the lowest line first: with height 3, stored row 0 goes to y = 2.
      const std::uint32_t y = m_top_down ? row : m_height - 1 - row;
      const auto* line = reinterpret_cast<const std::uint8_t*>(m_bytes.data()) + m_data_offset + m_stride * row;
      std::uint8_t* target = out + static_cast<std::size_t>(y) * m_width * bpp;
      for (std::uint32_t x = 0; x < m_width; ++x) {
        std::uint8_t px[4] = {0, 0, 0, 255};
        if (m_bits <= 8) {
          const std::uint64_t bit = std::uint64_t{x} * m_bits;
          // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
          // 0.
          const unsigned index = (line[bit / 8] >> (8 - m_bits - bit % 8)) & ((1u << m_bits) - 1);
          // An index past a short colour table leaves the pixel black.
          if (index < m_palette.size()) {
            px[0] = m_palette[index][0];
            px[1] = m_palette[index][1];
            px[2] = m_palette[index][2];
          }
        } else if (m_bits == 24) {
          px[0] = line[3 * x + 2];
          px[1] = line[3 * x + 1];
          px[2] = line[3 * x];
        } else {
          const std::uint32_t word = m_bits == 16 ? read_u16(as_view(line), 2 * std::size_t{x})
                                                  : read_u32(as_view(line), 4 * std::size_t{x});
          for (int c = 0; c < 4; ++c) px[c] = m_channels[static_cast<std::size_t>(c)].of(word);
        }
        // Copies only the bytes of the layout, so without alpha the fourth value, 0 for an empty
        // mask, is dropped.
        std::memcpy(target + bpp * x, px, bpp);
      }
    }
    return {};
  }

 private:
  std::string_view as_view(const std::uint8_t* line) const {
    return std::string_view(reinterpret_cast<const char*>(line), static_cast<std::size_t>(m_stride));
  }
  static Failure<ImageImportError> broken(const char* why) {
    return fail(ImageImportError::decode(std::string("BMP: ") + why));
  }

  std::string_view m_bytes;
  std::uint32_t m_width = 0, m_height = 0, m_bits = 0;
  std::uint64_t m_stride = 0, m_data_offset = 0;
  bool m_top_down = false, m_alpha = false;
  std::vector<std::array<std::uint8_t, 3>> m_palette;
  std::array<Channel, 4> m_channels{};
};

}  // namespace

std::unique_ptr<ImageCodec> open_bmp_codec(std::string_view bytes) { return std::make_unique<BmpCodec>(bytes); }

}  // namespace velmorin::image::detail
