/*
 * Checks a fixed list of font paths and returns those present, in list order.
 */
#include "app/platform/font_files.h"

#include <QFileInfo>

namespace velmorin::app {

QStringList applicationFontFiles() {
  // The Debian packages fonts-quicksand, fonts-noto-core, fonts-dejavu-core and
  // fonts-material-design-icons-iconfont install them here.
  static const char* const kFiles[] = {
      "/usr/share/fonts/truetype/quicksand/Quicksand-Regular.ttf",
      "/usr/share/fonts/truetype/quicksand/Quicksand-Medium.ttf",
      "/usr/share/fonts/truetype/quicksand/Quicksand-Bold.ttf",
      "/usr/share/fonts/truetype/quicksand/Quicksand-Light.ttf",
      "/usr/share/fonts/truetype/noto/NotoSansSymbols-Regular.ttf",
      "/usr/share/fonts/truetype/noto/NotoSansSymbols-Bold.ttf",
      "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
      "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
  };
  QStringList found;
  for (const char* file : kFiles) {
    const QString path = QString::fromLatin1(file);
    // A font that is not installed is left out without an error, so the result may be shorter than
    // the list or empty, and callers cannot count on a position in it.
    if (QFileInfo::exists(path)) found << path;
  }
  return found;
}

}  // namespace velmorin::app
