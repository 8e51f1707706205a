// The states a tab's list shows around its rows: the spinner of the first
// load, the thin bar of a reload, and the view shown when no row is left.
#pragma once

#include "app/theme/icons.h"

#include <QString>

class QProgressBar;
class QVBoxLayout;
class QWidget;

namespace velmorin::app {

// A centred turning spinner, shown while a list is loaded the first time.
QWidget* makeLoadingView(QWidget* parent);
// A thin turning bar over a list being loaded again.
QProgressBar* makeThinProgressBar(QWidget* parent);
// Removes every item of the column; its widgets are hidden at once and
// deleted once the current event is done (one of them may be running it).
void clearColumn(QVBoxLayout* column);

// The view of an empty list: a large faded icon, a title and a line of text.
struct EmptyListView {
  QString objectName;
  MaterialIcon icon;
  QString title;
  QString text;
};
// Fills `view` with it and answers its column, where the caller may add its
// buttons before closing it with addStretch().
QVBoxLayout* buildEmptyListView(QWidget* view, const EmptyListView& content);

}  // namespace velmorin::app
