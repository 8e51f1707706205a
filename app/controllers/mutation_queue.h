// A serial queue of asynchronous actions: each starts when the one before it
// has ended, successfully or not, so a failure never blocks later actions.
#pragma once

#include "app/util/future_watch.h"

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <deque>
#include <exception>
#include <functional>
#include <memory>

namespace velmorin::app {

class MutationQueue : public QObject {
  Q_OBJECT
 public:
  using Done = std::function<void()>;
  explicit MutationQueue(QObject* parent = nullptr) : QObject(parent) {}

  // Queues `action`; it calls `done` once when it has ended.
  void runStep(std::function<void(Done done)> action);

  // Queues an action that returns a future; answers that future's outcome.
  template <class T>
  QFuture<T> run(std::function<QFuture<T>()> action) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> answer = promise->future();
    promise->start();
    runStep([this, promise, action = std::move(action)](Done done) {
      QFuture<T> future;
      try {
        future = action();
      } catch (...) {
        promise->setException(std::current_exception());
        promise->finish();
        done();
        return;
      }
      whenFinished(future, this, [promise, done](std::exception_ptr error, const QFuture<T>& finished) {
        if (error) {
          promise->setException(error);
        } else if constexpr (!std::is_void_v<T>) {
          promise->addResult(finished.result());
        }
        promise->finish();
        done();
      });
    });
    return answer;
  }

  // Actions queued or running.
  int pending() const { return m_pending; }

 private:
  void startNext();
  std::deque<std::function<void(Done)>> m_waiting;
  bool m_running = false;
  int m_pending = 0;
};

}  // namespace velmorin::app
