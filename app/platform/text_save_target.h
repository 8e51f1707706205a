// Where the application saves a text file the user asked for: a save dialog
// that names the path, then an atomic write. Every download goes through one
// TextSaveTarget, so that the dialog and the write can be served from one place.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

class QWidget;

namespace velmorin::app {

// A file that could not be written; the message names the path and the cause.
class FileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TextSaveTarget {
  // Asks the user where to save a file offered under `suggestedName`; no path
  // when the user cancels. Runs on the UI thread.
  std::function<std::optional<QString>(const QString& suggestedName)> askSavePath;
  // Replaces the file at `path` with `bytes` atomically and flushed to disk;
  // throws FileWriteError. Runs off the UI thread.
  std::function<void(const QString& path, const QByteArray& bytes)> writeAtomically;
};

// The desktop's save-file dialog (any file type, no title, no folder given)
// over `parent`, and writeFileAtomically.
TextSaveTarget desktopTextSaveTarget(QWidget* parent = nullptr);

// Writes `bytes` to a temporary file beside `path`, flushes it and renames it
// over `path`; on failure the file at `path` is left as it was.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace velmorin::app
