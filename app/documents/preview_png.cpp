#include "app/documents/preview_png.h"

#include <QtGlobal>

#include <array>
#include <cstring>
#include <utility>

namespace velmorin::app {
namespace {

constexpr std::array<quint8, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Larger pictures are left to Qt's reader, which has its own limits.
constexpr quint32 kMaxSide = 1u << 15;
constexpr quint64 kMaxPixels = quint64{1} << 28;

quint32 bigEndian32(const quint8* p) {
  return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

bool chunkIs(const quint8* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// The bytes of the zlib stream, spread over the IDAT chunks: read forward,
// a span at a time.
class IdatReader {
 public:
  IdatReader(const quint8* file, qsizetype size, qsizetype firstIdat) : m_file(file), m_size(size), m_next(firstIdat) {}

  // The next `n` bytes, possibly across chunks; false when the data ends first.
  bool read(quint8* out, qsizetype n) {
    while (n > 0) {
      if (m_at == m_end && !nextChunk()) return false;
      const qsizetype take = std::min(n, m_end - m_at);
      std::memcpy(out, m_file + m_at, size_t(take));
      out += take;
      m_at += take;
      n -= take;
    }
    return true;
  }
  // At most `n` bytes in place: the longest run up to `n` in the current chunk.
  std::pair<const quint8*, qsizetype> span(qsizetype n) {
    if (m_at == m_end && !nextChunk()) return {nullptr, 0};
    const qsizetype take = std::min(n, m_end - m_at);
    const quint8* at = m_file + m_at;
    m_at += take;
    return {at, take};
  }

 private:
  // Moves to the data of the next IDAT chunk; false when another chunk or the end comes.
  bool nextChunk() {
    while (m_next + 12 <= m_size) {
      const quint32 length = bigEndian32(m_file + m_next);
      const quint8* type = m_file + m_next + 4;
      if (length > quint64(m_size - m_next - 12)) return false;
      const qsizetype data = m_next + 8;
      m_next = data + qsizetype(length) + 4;
      if (!chunkIs(type, "IDAT")) return false;
      if (length == 0) continue;
      m_at = data;
      m_end = data + qsizetype(length);
      return true;
    }
    return false;
  }

  const quint8* m_file;
  qsizetype m_size;
  qsizetype m_next;
  qsizetype m_at = 0;
  qsizetype m_end = 0;
};

// The rows of a stored 8-bit RGB stream, each a filter byte (none) and its
// pixels, written into `image` as they come.
class RowWriter {
 public:
  explicit RowWriter(QImage& image) : m_image(image), m_rowBytes(qsizetype(image.width()) * 3) {}

  bool done() const { return m_y == m_image.height(); }

  // Takes `n` bytes of the stream; false for a filtered row or bytes past the last row.
  bool take(const quint8* p, qsizetype n) {
    while (n > 0) {
      if (done()) return false;
      if (m_byte == 0) {
        if (*p != 0) return false;
        ++p;
        --n;
        m_byte = 1;
        m_out = reinterpret_cast<quint32*>(m_image.scanLine(m_y));
        continue;
      }
      qsizetype left = std::min(n, m_rowBytes - (m_byte - 1));
      n -= left;
      m_byte += left;
      // A pixel split over two spans is finished from the bytes kept.
      while (m_carried > 0 && left > 0) {
        m_carry[m_carried++] = *p++;
        --left;
        if (m_carried == 3) {
          *m_out++ = pixel(m_carry.data());
          m_carried = 0;
        }
      }
      for (; left >= 3; left -= 3, p += 3) *m_out++ = pixel(p);
      while (left > 0) {
        m_carry[m_carried++] = *p++;
        --left;
      }
      if (m_byte - 1 == m_rowBytes) {
        m_byte = 0;
        ++m_y;
      }
    }
    return true;
  }

 private:
  static quint32 pixel(const quint8* rgb) {
    return 0xFF000000u | (quint32(rgb[0]) << 16) | (quint32(rgb[1]) << 8) | quint32(rgb[2]);
  }

  QImage& m_image;
  qsizetype m_rowBytes;
  int m_y = 0;
  qsizetype m_byte = 0;  // 0: the filter byte comes next
  quint32* m_out = nullptr;
  std::array<quint8, 3> m_carry{};
  int m_carried = 0;
};

// The picture of a stored, unfiltered 8-bit RGB PNG; null for any other.
QImage readStored(const QByteArray& png) {
  const auto* file = reinterpret_cast<const quint8*>(png.constData());
  const qsizetype size = png.size();
  // The signature, then IHDR with its 13 bytes and checksum.
  if (size < 8 + 25 || std::memcmp(file, kSignature.data(), kSignature.size()) != 0) return {};
  if (bigEndian32(file + 8) != 13 || !chunkIs(file + 12, "IHDR")) return {};
  const quint8* header = file + 16;
  const quint32 width = bigEndian32(header);
  const quint32 height = bigEndian32(header + 4);
  const bool simple = header[8] == 8 && header[9] == 2 && header[10] == 0 && header[11] == 0 && header[12] == 0;
  if (!simple || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
      quint64(width) * height > kMaxPixels) {
    return {};
  }
  // Chunks before the first IDAT (none the picture needs for an RGB file) are passed over.
  qsizetype at = 33;
  while (true) {
    if (at + 12 > size) return {};
    const quint32 length = bigEndian32(file + at);
    if (length > quint64(size - at - 12)) return {};
    if (chunkIs(file + at + 4, "IDAT")) break;
    if (chunkIs(file + at + 4, "IEND") || chunkIs(file + at + 4, "PLTE")) return {};
    at += 12 + qsizetype(length);
  }
  IdatReader stream(file, size, at);
  std::array<quint8, 2> zlib{};
  // Deflate, no preset dictionary, and the header's check.
  if (!stream.read(zlib.data(), 2) || (zlib[0] & 0x0F) != 8 || (zlib[1] & 0x20) != 0 ||
      ((quint32(zlib[0]) << 8) | zlib[1]) % 31 != 0) {
    return {};
  }
  QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  RowWriter rows(image);
  bool last = false;
  while (!last) {
    // A stored block starts on a byte: its 3 header bits, padding, LEN and ~LEN.
    std::array<quint8, 5> block{};
    if (!stream.read(block.data(), 5)) return {};
    if ((block[0] & 0x06) != 0) return {};
    last = (block[0] & 0x01) != 0;
    const quint32 length = quint32(block[1]) | (quint32(block[2]) << 8);
    const quint32 check = quint32(block[3]) | (quint32(block[4]) << 8);
    if ((length ^ 0xFFFFu) != check) return {};
    for (qsizetype left = length; left > 0;) {
      const auto [data, n] = stream.span(left);
      if (n == 0 || !rows.take(data, n)) return {};
      left -= n;
    }
  }
  if (!rows.done()) return {};
  return image;
}

}  // namespace

QImage readPreviewPng(const QByteArray& png) {
  QImage image = readStored(png);
  if (!image.isNull()) return image;
  image = QImage::fromData(png, "PNG");
  // An opaque picture's pixels (each 0xffRRGGBB) are already premultiplied:
  // it is relabelled, not copied.
  if (image.format() == QImage::Format_RGB32 && image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied)) {
    return image;
  }
  return std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace velmorin::app
