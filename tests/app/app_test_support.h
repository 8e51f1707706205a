#pragma once
// Helpers of the application's bridge tests: waiting for an engine call's
// future on the UI thread's event loop, reading its failure, and an in-process
// stand-in for the engine's exports that records every request.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QString>
#include <QtTest>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/bridge/api_definition.h"
#include "app/bridge/native_binding.h"
#include "app/bridge/native_errors.h"
#include "app/bridge/reply_ports.h"

namespace velmorin::apptest {

// Runs the event loop until the future is finished or `ms` have passed.
template <class T>
bool waitFor(const QFuture<T>& future, int ms = 20000) {
  QDeadlineTimer deadline(ms);
  while (!future.isFinished() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return future.isFinished();
}

// The exception a finished future holds, or null.
template <class T>
std::exception_ptr failureOf(QFuture<T> future) {
  try {
    future.waitForFinished();
    if constexpr (!std::is_void_v<T>) (void)future.result();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// The text of a failure, prefixed with its class: "NativeCallError(...)" etc.
inline QString describe(std::exception_ptr error) {
  if (!error) return QStringLiteral("<no error>");
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("<unknown exception>");
  }
}

template <class E>
bool holds(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const E&) {
    return true;
  } catch (...) {
  }
  return false;
}

// An engine inside the test: its exports record each request and free the
// buffer; `reply` posts an answer through the application's posting function
// and counts the finaliser calls that give reply buffers back.
struct FakeEngine {
  struct Request {
    int id;
    std::int64_t port;
    QByteArray bytes;
    int capacity;
    int length;
  };
  static inline std::vector<Request> requests;
  static inline int vecFrees = 0;
  static inline int repliesFreed = 0;
  static inline int postObjectsStored = 0;
  static inline int shutdownRuns = 0;
  static inline std::int32_t contentHashValue = app::kAppContentHash;

  static void reset() {
    requests.clear();
    vecFrees = 0;
    repliesFreed = 0;
  }

  static std::uint8_t* vecNew(std::int32_t length) {
    return static_cast<std::uint8_t*>(std::calloc(length > 0 ? length : 1, 1));
  }
  static std::uint8_t* vecResize(std::uint8_t* buffer, std::int32_t oldLength, std::int32_t newLength) {
    auto* grown = static_cast<std::uint8_t*>(std::realloc(buffer, newLength > 0 ? newLength : 1));
    if (newLength > oldLength) std::memset(grown + oldLength, 0, newLength - oldLength);
    return grown;
  }
  static void vecFree(std::uint8_t* buffer, std::int32_t) {
    std::free(buffer);
    ++vecFrees;
  }
  static void dispatch(std::int32_t id, std::int64_t port, std::uint8_t* buffer, std::int32_t capacity,
                       std::int32_t length) {
    requests.push_back({id, port, QByteArray(reinterpret_cast<const char*>(buffer), length), capacity, length});
    std::free(buffer);
  }
  static std::int32_t contentHash() { return contentHashValue; }
  static void storePostObject(VelmorinPostObjectFn) { ++postObjectsStored; }
  static std::intptr_t initHostApi(const VelmorinHostApi*) { return 0; }
  static void shutdown(void*) { ++shutdownRuns; }
  static VelmorinShutdownCallback createShutdownCallback() { return &shutdown; }

  static void freeReply(void*, void* peer) {
    std::free(peer);
    ++repliesFreed;
  }

  static std::shared_ptr<app::NativeBinding> binding() {
    return std::make_shared<app::NativeBinding>(
        [](const char* name, std::string* error) -> void* {
          struct Export {
            const char* name;
            void* address;
          };
          static const Export exports[] = {
              {"bridge_vec_new", reinterpret_cast<void*>(&vecNew)},
              {"bridge_vec_resize", reinterpret_cast<void*>(&vecResize)},
              {"bridge_vec_free", reinterpret_cast<void*>(&vecFree)},
              {"bridge_dispatch", reinterpret_cast<void*>(&dispatch)},
              {"bridge_content_hash", reinterpret_cast<void*>(&contentHash)},
              {"bridge_store_post_object", reinterpret_cast<void*>(&storePostObject)},
              {"bridge_init_host_api", reinterpret_cast<void*>(&initHostApi)},
              {"bridge_create_shutdown_callback", reinterpret_cast<void*>(&createShutdownCallback)},
          };
          for (const Export& e : exports) {
            if (std::strcmp(e.name, name) == 0) return e.address;
          }
          *error = std::string("undefined symbol: ") + name;
          return nullptr;
        },
        QStringLiteral("by open(fake engine)"));
  }

  // Posts `bytes` as the reply on `port`, as the engine would from a worker.
  static void reply(std::int64_t port, const QByteArray& bytes, std::int32_t elementType = VELMORIN_ELEMENT_UINT8) {
    auto* data = static_cast<std::uint8_t*>(std::malloc(bytes.size() > 0 ? bytes.size() : 1));
    if (bytes.size() > 0) std::memcpy(data, bytes.constData(), bytes.size());
    VelmorinMessage message{VELMORIN_MESSAGE_EXTERNAL_TYPED_DATA, elementType, bytes.size(), data, data, &freeReply};
    if (!app::ReplyPorts::postObject(port, &message)) freeReply(nullptr, data);
  }
};

// Little-endian pieces of a reply or an expected request.
inline QByteArray u32(std::uint32_t v) {
  QByteArray out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
  return out;
}
inline QByteArray u64(std::uint64_t v) {
  QByteArray out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(v >> (8 * i));
  return out;
}
inline QByteArray byte(int v) { return QByteArray(1, static_cast<char>(v)); }
inline QByteArray text(const QByteArray& utf8) { return u32(static_cast<std::uint32_t>(utf8.size())) + utf8; }

}  // namespace velmorin::apptest
