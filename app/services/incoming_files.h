// Files handed to the running application, and where an opened file goes.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace velmorin::app {

enum class OpenRoute { oxsViewer, autoImport, rasterSetup, pdfSetup, unsupported };

// Where a file with this extension (no dot, any case) goes.
OpenRoute resolveOpenRoute(const QString& extension);

// The screens that open each route; the chart viewer and the import flow set
// theirs. A route without an opener is refused with a message.
struct OpenRouteHandlers {
  using Opener = std::function<void(QWidget* context, const QString& path)>;
  Opener oxsViewer;
  Opener autoImport;
  Opener rasterSetup;
  Opener pdfSetup;
  static OpenRouteHandlers& instance();
};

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

// Routes `path` by its type to the screen that opens it, or says why it cannot.
void openIncomingPath(QWidget* context, const QString& path);
// Shows why an incoming file was refused.
void showIncomingRefusal(QWidget* context, const QString& message);

}  // namespace velmorin::app
