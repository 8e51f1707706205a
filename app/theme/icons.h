// Icons drawn from the Material Icons face.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace velmorin::app {

// The icons the application shows; each value is the glyph's code point.
enum class MaterialIcon : char16_t {
  add = 0xe145,
  addAPhoto = 0xe439,
  arrowBack = 0xe5c4,
  attachFile = 0xe226,
  backup = 0xe864,
  bookmark = 0xe866,
  bookmarkBorder = 0xe867,
  calculate = 0xea5f,
  camera = 0xe412,
  check = 0xe5ca,
  checkBox = 0xe834,
  checkBoxBlank = 0xe835,
  checkCircle = 0xe86c,
  checklist = 0xe6b1,
  close = 0xe5cd,
  cloudDone = 0xe2bf,
  cloudQueue = 0xe2c2,
  collectionsBookmark = 0xe431,
  contentCopy = 0xe14d,
  crop = 0xe3be,
  cropFree = 0xe3c2,
  cropSquare = 0xe3c6,
  trash = 0xe872,
  deleteOutline = 0xe92e,
  description = 0xe873,
  download = 0xe2c4,
  edit = 0xe3c9,
  errorOutline = 0xe001,
  eventNote = 0xe616,
  explore = 0xe87a,
  factCheck = 0xf0c5,
  fitScreen = 0xea10,
  folderOpen = 0xe2c8,
  fontDownload = 0xe167,
  formatColorFill = 0xe23a,
  gridOn = 0xe3ec,
  gridView = 0xe9b0,
  handyman = 0xf10b,
  helpOutline = 0xe8fd,
  history = 0xe889,
  image = 0xe3f4,
  infoOutline = 0xe88f,
  inventory2 = 0xe1a1,
  keyboard = 0xe312,
  lightbulbOutline = 0xe90f,
  lightMode = 0xe518,
  lockReset = 0xeade,
  login = 0xea77,
  mail = 0xe158,
  moreVert = 0xe5d4,
  palette = 0xe40a,
  personAdd = 0xe7fe,
  pictureAsPdf = 0xe415,
  save = 0xe161,
  science = 0xea4b,
  selectAll = 0xe162,
  shoppingCart = 0xe8cc,
  star = 0xe838,
  starBorder = 0xe83a,
  straighten = 0xe41c,
  textFields = 0xe262,
  tune = 0xe429,
  undo = 0xe166,
  warning = 0xe002,
  zoomIn = 0xe8ff,
  zoomOut = 0xe900,
  redo = 0xe15a,
  search = 0xe8b6,
  refresh = 0xe5d5,
  qrCodeScanner = 0xf206,
  noPhotography = 0xf1a8,
  restore = 0xe8b3,
  uploadFile = 0xe9fc,
  error = 0xe000,
};

// The family name of the icon face.
QString materialIconFamily();

// The icon drawn `pixels` wide and high in `color`. With `outlined` only the
// glyph's contour is drawn (the face has only filled shapes).
QPixmap materialIconPixmap(MaterialIcon icon, int pixels, const QColor& color, bool outlined = false,
                           qreal devicePixelRatio = 1.0);
QIcon materialIcon(MaterialIcon icon, const QColor& color, bool outlined = false);

}  // namespace velmorin::app
