// Icons drawn from the Material Icons face.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace velmorin::app {

// The icons the application shows; each value is the glyph's code point.
enum class MaterialIcon : char16_t {
  arrowBack = 0xe5c4,
  backup = 0xe864,
  checklist = 0xe6b1,
  close = 0xe5cd,
  cloudDone = 0xe2bf,
  cloudQueue = 0xe2c2,
  collectionsBookmark = 0xe431,
  factCheck = 0xf0c5,
  folderOpen = 0xe2c8,
  gridOn = 0xe3ec,
  gridView = 0xe9b0,
  handyman = 0xf10b,
  helpOutline = 0xe8fd,
  infoOutline = 0xe88f,
  inventory2 = 0xe1a1,
  keyboard = 0xe312,
  lockReset = 0xeade,
  login = 0xea77,
  mail = 0xe158,
  palette = 0xe40a,
  personAdd = 0xe7fe,
  selectAll = 0xe162,
  straighten = 0xe41c,
  zoomIn = 0xe8ff,
};

// The family name of the icon face.
QString materialIconFamily();

// The icon drawn `pixels` wide and high in `color`. With `outlined` only the
// glyph's contour is drawn (the face has only filled shapes).
QPixmap materialIconPixmap(MaterialIcon icon, int pixels, const QColor& color, bool outlined = false,
                           qreal devicePixelRatio = 1.0);
QIcon materialIcon(MaterialIcon icon, const QColor& color, bool outlined = false);

}  // namespace velmorin::app
