// The card of a modal dialog shown over a screen (ModalOverlay): a title,
// its content (scrolling when asked) and a row of actions at the right.
//
//   DialogCard card = makeDialogCard("renameDialog", "Rename chart", false);
//   addText(card.content, "A new name for the chart.", card.panel);
//   QPushButton* ok = addCardAction(card, ButtonKind::filled, "Rename", "renameConfirm");
//   ModalOverlay* overlay = openCard(this, card, 400);
#pragma once

#include "app/theme/app_theme.h"
#include "app/widgets/velmorin_widgets.h"

#include <QString>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace velmorin::app {

class ModalOverlay;

struct DialogCard {
  QFrame* panel = nullptr;
  QLabel* title = nullptr;
  QVBoxLayout* content = nullptr;
  QHBoxLayout* actions = nullptr;
};

// A card named `objectName`; its title label is named "dialogTitle".
DialogCard makeDialogCard(const QString& objectName, const QString& title, bool scrolling);
// A wrapped, selectable text added to `column`.
QLabel* addText(QVBoxLayout* column, const QString& text, QWidget* parent, TextStyle style = TextStyle::bodyMedium);
// A button added to the card's actions, named `objectName`.
QPushButton* addCardAction(DialogCard& card, ButtonKind kind, const QString& label, const char* objectName);
// Shows the card over `context`'s window, at most `width` wide (a sheet at
// the bottom, at most 70 % of the window high, with `bottom`).
ModalOverlay* openCard(QWidget* context, const DialogCard& card, int width, bool bottom = false,
                       bool dismissible = true);

}  // namespace velmorin::app
