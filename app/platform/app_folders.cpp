#include "app/platform/app_folders.h"

#include <QStandardPaths>

namespace velmorin::app {

QString applicationSupportDir() {
  // ~/.local/share/<application name> on Linux (XDG_DATA_HOME honoured).
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString documentsDir() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

QString cacheDir() {
  // ~/.cache/<application name> on Linux (XDG_CACHE_HOME honoured).
  return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

}  // namespace velmorin::app
