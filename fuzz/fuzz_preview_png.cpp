// Fuzzes the reading of a chart preview's PNG: arbitrary bytes, read as the
// viewer reads a preview. A picture that reads is premultiplied ARGB32 of
// the size its header gives; bytes that are not a PNG give a null picture.
// Crashes and broken invariants are not fine.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QImage>

#include "app/documents/preview_png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray png = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QImage image = velmorin::app::readPreviewPng(png);
  if (image.isNull()) return 0;
  if (image.format() != QImage::Format_ARGB32_Premultiplied) std::abort();
  // The header's size: its width and height, big-endian after the signature and IHDR's length and name.
  if (size >= 24) {
    const auto at = [&](std::size_t i) {
      return (std::uint32_t(data[i]) << 24) | (std::uint32_t(data[i + 1]) << 16) | (std::uint32_t(data[i + 2]) << 8) |
             std::uint32_t(data[i + 3]);
    };
    if (std::uint32_t(image.width()) != at(16) || std::uint32_t(image.height()) != at(20)) std::abort();
  }
  return 0;
}
