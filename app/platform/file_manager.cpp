#include "app/platform/file_manager.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace velmorin::app {

bool showInFileManager(const QString& file) {
  // The folder, opened through the desktop's handler of local folders.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
}

}  // namespace velmorin::app
