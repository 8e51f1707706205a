/*
 * Puts a routed page on a navigator or in its own window and has its close callback run once.
 * Several events can end a page, so a watch object owned by the page listens for them and keeps
 * the callback until the first one.
 */
#include "app/widgets/router.h"

#include <QEvent>

namespace velmorin::app {

PageNavigator* navigatorFor(QWidget* context) {
  if (auto* navigator = qobject_cast<PageNavigator*>(context)) return navigator;
  return PageNavigator::of(context);
}

namespace {

// Calls its function once, when its page closes (a window's close event, the
// page leaving its navigator, or the page's deletion).
class PageCloseWatch : public QObject {
 public:
  PageCloseWatch(QWidget* page, std::function<void()> closed) : QObject(page), m_closed(std::move(closed)) {
    page->installEventFilter(this);
  }
  ~PageCloseWatch() override { fire(); }
  void fire() {
    // The member is emptied before the call, so a later trigger, such as the deletion after a
    // close event, finds nothing to run.
    if (auto closed = std::exchange(m_closed, nullptr)) closed();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close && watched == parent()) fire();
    return false;
  }

 private:
  std::function<void()> m_closed;
};

}  // namespace

void Router::show(PageNavigator* navigator, QWidget* page, std::function<void()> closed) {
  auto* watch = new PageCloseWatch(page, std::move(closed));
  if (navigator != nullptr) {
    // With the watch as context object, the connection ends when the page and its watch are
    // deleted.
    QObject::connect(navigator, &PageNavigator::pageClosed, watch, [watch, page](QWidget* gone) {
      if (gone == page) watch->fire();
    });
    navigator->push(page);
    return;
  }
  page->setAttribute(Qt::WA_DeleteOnClose);
  page->show();
}

void closePage(QWidget* page) {
  if (PageNavigator* navigator = PageNavigator::of(page)) {
    navigator->popPage(page);
  } else {
    page->close();
  }
}

}  // namespace velmorin::app
