/*
 * Builds the widgets a list shows while it loads, reloads or has no rows, and empties a column so
 * that it can be filled again.
 */
#include "app/widgets/list_states.h"

#include "app/theme/app_theme.h"
#include "app/widgets/velmorin_widgets.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

namespace velmorin::app {

QWidget* makeLoadingView(QWidget* parent) {
  auto* view = new QWidget(parent);
  auto* column = new QVBoxLayout(view);
  auto* spinner = new QProgressBar(view);
  // An empty range (0 to 0) puts the bar in its busy state, which shows activity without a
  // percentage.
  spinner->setRange(0, 0);
  spinner->setMaximumWidth(160);
  spinner->setTextVisible(false);
  column->addWidget(spinner, 0, Qt::AlignCenter);
  return view;
}

QProgressBar* makeThinProgressBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedHeight(3);
  return bar;
}

void clearColumn(QVBoxLayout* column) {
  // takeAt hands the item over to this loop, and deleting an item does not delete its widget, so
  // the two are disposed of separately.
  while (QLayoutItem* item = column->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

// The view must not have a layout yet, since the column is installed as its layout. The stretch at
// the top centres the content only once the caller adds the matching one at the end.
QVBoxLayout* buildEmptyListView(QWidget* view, const EmptyListView& content) {
  view->setObjectName(content.objectName);
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(24, 32, 24, 32);
  column->setSpacing(12);
  column->addStretch();
  QColor faded = currentTheme().color(ColorRole::onSurfaceVariant);
  faded.setAlphaF(0.4);
  auto* icon = new QLabel(view);
  // The pixmap is drawn for the view's pixel ratio at this moment and is not redrawn later, nor is
  // its theme colour.
  icon->setPixmap(materialIconPixmap(content.icon, 72, faded, false, view->devicePixelRatioF()));
  column->addWidget(icon, 0, Qt::AlignHCenter);
  QLabel* title = makeLabel(content.title, TextStyle::titleMedium, view);
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  QLabel* text = makeLabel(content.text, TextStyle::bodyMedium, view);
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignCenter);
  column->addWidget(text);
  return column;
}

}  // namespace velmorin::app
