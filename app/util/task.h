// The one way the application waits for asynchronous work: a chain of steps
// that run on the receiver's thread, each when the step before has answered.
//
//   Task(this, charts->summary(chart))
//       .guardedBy([this, generation] { return generation == m_generation; })
//       .holding(m_busy)
//       .then([this](const ChartSummary& summary) { return charts->preview(...); })  // waits for it
//       .then([this](const QByteArray& png) { store(png); })
//       .onFailed([this](std::exception_ptr error) { report(error); });
//
// A step may return a QFuture (the next step gets its value), a value, or
// nothing. The chain stops, quietly, once the receiver is gone or its guard
// says the answers are stale (another chart was opened meanwhile); a failure
// of any step goes to the onFailed handler, once. The busy flag stays raised
// from holding() until the chain ends, however it ends.
#pragma once

#include "app/util/future_watch.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace velmorin::app {

// A flag that is raised while any of its holds is kept.
class BusyFlag : public QObject {
  Q_OBJECT
 public:
  // Raised until the last copy of the hold is gone.
  class Hold {
   public:
    Hold() = default;
    explicit operator bool() const { return m_token != nullptr; }

   private:
    friend class BusyFlag;
    std::shared_ptr<void> m_token;
  };

  explicit BusyFlag(QObject* parent = nullptr) : QObject(parent) {}
  Hold hold();
  bool isSet() const { return m_holds > 0; }
  // Lowers the flag now, whatever holds are still kept: their release no
  // longer counts (the work they were kept for was dropped).
  void reset();

 signals:
  // Raised or lowered.
  void changed(bool set);

 private:
  void release(quint64 epoch);
  int m_holds = 0;
  quint64 m_epoch = 0;
};

// A future that answers `fallback` where `future` fails.
template <class T>
QFuture<T> recovered(QFuture<T> future, T fallback) {
  return future.onFailed([fallback = std::move(fallback)] { return fallback; });
}
// A future that ends without a failure where `future` fails.
inline QFuture<void> recovered(QFuture<void> future) {
  return future.onFailed([] {});
}

namespace task_detail {

// What the links of one chain share.
class Chain {
 public:
  explicit Chain(QObject* receiver) : m_receiver(receiver) {}
  QObject* receiver() const { return m_receiver.data(); }
  bool live() const { return m_receiver && (!m_current || m_current()); }
  void setGuard(std::function<bool()> current) { m_current = std::move(current); }
  void setHold(BusyFlag::Hold hold) { m_hold = std::move(hold); }
  void setFailureHandler(std::function<void(std::exception_ptr)> handler) { m_failed = std::move(handler); }
  void setEndHandler(std::function<void()> handler) { m_ended = std::move(handler); }
  void fail(std::exception_ptr error) {
    auto handler = std::exchange(m_failed, nullptr);
    if (live() && handler) handler(error);
    end();
  }
  void end() {
    m_hold = BusyFlag::Hold();
    m_failed = nullptr;
    if (auto ended = std::exchange(m_ended, nullptr)) ended();
  }

 private:
  QPointer<QObject> m_receiver;
  std::function<bool()> m_current;
  BusyFlag::Hold m_hold;
  std::function<void(std::exception_ptr)> m_failed;
  std::function<void()> m_ended;
};

template <class T>
struct Link {
  std::function<void(const QFuture<T>&)> next;
};

template <class R>
struct Unwrapped {
  using type = R;
};
template <class U>
struct Unwrapped<QFuture<U>> {
  using type = U;
};

template <class Step, class T>
auto invokeStep(Step& step, const QFuture<T>& done) {
  if constexpr (std::is_void_v<T>) {
    return step();
  } else {
    return step(done.result());
  }
}

template <class Step, class T>
using StepResult = decltype(invokeStep(std::declval<Step&>(), std::declval<const QFuture<T>&>()));

}  // namespace task_detail

template <class T>
class Task {
 public:
  // Waits for `future` on `receiver`'s thread.
  Task(QObject* receiver, QFuture<T> future) : Task(std::make_shared<task_detail::Chain>(receiver)) {
    watch(m_chain, m_link, std::move(future));
  }

  // `current` is asked before every step; false drops the rest of the chain.
  Task&& guardedBy(std::function<bool()> current) && {
    m_chain->setGuard(std::move(current));
    return std::move(*this);
  }
  // Keeps `busy` raised until the chain ends.
  Task&& holding(BusyFlag& busy) && {
    m_chain->setHold(busy.hold());
    return std::move(*this);
  }

  // The next step, with this step's value.
  template <class Step>
  auto then(Step step) && {
    using R = task_detail::StepResult<Step, T>;
    using U = typename task_detail::Unwrapped<R>::type;
    Task<U> next(m_chain);
    m_link->next = [chain = m_chain, link = next.m_link, step = std::move(step)](const QFuture<T>& done) mutable {
      try {
        if constexpr (!std::is_same_v<R, U>) {
          Task<U>::watch(chain, link, task_detail::invokeStep(step, done));
        } else if constexpr (std::is_void_v<U>) {
          task_detail::invokeStep(step, done);
          Task<U>::deliver(chain, link, QtFuture::makeReadyFuture());
        } else {
          Task<U>::deliver(chain, link, QtFuture::makeReadyFuture(task_detail::invokeStep(step, done)));
        }
      } catch (...) {
        chain->fail(std::current_exception());
      }
    };
    return next;
  }

  // Where a failure of any step goes.
  void onFailed(std::function<void(std::exception_ptr)> handler) && { m_chain->setFailureHandler(std::move(handler)); }

  // The chain's outcome as a future: the last step's value, or the first
  // failure; cancelled when the chain was dropped as stale.
  QFuture<T> future() && {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    // The promise finishes once, when the chain ends.
    m_link->next = [promise, chain = m_chain](const QFuture<T>& done) {
      if constexpr (!std::is_void_v<T>) promise->addResult(done.result());
      chain->end();
    };
    m_chain->setFailureHandler([promise](std::exception_ptr error) { promise->setException(error); });
    m_chain->setEndHandler([promise] { promise->finish(); });
    return promise->future();
  }

 private:
  template <class>
  friend class Task;
  using Chain = task_detail::Chain;
  using Link = task_detail::Link<T>;

  explicit Task(std::shared_ptr<Chain> chain) : m_chain(std::move(chain)), m_link(std::make_shared<Link>()) {}

  static void watch(const std::shared_ptr<Chain>& chain, const std::shared_ptr<Link>& link, QFuture<T> future) {
    QObject* receiver = chain->receiver();
    if (receiver == nullptr) return;
    whenFinished(future, receiver, [chain, link](std::exception_ptr error, const QFuture<T>& done) {
      if (error) {
        if (!chain->live()) return chain->end();
        return chain->fail(error);
      }
      deliver(chain, link, done);
    });
  }

  static void deliver(const std::shared_ptr<Chain>& chain, const std::shared_ptr<Link>& link, const QFuture<T>& done) {
    if (!chain->live() || !link->next) return chain->end();
    auto next = std::exchange(link->next, nullptr);
    next(done);
  }

  std::shared_ptr<Chain> m_chain;
  std::shared_ptr<Link> m_link;
};

}  // namespace velmorin::app
