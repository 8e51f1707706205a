#include "app/widgets/page_navigator.h"

#include <QPointer>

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
  if (index <= 0) return;
  while (count() > index) {
    QWidget* top = widget(count() - 1);
    removeWidget(top);
    top->hide();
    top->deleteLater();
  }
  setCurrentIndex(count() - 1);
  emit pagesChanged();
}

void PageNavigator::popToFirst() {
  if (count() > 1) popPage(widget(1));
}

void pushPageAndWait(QWidget* context, QWidget* page, std::function<void()> closed) {
  QPointer<QWidget> guard(context);
  QObject::connect(page, &QObject::destroyed, context, [guard, closed] {
    if (guard && closed) closed();
  });
  if (PageNavigator* navigator = PageNavigator::of(context)) {
    navigator->push(page);
    return;
  }
  page->setAttribute(Qt::WA_DeleteOnClose);
  page->show();
}

}  // namespace velmorin::app
