// Running file work off the UI thread and answering its outcome as a future.
#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>

namespace velmorin::app {

// Runs `work` on `pool`; its result or exception is the future's.
template <class Work>
auto runInBackground(QThreadPool& pool, Work work) -> QFuture<std::invoke_result_t<Work>> {
  using T = std::invoke_result_t<Work>;
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  pool.start([promise, work = std::move(work)]() mutable {
    try {
      if constexpr (std::is_void_v<T>) {
        work();
      } else {
        promise->addResult(work());
      }
    } catch (...) {
      promise->setException(std::current_exception());
    }
    promise->finish();
  });
  return future;
}

// The pool of the application's own background work (preview decoding,
// sweeps, exports), apart from Qt's global pool: Qt's image code on the UI
// thread splits a large conversion or smooth scaling over the global pool
// and waits for the pieces, so long jobs of ours there would stall it.
QThreadPool& backgroundPool();

// Runs `work` on the application's background pool.
template <class Work>
auto runInBackground(Work work) -> QFuture<std::invoke_result_t<Work>> {
  return runInBackground(backgroundPool(), std::move(work));
}

}  // namespace velmorin::app
