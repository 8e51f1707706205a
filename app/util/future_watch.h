// Running code on the UI thread when a QFuture finishes.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <exception>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace velmorin::app {

// The exception a finished future holds (a cancelled future without one counts
// as failed too), or null when it has its result.
template <class T>
std::exception_ptr futureFailure(QFuture<T> future) {
  try {
    future.waitForFinished();
  } catch (...) {
    return std::current_exception();
  }
  if constexpr (!std::is_void_v<T>) {
    if (future.resultCount() > 0) return nullptr;
  } else {
    if (!future.isCanceled()) return nullptr;
  }
  return std::make_exception_ptr(std::runtime_error("the call was cancelled"));
}

// The text of an exception for people and the debug console.
QString exceptionText(std::exception_ptr error);

// Runs `done(error, future)` on `context`'s thread when `future` finishes;
// nothing runs once `context` is gone. `error` is null on success.
template <class T, class Done>
void whenFinished(const QFuture<T>& future, QObject* context, Done&& done) {
  auto* watcher = new QFutureWatcher<T>(context);
  QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                   [watcher, done = std::forward<Done>(done)]() mutable {
                     watcher->deleteLater();
                     const QFuture<T> finished = watcher->future();
                     done(futureFailure(finished), finished);
                   });
  watcher->setFuture(future);
}

}  // namespace velmorin::app
