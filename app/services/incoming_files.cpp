#include "app/services/incoming_files.h"

#include <QTimer>

namespace velmorin::app {

OpenRoute resolveOpenRoute(const QString& extension) {
  const QString ext = extension.toLower();
  if (ext == QLatin1String("oxs")) return OpenRoute::oxsViewer;
  static const QStringList kImported = {"pdf", "png", "jpg", "jpeg", "webp", "gif", "bmp",
                                        "tif", "tiff", "heic", "heif", "avif"};
  if (kImported.contains(ext)) return OpenRoute::autoImport;
  return OpenRoute::unsupported;
}

IncomingFileService& IncomingFileService::instance() {
  static IncomingFileService service;
  return service;
}

void IncomingFileService::takeInitialFile(QObject* context, std::function<void(std::optional<QString>)> done) {
  QTimer::singleShot(0, context, [done = std::move(done)] { done(std::nullopt); });
}

}  // namespace velmorin::app
