/*
 * Builds a dialog in steps that share one DialogCard: makeDialogCard lays out the panel with its
 * title, content column and action row, addText and addCardAction fill the column and the row, and
 * openCard hands the panel to a ModalOverlay. Fill the card before opening it, because the overlay
 * measures the panel as it opens.
 */
#include "app/widgets/dialog_card.h"

#include "app/widgets/modal_overlay.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmorin::app {

DialogCard makeDialogCard(const QString& objectName, const QString& title, bool scrolling) {
  DialogCard card;
  card.panel = makeRoleFrame("card");
  card.panel->setObjectName(objectName);
  auto* layout = new QVBoxLayout(card.panel);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(12);
  card.title = makeLabel(title, TextStyle::titleLarge, card.panel);
  card.title->setObjectName(QStringLiteral("dialogTitle"));
  card.title->setWordWrap(true);
  layout->addWidget(card.title);
  if (scrolling) {
    QScrollArea* area = nullptr;
    card.content = makeScrollingColumn(card.panel, &area, 10);
    // The stretch of 1 gives the scroll area the height that the title and actions leave, so both
    // stay in view when the panel's height is capped.
    layout->addWidget(area, 1);
  } else {
    card.content = new QVBoxLayout;
    card.content->setSpacing(10);
    layout->addLayout(card.content);
  }
  card.actions = new QHBoxLayout;
  // The leading stretch keeps the buttons at the right, in the order they are added.
  card.actions->addStretch();
  layout->addLayout(card.actions);
  return card;
}

QLabel* addText(QVBoxLayout* column, const QString& text, QWidget* parent, TextStyle style) {
  QLabel* label = makeLabel(text, style, parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(label);
  return label;
}

QPushButton* addCardAction(DialogCard& card, ButtonKind kind, const QString& label, const char* objectName) {
  QPushButton* button = makeButton(kind, label, std::nullopt, card.panel);
  button->setObjectName(QLatin1String(objectName));
  card.actions->addWidget(button);
  return button;
}

ModalOverlay* openCard(QWidget* context, const DialogCard& card, int width, bool bottom, bool dismissible) {
  OverlayLayout place;
  place.maxWidth = width;
  place.bottom = bottom;
  // For a window 800 high the cap is 560, below the 752 that the default margins leave.
  if (bottom) place.maxHeight = [](int height) { return int(height * 0.7); };
  return ModalOverlay::open(context, card.panel, place, dismissible);
}

}  // namespace velmorin::app
