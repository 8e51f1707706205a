// Pages open through the router: a route is a small struct naming what to
// open (ChartViewerRoute{path}, ImportRoute{source, brand}; routes.h), the
// screen that owns the page registers how it is made, and opening a route
// pushes the page on the navigator of the window asked from and answers a
// future of the page's result, which completes when the page has closed.
//
//   // in the screen that owns the page, once at start-up:
//   Router::registerPage<PaletteEditorRoute>(&PaletteEditorScreen::open);
//   // anywhere else:
//   Task(this, openRoute(this, PaletteEditorRoute{path})).then([this] { reload(); });
//
// A route whose page is not built into the program cannot be opened:
// canOpen<Route>() is false (callers offer it disabled) and openRoute answers
// a failed future. Widgets open routes; they never include screens.
#pragma once

#include "app/widgets/page_navigator.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace velmorin::app {

// The answer a page gives its route's caller when it closes; a page that
// sets none answers the result's default (none for an optional).
template <class Result>
class RouteReply {
 public:
  RouteReply() : m_value(std::make_shared<Result>()) {}
  void setResult(Result value) { *m_value = std::move(value); }
  const Result& result() const { return *m_value; }

 private:
  std::shared_ptr<Result> m_value;
};
template <>
class RouteReply<void> {};

// Where a route is opened from: the widget that asked, the navigator that
// shows the page (null when the widget is in none; the page then opens as a
// window of its own) and the reply the page can give.
template <class Route>
struct RouteOpening {
  QWidget* context = nullptr;
  PageNavigator* navigator = nullptr;
  RouteReply<typename Route::Result> reply;
};

// Makes the page of a route, or does the route's work and answers null when
// it needs no page of its own (switching tabs). May throw: the open fails.
template <class Route>
using PageMaker = QWidget* (*)(const Route& route, RouteOpening<Route>& opening);

// The page maker of each route, one slot per route type.
template <class Route>
struct RouteSlot {
  static inline PageMaker<Route> maker = nullptr;
};

// The navigator that shows pages for `context`: `context` itself when it is one.
PageNavigator* navigatorFor(QWidget* context);

class RouteUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Router {
 public:
  template <class Route>
  static void registerPage(PageMaker<Route> maker) {
    RouteSlot<Route>::maker = maker;
  }
  template <class Route>
  static bool canOpen() {
    return RouteSlot<Route>::maker != nullptr;
  }

  template <class Route>
  static QFuture<typename Route::Result> open(QWidget* context, const Route& route) {
    using Result = typename Route::Result;
    PageMaker<Route> maker = RouteSlot<Route>::maker;
    if (maker == nullptr) {
      return QtFuture::makeExceptionalFuture<Result>(
          std::make_exception_ptr(RouteUnavailable("this page is not part of the program")));
    }
    RouteOpening<Route> opening{context, navigatorFor(context), {}};
    QWidget* page = nullptr;
    try {
      page = maker(route, opening);
    } catch (...) {
      return QtFuture::makeExceptionalFuture<Result>(std::current_exception());
    }
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> closed = promise->future();
    auto answer = [promise, reply = opening.reply] {
      if constexpr (!std::is_void_v<Result>) {
        promise->addResult(reply.result());
      } else {
        static_cast<void>(reply);
      }
      promise->finish();
    };
    if (page == nullptr) {
      answer();
      return closed;
    }
    show(opening.navigator, page, answer);
    return closed;
  }

 private:
  // Shows the page and calls `closed` once, when it leaves the navigator,
  // closes its window or is deleted.
  static void show(PageNavigator* navigator, QWidget* page, std::function<void()> closed);
};

template <class Route>
QFuture<typename Route::Result> openRoute(QWidget* context, const Route& route) {
  return Router::open(context, route);
}

// Closes `page`: pops it from its navigator, or closes its own window.
void closePage(QWidget* page);

}  // namespace velmorin::app
