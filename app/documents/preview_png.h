// Reading a chart preview's PNG into the picture the canvas paints. The
// engine stores a preview of about a view's size without compression: such
// a file is read here in one pass, straight into the painter's format; any
// other PNG goes through Qt's reader.
#pragma once

#include <QByteArray>
#include <QImage>

namespace velmorin::app {

// The picture in `png`, as premultiplied ARGB32; a null image where `png`
// is not a PNG that can be read. An 8-bit RGB picture, not interlaced, whose
// data is stored without compression or filtering is read without Qt's
// reader (chunk checksums are not checked); every other PNG, and one of
// those that ends early or holds more than its rows, goes to Qt's reader.
QImage readPreviewPng(const QByteArray& png);

}  // namespace velmorin::app
