/*
 * Shrinks a picture by averaging blocks of two by two pixels, and repeats this on each result to
 * build a series of ever smaller copies.
 */
#include "app/documents/preview_halves.h"

#include <QtGlobal>

#include <utility>

namespace velmorin::app {
namespace {

constexpr quint32 kEvenBytes = 0x00FF00FFu;

// The rounded average of four premultiplied pixels, two channels at a time
// in 16-bit lanes (four sums of at most 1020 do not overflow a lane).
inline quint32 average4(quint32 a, quint32 b, quint32 c, quint32 d) {
  // Adding 2 to each lane before dividing by 4 rounds to nearest: 1, 2, 2, 2 sum to 7, and 9 >> 2
  // gives 2. The shift pushes low bits of the upper lane into the lower one, so the mask is needed
  // again afterwards.
  const quint32 even = (a & kEvenBytes) + (b & kEvenBytes) + (c & kEvenBytes) + (d & kEvenBytes) + 0x00020002u;
  const quint32 odd =
      ((a >> 8) & kEvenBytes) + ((b >> 8) & kEvenBytes) + ((c >> 8) & kEvenBytes) + ((d >> 8) & kEvenBytes) + 0x00020002u;
  return ((even >> 2) & kEvenBytes) | (((odd >> 2) & kEvenBytes) << 8);
}

}  // namespace

QImage halvedImage(const QImage& image) {
  if (image.isNull()) return {};
  const QImage source = image.format() == QImage::Format_ARGB32_Premultiplied
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int width = source.width();
  const int height = source.height();
  QImage half((width + 1) / 2, (height + 1) / 2, QImage::Format_ARGB32_Premultiplied);
  if (half.isNull()) return {};
  for (int y = 0; y < half.height(); ++y) {
    const auto* top = reinterpret_cast<const quint32*>(source.constScanLine(2 * y));
    // With an odd height the last output row has no second source row, so the last one is used
    // twice.
    const auto* bottom = reinterpret_cast<const quint32*>(source.constScanLine(qMin(2 * y + 1, height - 1)));
    auto* out = reinterpret_cast<quint32*>(half.scanLine(y));
    const int pairs = width / 2;
    for (int x = 0; x < pairs; ++x) out[x] = average4(top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]);
    // For width 5, pairs is 2 and out[2] comes from column 4 alone.
    if (width % 2 != 0) out[pairs] = average4(top[width - 1], top[width - 1], bottom[width - 1], bottom[width - 1]);
  }
  return half;
}

QList<QImage> successiveHalves(const QImage& image) {
  QList<QImage> halves;
  // The pointer is taken afresh after each append, which may move the list's elements. A 100 by 64
  // image gives 50 by 32 and 25 by 16, then stops.
  for (const QImage* from = &image; from->width() >= 32 && from->height() >= 32; from = &halves.back()) {
    QImage half = halvedImage(*from);
    if (half.isNull()) break;
    halves.append(std::move(half));
  }
  return halves;
}

}  // namespace velmorin::app
