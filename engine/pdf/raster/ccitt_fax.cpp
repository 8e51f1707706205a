/*
 * Decodes CCITT fax data by putting a small TIFF header and directory in front of it in memory and
 * having libtiff decode the single strip. fax_tiff turns the fax parameters into TIFF tags, and
 * the client callbacks let libtiff read the buffer held by a MemoryFile. decode_ccitt_fax checks
 * the dimensions first, then runs the decode and widens each bit to an RGB pixel. The caller has
 * to put the real height into `rows`, since zero is refused here.
 */
#include "engine/pdf/raster/ccitt_fax.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/pdf/raster/image_samples.h"

namespace velmorin::pdf {

namespace {

// A read-only TIFF file in memory for libtiff's client I/O.
struct MemoryFile {
  std::vector<std::uint8_t> bytes;
  // A seek may leave this past the end; read_proc then reports no bytes.
  toff_t at = 0;
};

tmsize_t read_proc(thandle_t handle, void* buffer, tmsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  // The position is tested before the subtraction below, which is unsigned and would wrap for a
  // position past the end.
  if (size <= 0 || file->at >= file->bytes.size()) return 0;
  const auto n = static_cast<tmsize_t>(std::min<toff_t>(static_cast<toff_t>(size), file->bytes.size() - file->at));
  std::memcpy(buffer, file->bytes.data() + file->at, static_cast<std::size_t>(n));
  file->at += static_cast<toff_t>(n);
  return n;
}
tmsize_t write_proc(thandle_t, void*, tmsize_t) { return 0; }
toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = file->at;
  if (whence == SEEK_END) base = file->bytes.size();
  // SEEK_SET keeps the base at zero. The offset is unsigned, so a step backwards arrives as a
  // wrapped value and the addition wraps round to the right position.
  file->at = base + offset;
  return file->at;
}
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
// Zero tells libtiff that the file cannot be mapped, so it goes through read_proc.
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A little-endian TIFF of one strip holding `data`, its directory first.
std::vector<std::uint8_t> fax_tiff(std::span<const std::uint8_t> data, const FaxParameters& p, std::uint32_t rows) {
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t value;
  };
  constexpr std::uint16_t kShort = 3, kLong = 4;
  const bool group4 = p.k < 0;
  // TIFF wants directory entries in ascending tag order, so the option tag, 292 or 293, is
  // appended after 279.
  std::vector<Entry> entries = {
      {256, kLong, p.columns},
      {257, kLong, rows},
      {258, kShort, 1},
      {259, kShort, group4 ? 4u : 3u},
      {262, kShort, 0},  // white is zero
      {273, kLong, 0},   // strip offset, set below
      {277, kShort, 1},
      {278, kLong, rows},
      {279, kLong, static_cast<std::uint32_t>(data.size())},
  };
  if (group4) {
    entries.push_back({293, kLong, 0});
  } else {
    // Two-dimensional coding when K > 0; fill bits before each EOL when the
    // rows are byte aligned.
    entries.push_back({292, kLong, (p.k > 0 ? 1u : 0u) | (p.byte_aligned ? 4u : 0u)});
  }
  // A two-byte count, twelve bytes per entry and the four-byte offset of the next directory: ten
  // entries take 126 bytes, so the strip begins at byte 134.
  const std::uint32_t directory_size = 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
  const std::uint32_t strip_offset = 8 + directory_size;
  for (Entry& e : entries) {
    if (e.tag == 273) e.value = strip_offset;
  }
  std::vector<std::uint8_t> out = {'I', 'I', 42, 0};
  put32(out, 8);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    put16(out, e.tag);
    put16(out, e.type);
    put32(out, 1);
    // A short value fills the first two bytes of the four-byte value field, and the rest is
    // padding.
    if (e.type == kShort) {
      put16(out, e.value);
      put16(out, 0);
    } else {
      put32(out, e.value);
    }
  }
  // A next-directory offset of zero ends the chain.
  put32(out, 0);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A nonzero result keeps libtiff from passing the message on to its global handlers.
int quiet_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

std::optional<RgbRaster> decode_ccitt_fax(std::span<const std::uint8_t> data, const FaxParameters& parameters,
                                          bool inverted) {
  const std::uint32_t columns = parameters.columns, rows = parameters.rows;
  // The product is taken in 64 bits, since two 32-bit sizes could wrap below the cap.
  if (columns == 0 || rows == 0 || std::uint64_t{columns} * rows > kRasterPixelCap) return std::nullopt;
  // The strip's length and offset are 32-bit fields; the margin leaves room for the header and
  // directory in front of the data.
  if (data.size() > UINT32_MAX - 4096) return std::nullopt;
  // libtiff keeps a pointer to this object, so it has to live until TIFFClose.
  MemoryFile file{fax_tiff(data, parameters, rows), 0};
  // A damaged stream is this image's failure only: libtiff's messages are
  // dropped.
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return std::nullopt;
  TIFFOpenOptionsSetErrorHandlerExtR(options, quiet_handler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet_handler, nullptr);
  TIFF* tiff = TIFFClientOpenExt("fax", "rm", &file, read_proc, write_proc, seek_proc, close_proc, size_proc,
                                 map_proc, unmap_proc, options);
  TIFFOpenOptionsFree(options);
  if (tiff == nullptr) return std::nullopt;
  // Rows start on whole bytes: 10 columns take 2 bytes, 1728 take 216.
  const std::size_t row_bytes = (std::size_t{columns} + 7) / 8;
  // The zero fill matters for short data: rows that never decode stay as unset bits.
  std::vector<std::uint8_t> bits(row_bytes * rows, 0);
  const tmsize_t read = TIFFReadEncodedStrip(tiff, 0, bits.data(), static_cast<tmsize_t>(bits.size()));
  TIFFClose(tiff);
  // A stream cut short keeps the rows that decoded (white below).
  if (read <= 0) return std::nullopt;
  // Decoded, a set bit is black. The filter's samples are 0 for black unless
  // BlackIs1; DeviceGray then reads the sample as its shade, Decode [1 0]
  // turning it round.
  const bool white_when_set = parameters.black_is_1 != inverted;
  RgbRaster raster{columns, rows, {}};
  raster.pixels.resize(std::size_t{columns} * rows * 3);
  std::uint8_t* out = raster.pixels.data();
  for (std::uint32_t y = 0; y < rows; ++y) {
    const std::uint8_t* row = bits.data() + y * row_bytes;
    for (std::uint32_t x = 0; x < columns; ++x, out += 3) {
      // The leftmost pixel is the top bit, so x = 10 reads byte 1 shifted right by 5.
      const bool set = (row[x >> 3] >> (7 - (x & 7))) & 1;
      // With both flags false, a set bit gives 0 and a clear one 255; either flag alone swaps
      // them, and both together cancel out.
      const std::uint8_t shade = set == white_when_set ? 255 : 0;
      out[0] = out[1] = out[2] = shade;
    }
  }
  return raster;
}

}  // namespace velmorin::pdf
