#include "app/services/incoming_files.h"

#include "app/widgets/snack_bar.h"

#include <QFileInfo>
#include <QRegularExpression>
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

std::optional<QString> importErrorKind(const QString& errorText) {
  static const QRegularExpression token(QStringLiteral("\\[([a-z][a-z0-9_]*)\\]"));
  const QRegularExpressionMatch match = token.match(errorText);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1);
}

QString importErrorExplanation(const std::optional<QString>& kind) {
  static const QList<QPair<QString, QString>> sentences = {
      {QStringLiteral("bad_option"), QStringLiteral("This is already a Velmorin chart — open it directly.")},
      {QStringLiteral("not_a_pdf"), QStringLiteral("This file isn't a PDF we can read.")},
      {QStringLiteral("unsupported_feature"), QStringLiteral("Velmorin cannot read part of this PDF yet.")},
      {QStringLiteral("no_chart_found"), QStringLiteral("We couldn't find a chart grid in this file.")},
      {QStringLiteral("not_an_image"), QStringLiteral("Could not open this image. Try another image file.")},
      {QStringLiteral("io_error"), QStringLiteral("Could not open the file. Check that it is still available.")},
      {QStringLiteral("too_large"), QStringLiteral("This file is too large to check.")},
      {QStringLiteral("too_complex"), QStringLiteral("This PDF is too complex to read automatically.")},
      {QStringLiteral("timeout"), QStringLiteral("This file took too long to read.")},
      {QStringLiteral("unsupported_format"), QStringLiteral("Velmorin cannot read this file type.")},
  };
  if (kind) {
    for (const auto& [token, sentence] : sentences) {
      if (token == *kind) return sentence;
    }
  }
  return QStringLiteral("Could not read this file automatically.");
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
