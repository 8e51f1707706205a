/*
 * Chooses by extension alone which screen opens a file, without looking at its contents, and holds
 * the file named at program start. The routing functions lower-case the extension before comparing
 * it with the lists, whose entries are lower case without a dot. setArguments() must run before
 * takeInitialFile(), which empties the stored path as it answers.
 */
#include "app/services/incoming_files.h"

#include <QFileInfo>
#include <QTimer>

namespace velmorin::app {
namespace {

const QStringList& rasterExtensions() {
  static const QStringList set = {"png", "jpg", "jpeg", "webp", "gif", "bmp", "tif", "tiff", "heic", "heif", "avif"};
  return set;
}

// Each entry is also in rasterExtensions(); one listed only here would resolve as unsupported.
const QStringList& transcodedExtensions() {
  static const QStringList set = {"heic", "heif", "avif"};
  return set;
}

bool openable(const QString& ext) {
  return ext == QLatin1String("oxs") || ext == QLatin1String("pdf") || rasterExtensions().contains(ext);
}

}  // namespace

QString openRouteText(OpenRoute route) {
  switch (route) {
    case OpenRoute::oxsViewer: return QStringLiteral("OpenRoute.oxsViewer");
    case OpenRoute::autoImport: return QStringLiteral("OpenRoute.autoImport");
    case OpenRoute::rasterSetup: return QStringLiteral("OpenRoute.rasterSetup");
    case OpenRoute::pdfSetup: return QStringLiteral("OpenRoute.pdfSetup");
    case OpenRoute::unsupported: break;
  }
  return QStringLiteral("OpenRoute.unsupported");
}

// Only the part after the last dot counts: "chart.v2.PDF" gives "pdf".
QString incomingExt(const QString& path) { return QFileInfo(path).suffix().toLower(); }

OpenRoute resolveOpenRoute(const QString& extension) {
  const QString ext = extension.toLower();
  if (!openable(ext)) return OpenRoute::unsupported;
  if (ext == QLatin1String("oxs")) return OpenRoute::oxsViewer;
  return OpenRoute::autoImport;
}

OpenRoute manualRouteFor(const QString& extension) {
  const QString ext = extension.toLower();
  if (ext == QLatin1String("pdf")) return OpenRoute::pdfSetup;
  if (rasterExtensions().contains(ext)) return OpenRoute::rasterSetup;
  if (ext == QLatin1String("oxs")) return OpenRoute::oxsViewer;
  return OpenRoute::unsupported;
}

bool importNeedsTranscode(const QString& path) { return transcodedExtensions().contains(incomingExt(path)); }

IncomingFileService& IncomingFileService::instance() {
  static IncomingFileService service;
  return service;
}

void IncomingFileService::setArguments(const QStringList& arguments) {
  // Arguments naming no file thus clear an earlier path.
  m_initial.reset();
  for (const QString& argument : arguments) {
    if (argument.isEmpty() || argument.startsWith(QLatin1Char('-'))) continue;
    // Resolved now, so a later change of working directory cannot alter which file is meant.
    m_initial = QFileInfo(argument).absoluteFilePath();
    return;
  }
}

void IncomingFileService::takeInitialFile(QObject* context, std::function<void(std::optional<QString>)> done) {
  // Taken before the timer fires, so a second call gets none even while the first answer is
  // pending. If `context` is destroyed first, `done` never runs and the path is gone.
  std::optional<QString> initial = std::exchange(m_initial, std::nullopt);
  QTimer::singleShot(0, context, [done = std::move(done), initial] { done(initial); });
}

}  // namespace velmorin::app
