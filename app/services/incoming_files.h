// Files handed to the application, and which screen opens a file by its type.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmorin::app {

enum class OpenRoute { oxsViewer, autoImport, rasterSetup, pdfSetup, unsupported };

// "OpenRoute.autoImport" and so on.
QString openRouteText(OpenRoute route);

// A path's extension without its dot, lower-cased; empty when it has none.
QString incomingExt(const QString& path);

// Where a file with this extension (no dot, any case) opens: charts in the
// viewer, pattern PDFs and pictures in the automatic import.
OpenRoute resolveOpenRoute(const QString& extension);
// Where the manual setup of a file that the automatic import could not read
// goes: PDFs to the page setup, pictures to the manual corners.
OpenRoute manualRouteFor(const QString& extension);
// Whether the file is a picture the engine cannot read (HEIC, HEIF, AVIF),
// converted to PNG before an import.
bool importNeedsTranscode(const QString& path);

// A file handed to the application that it would not take.
struct IncomingRefusal {
  QString path;
  QString reason;  // a sentence for the user
};

// The process-wide source of incoming files: the file named on the command
// line (a desktop's "open with" starts the program so), handed out once.
// Nothing hands files to a running copy on this system, so neither signal
// fires here; the shell listens all the same.
class IncomingFileService : public QObject {
  Q_OBJECT
 public:
  static IncomingFileService& instance();
  // The program's arguments after its name; the first one that is not an
  // option becomes the start-up file.
  void setArguments(const QStringList& arguments);
  // Answers later, on the event loop, with the start-up file (once; none after).
  void takeInitialFile(QObject* context, std::function<void(std::optional<QString>)> done);

 signals:
  void fileReceived(const QString& path);
  void fileRefused(const IncomingRefusal& refusal);

 private:
  std::optional<QString> m_initial;
};

}  // namespace velmorin::app
