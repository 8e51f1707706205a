// Saving a text file that the user downloads from a portable chart or the
// portable library.
#pragma once

#include <QFuture>
#include <QString>

#include "app/widgets/text_save_target.h"

namespace velmorin::app {

// Asks where to save `text` (offered as `fileName`), then writes it as UTF-8,
// replacing any file there. The future holds true when the file was written,
// false when the user cancelled (nothing is written), or the dialog's or the
// write's error. The dialog runs at once on the calling (UI) thread, the
// write off it.
QFuture<bool> downloadText(const QString& fileName, const QString& text, const TextSaveTarget& target);
QFuture<bool> downloadText(const QString& fileName, const QString& text);
// The same for bytes, written unchanged.
QFuture<bool> downloadBytes(const QString& fileName, const QByteArray& bytes, const TextSaveTarget& target);

}  // namespace velmorin::app
