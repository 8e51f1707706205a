#pragma once
// The asynchronous call path: `NativeLibApi::call<id>(arguments...)` writes
// the arguments in the function's wire order into a RequestBuffer in engine
// memory, opens a one-shot reply port, dispatches, and returns a QFuture that
// the reply completes on the UI thread: with the decoded result (status 0),
// NativeCallError with the engine's text (status 1), NativeStreamClosed
// (status 2), NativeCallPanic (status 3), NativeReplyError for any other
// status or a malformed reply, and NativeCallError when no reply comes before
// the call deadline. A call that cannot be sent (an argument out of its wire
// range, a missing export) gives an already failed future; nothing is sent.
// The reply is decoded on the engine's thread that posts it; the future is
// completed on the UI thread.

#include <QFuture>
#include <QPromise>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/bridge/api_definition.h"
#include "app/bridge/native_binding.h"
#include "app/bridge/reply_ports.h"
#include "app/bridge/wire_codec.h"

namespace velmorin::app {

// The lower camel case form of a table name (mark_rect -> markRect).
QString camelName(std::string_view snake);

// Reads a reply's status: returns a reader placed after it for status 0 and
// throws the call's error for every other status.
ReplyReader openReply(const NativeMessage& message, bool hasErrorChannel);

// An already failed future.
template <class T>
QFuture<T> failedFuture(std::exception_ptr error) {
  QPromise<T> promise;
  promise.start();
  promise.setException(error);
  promise.finish();
  return promise.future();
}

class NativeLibApi;

template <class Function, class Params = typename Function::ParamTags>
struct NativeTask;

class NativeLibApi {
 public:
  // Longer than the engine's longest time budget (imports stop after 300 s),
  // with room for a job that waited behind others on the engine's pool.
  static constexpr std::chrono::milliseconds kDefaultCallDeadline{std::chrono::seconds(360)};

  explicit NativeLibApi(std::shared_ptr<NativeBinding> binding);

  // Calls the API function `Id` with its arguments in wire order.
  template <ApiId Id, class... Args>
  QFuture<ResultOf<Id>> call(Args&&... args) {
    return NativeTask<ApiFunction<Id>>::run(*this, std::forward<Args>(args)...);
  }

  // How long a call waits for its reply before it fails.
  void setCallDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }
  std::chrono::milliseconds callDeadline() const { return m_deadline; }

  NativeBinding& binding() { return *m_binding; }

  // Opens the reply port, writes the request with `encode` and dispatches it;
  // a failure before the hand-over closes the port and goes to
  // `pending.onFailure` at once.
  void send(int functionId, std::string_view name, const std::function<void(RequestBuffer&)>& encode,
            PendingReply pending);

 private:
  std::shared_ptr<NativeBinding> m_binding;
  std::chrono::milliseconds m_deadline = kDefaultCallDeadline;
};

namespace task_detail {
// Writes one argument; a refused value is reported with the wrapper's and the
// parameter's names.
template <class Tag, class Value>
void writeArgument(RequestBuffer& out, const Value& value, std::string_view function, std::string_view signature,
                   std::size_t index) {
  try {
    writeValue<Tag>(out, value, nullptr);
  } catch (const NativeArgumentError& error) {
    throw NativeArgumentError(camelName(function).toStdString() + ": " +
                              camelName(parameterName(signature, index)).toStdString() + ": " + error.what());
  }
}
}  // namespace task_detail

// One call of `Function`: its encode step and its reply decoding.
template <class Function, class... P>
struct NativeTask<Function, TagList<P...>> {
  using ResultTag = typename Function::ResultTag;
  using Result = wire::value_t<ResultTag>;

  static QFuture<Result> run(NativeLibApi& api, wire::value_t<P>... args) {
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();

    PendingReply pending;
    // The reply is read where the engine posts it; the UI thread is handed
    // the finished record and only completes the future.
    pending.decode = [promise](const NativeMessage& message) -> ReplyCompletion {
      try {
        ReplyReader reader = openReply(message, Function::kFallible);
        if constexpr (std::is_void_v<Result>) {
          return [promise] { promise->finish(); };
        } else {
          auto value = std::make_shared<Result>(reader.template read<ResultTag>());
          return [promise, value] {
            promise->addResult(std::move(*value));
            promise->finish();
          };
        }
      } catch (...) {
        return [promise, error = std::current_exception()] {
          promise->setException(error);
          promise->finish();
        };
      }
    };
    pending.onFailure = [promise](std::exception_ptr error) {
      promise->setException(error);
      promise->finish();
    };
    api.send(
        Function::kId, Function::kName,
        [&](RequestBuffer& out) {
          [[maybe_unused]] std::size_t index = 0;
          (task_detail::writeArgument<P>(out, args, Function::kName, Function::kSignature, index++), ...);
        },
        std::move(pending));
    return future;
  }
};

}  // namespace velmorin::app
