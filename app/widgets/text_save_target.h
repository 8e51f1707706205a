// Where the application saves a text file the user asked for: a save dialog
// that names the path, then an atomic write. Every download goes through one
// TextSaveTarget, so that the dialog and the write can be served from one place.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace velmorin::app {

struct TextSaveTarget {
  // Asks the user where to save a file offered under `suggestedName`; no path
  // when the user cancels. Runs on the UI thread.
  std::function<std::optional<QString>(const QString& suggestedName)> askSavePath;
  // Replaces the file at `path` with `bytes` atomically and flushed to disk;
  // throws when it cannot. Runs off the UI thread.
  std::function<void(const QString& path, const QByteArray& bytes)> writeAtomically;
};

// The desktop's save-file dialog (any file type, no title, no folder given)
// over `parent`, and the file store's atomic write (writeFileAtomically).
TextSaveTarget desktopTextSaveTarget(QWidget* parent = nullptr);

}  // namespace velmorin::app
