#include "app/services/incoming_files.h"

#include "app/widgets/snack_bar.h"

#include <QFileInfo>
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

OpenRouteHandlers& OpenRouteHandlers::instance() {
  static OpenRouteHandlers handlers;
  return handlers;
}

IncomingFileService& IncomingFileService::instance() {
  static IncomingFileService service;
  return service;
}

void IncomingFileService::takeInitialFile(QObject* context, std::function<void(std::optional<QString>)> done) {
  QTimer::singleShot(0, context, [done = std::move(done)] { done(std::nullopt); });
}

void openIncomingPath(QWidget* context, const QString& path) {
  QString plain = path;
  if (plain.startsWith(QLatin1String("\\\\?\\"))) plain = plain.mid(4);
  const QString extension = QFileInfo(plain).suffix().toLower();
  const OpenRouteHandlers& handlers = OpenRouteHandlers::instance();
  const OpenRouteHandlers::Opener* opener = nullptr;
  switch (resolveOpenRoute(extension)) {
    case OpenRoute::oxsViewer: opener = &handlers.oxsViewer; break;
    case OpenRoute::autoImport: opener = &handlers.autoImport; break;
    case OpenRoute::rasterSetup: opener = &handlers.rasterSetup; break;
    case OpenRoute::pdfSetup: opener = &handlers.pdfSetup; break;
    case OpenRoute::unsupported: break;
  }
  if (opener != nullptr && *opener) {
    (*opener)(context, plain);
    return;
  }
  showSnackBar(context, extension.isEmpty()
                            ? QStringLiteral("Velmorin can't open that file — it has no file type.")
                            : QStringLiteral("Velmorin can't open .") + extension + QStringLiteral(" files."));
}

void showIncomingRefusal(QWidget* context, const QString& message) { showSnackBar(context, message); }

}  // namespace velmorin::app
