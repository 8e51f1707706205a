// The smaller copies of a chart preview that views drawn smaller than the
// preview show: the preview halved, then halved again, each pixel the
// average of the two by two pixels it covers.
#pragma once

#include <QImage>
#include <QList>

namespace velmorin::app {

// `image` (any format; the result is premultiplied ARGB32) at half its size,
// rounded up: each pixel the rounded average of the two by two pixels it
// covers, an odd last row or column averaged with itself.
QImage halvedImage(const QImage& image);

// `image` halved, the half halved again, and so on while the image to halve
// has both sides of 32 pixels or more: the halves in order, the largest first.
QList<QImage> successiveHalves(const QImage& image);

}  // namespace velmorin::app
