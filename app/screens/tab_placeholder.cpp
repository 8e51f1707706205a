/*
 * Lays out a tab screen as an app bar over one message; the screen must not have a layout yet.
 */
#include "app/screens/tab_placeholder.h"

#include "app/widgets/app_bar.h"
#include "app/widgets/velmorin_widgets.h"

#include <QVBoxLayout>

namespace velmorin::app {

void buildTabPlaceholder(QWidget* screen, const QString& title, const QString& message) {
  auto* layout = new QVBoxLayout(screen);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new AppBar(title, false, screen));
  // This stretch and the equal one below keep the message vertically centred.
  layout->addStretch(1);
  QLabel* text = makeLabel(message, TextStyle::bodyLarge, screen);
  text->setProperty("velmorinRole", QStringLiteral("variant"));
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(text);
  layout->addStretch(1);
}

}  // namespace velmorin::app
