/*
 * Builds the save target from Qt's save dialog and writeFileAtomically, keeping the dialog's
 * parent only as a guarded pointer.
 */
#include "app/widgets/text_save_target.h"

#include <QFileDialog>
#include <QPointer>

#include "app/services/file_store.h"

namespace velmorin::app {

TextSaveTarget desktopTextSaveTarget(QWidget* parent) {
  const QPointer<QWidget> owner(parent);
  return TextSaveTarget{
      [owner](const QString& suggestedName) -> std::optional<QString> {
        const QString path = QFileDialog::getSaveFileName(owner.data(), QString(), suggestedName);
        // Qt reports a cancelled dialog as an empty path.
        if (path.isEmpty()) return std::nullopt;
        return path;
      },
      &writeFileAtomically,
  };
}

}  // namespace velmorin::app
