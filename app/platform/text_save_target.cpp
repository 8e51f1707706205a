/*
 * Pairs a save dialog with a write that replaces the target only on commit. A failing step of the
 * write throws FileWriteError with the path and Qt's error text.
 */
#include "app/platform/text_save_target.h"

#include <QFileDialog>
#include <QPointer>
#include <QSaveFile>

namespace velmorin::app {

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  const auto fail = [&](const QString& cause) {
    throw FileWriteError(QStringLiteral("Could not write %1: %2").arg(path, cause).toStdString());
  };
  if (!file.open(QIODevice::WriteOnly)) fail(file.errorString());
  if (file.write(bytes) != bytes.size()) {
    // Read before cancelWriting, which puts its own error text in place.
    const QString cause = file.errorString();
    file.cancelWriting();
    fail(cause);
  }
  // Flushes, syncs and renames over the target; the temporary file goes on failure.
  if (!file.commit()) fail(file.errorString());
}

TextSaveTarget desktopTextSaveTarget(QWidget* parent) {
  // Turns null if the widget is destroyed before the dialog is asked for; the dialog then opens
  // without a parent.
  const QPointer<QWidget> owner(parent);
  return TextSaveTarget{
      [owner](const QString& suggestedName) -> std::optional<QString> {
        const QString path = QFileDialog::getSaveFileName(owner.data(), QString(), suggestedName);
        if (path.isEmpty()) return std::nullopt;
        return path;
      },
      &writeFileAtomically,
  };
}

}  // namespace velmorin::app
