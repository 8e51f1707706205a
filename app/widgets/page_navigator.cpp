/*
 * Keeps pages in a QStackedWidget whose index order is the stacking order, with the first page at
 * index 0. Closing runs through popPage, which trims from the top down, and replaceFirst uses the
 * same path before it swaps the remaining page.
 */
#include "app/widgets/page_navigator.h"

namespace velmorin::app {

PageNavigator::PageNavigator(QWidget* parent) : QStackedWidget(parent) {}

PageNavigator* PageNavigator::of(const QWidget* widget) {
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w != nullptr; w = w->parentWidget()) {
    if (auto* navigator = qobject_cast<PageNavigator*>(w)) return navigator;
  }
  return nullptr;
}

void PageNavigator::push(QWidget* page) {
  addWidget(page);
  setCurrentWidget(page);
  page->setFocus();
  emit pagesChanged();
}

void PageNavigator::pop() {
  if (count() <= 1) return;
  popPage(widget(count() - 1));
}

void PageNavigator::popPage(QWidget* page) {
  const int index = indexOf(page);
  // Index -1 means the page is not in this stack and 0 is the first page; both leave the stack as
  // it is.
  if (index <= 0) return;
  while (count() > index) {
    QWidget* top = widget(count() - 1);
    removeWidget(top);
    top->hide();
    top->deleteLater();
    emit pageClosed(top);
  }
  setCurrentIndex(count() - 1);
  emit pagesChanged();
}

void PageNavigator::popToFirst() {
  if (count() > 1) popPage(widget(1));
}

void PageNavigator::replaceFirst(QWidget* page) {
  popToFirst();
  QWidget* old = count() > 0 ? widget(0) : nullptr;
  insertWidget(0, page);
  setCurrentWidget(page);
  page->setFocus();
  if (old) {
    removeWidget(old);
    emit pageClosed(old);
    old->deleteLater();
  }
  emit pagesChanged();
}

}  // namespace velmorin::app
