// Short messages at the bottom of the window.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace velmorin::app {

// A button on a message: `run` is called when it is pressed, and the message
// then closes.
struct SnackBarAction {
  QString label;
  std::function<void()> run;
};

// How a message ended: its action was pressed, or it closed some other way
// (time ran out, it was replaced or hidden).
enum class SnackBarClose { action, other };

// Shows `text` at the bottom of `context`'s window for `durationMs`, replacing
// any message shown there. With an action the message carries its button;
// `closed` is called once when this message goes away, however it goes.
void showSnackBar(QWidget* context, const QString& text, int durationMs = 4000, SnackBarAction action = {},
                  std::function<void(SnackBarClose)> closed = {});

// Hides the message shown in `context`'s window, if any.
void hideSnackBars(QWidget* context);

// The message shown in `context`'s window now (empty when none).
QString currentSnackBarText(const QWidget* context);
// The label of the current message's action button (empty when none), and a
// press of it, as a user would (false when there is no action).
QString currentSnackBarActionLabel(const QWidget* context);
bool triggerSnackBarAction(QWidget* context);

}  // namespace velmorin::app
