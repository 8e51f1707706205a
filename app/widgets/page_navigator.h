// The stack of pages of the main window: the home page first, every other
// screen pushed on top of it and popped when it closes.
#pragma once

#include <QStackedWidget>

namespace velmorin::app {

class PageNavigator : public QStackedWidget {
  Q_OBJECT
 public:
  explicit PageNavigator(QWidget* parent = nullptr);

  // The navigator that shows `widget` (the nearest one among its parents), or null.
  static PageNavigator* of(const QWidget* widget);

  // Shows `page` on top; the navigator takes it over.
  void push(QWidget* page);
  // Closes the top page (never the first); it is deleted later.
  void pop();
  // Closes `page` and every page above it (never the first page).
  void popPage(QWidget* page);
  // Closes every page above the first.
  void popToFirst();
  // Puts `page` in place of the first page, closing every page; the navigator
  // takes `page` over and the old first page is deleted later.
  void replaceFirst(QWidget* page);
  int depth() const { return count(); }
  QWidget* top() const { return currentWidget(); }

 signals:
  void pagesChanged();
  // `page` left the stack (it is deleted later).
  void pageClosed(QWidget* page);
};

}  // namespace velmorin::app
