// Files handed to the running application, and where an opened file goes.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace velmorin::app {

enum class OpenRoute { oxsViewer, autoImport, rasterSetup, pdfSetup, unsupported };

// Where a file with this extension (no dot, any case) goes.
OpenRoute resolveOpenRoute(const QString& extension);

// The process-wide source of incoming files. On this system nothing hands
// files to a running application, so neither signal fires and there is never
// a start-up file; the shell listens all the same.
class IncomingFileService : public QObject {
  Q_OBJECT
 public:
  static IncomingFileService& instance();
  // Answers later, on the event loop, with the file the application was started with.
  void takeInitialFile(QObject* context, std::function<void(std::optional<QString>)> done);

 signals:
  void fileReceived(const QString& path);
  void fileRefused(const QString& message);
};

}  // namespace velmorin::app
