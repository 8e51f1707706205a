// Short messages at the bottom of the window.
#pragma once

#include <QString>

class QWidget;

namespace velmorin::app {

// Shows `text` at the bottom of `context`'s window for `durationMs`, replacing
// any message shown there.
void showSnackBar(QWidget* context, const QString& text, int durationMs = 4000);

// The message shown in `context`'s window now (empty when none).
QString currentSnackBarText(const QWidget* context);

}  // namespace velmorin::app
