/*
 * Turns a code point of the icon face into a pixmap by painting it as text or as a stroked
 * contour. Requests go through Qt's pixmap cache first, and only a miss reaches the drawing code.
 * The QIcon builder uses the same cached path for its two sizes.
 */
#include "app/theme/icons.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <cmath>

namespace velmorin::app {

QString materialIconFamily() { return QStringLiteral("Material Icons"); }

namespace {

QPixmap drawIcon(MaterialIcon icon, int pixels, const QColor& color, bool outlined, qreal devicePixelRatio) {
  // Drawing happens in device pixels: 24 at a ratio of 1.5 gives a 36-pixel square. The lower
  // bound of 1 keeps the pixmap from being null.
  const int device = std::max(1, static_cast<int>(std::lround(pixels * devicePixelRatio)));
  QPixmap pixmap(device, device);
  pixmap.fill(Qt::transparent);
  QFont font(materialIconFamily());
  font.setPixelSize(device);
  const QString glyph(QChar(static_cast<char16_t>(icon)));

  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFontMetricsF metrics(font);
  // The rectangle is relative to the baseline origin. With a device size of 36, a left of 2 and a
  // width of 30, the origin's x is 1, so the ink runs from 3 to 33.
  const QRectF bounds = metrics.boundingRect(glyph);
  // Centre the glyph's ink, whatever the face's ascent and descent.
  const QPointF origin((device - bounds.width()) / 2.0 - bounds.left(),
                       (device - bounds.height()) / 2.0 - bounds.top());
  if (outlined) {
    QPainterPath path;
    path.addText(origin, font, glyph);
    painter.setPen(QPen(color, std::max(1.0, device / 14.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  } else {
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(origin, glyph);
  }
  painter.end();
  // Set only after painting: a ratio set earlier would make the painter scale coordinates that are
  // already in device pixels.
  pixmap.setDevicePixelRatio(devicePixelRatio);
  return pixmap;
}

}  // namespace

QPixmap materialIconPixmap(MaterialIcon icon, int pixels, const QColor& color, bool outlined,
                           qreal devicePixelRatio) {
  // Lists show the same few icons on every row: each is drawn once and
  // shared from Qt's pixmap cache afterwards.
  const QString key = QStringLiteral("velmorin-icon:%1:%2:%3:%4:%5")
                          .arg(int(icon))
                          .arg(pixels)
                          .arg(quint64(color.rgba64()), 0, 16)
                          .arg(outlined ? 1 : 0)
                          .arg(devicePixelRatio);
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) return pixmap;
  pixmap = drawIcon(icon, pixels, color, outlined, devicePixelRatio);
  // The key has to name everything that changes the drawing, or two different icons would share
  // one entry.
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

QIcon materialIcon(MaterialIcon icon, const QColor& color, bool outlined) {
  QIcon result;
  for (int size : {24, 48}) result.addPixmap(materialIconPixmap(icon, size, color, outlined));
  return result;
}

}  // namespace velmorin::app
