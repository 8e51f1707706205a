#pragma once
// The process-wide bridge handler and the road of a call after its arguments
// are decoded: the job on the worker pool, the posting of its reply through
// the host's post-object function, and the panic replies of faults.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/bridge/reply.h"
#include "engine/bridge/velmorin_native.h"
#include "engine/bridge/worker_pool.h"

namespace velmorin::bridge {

enum class CallMode : std::uint8_t { kNormal = 0 };

// What one call carries from its entry to its prepare step.
struct CallInfo {
  std::optional<std::int64_t> reply_port;
  std::string_view name;
  CallMode mode = CallMode::kNormal;
};

// A call's prepare step bound to its request buffer (address, capacity, length).
using PrepareStep = void (*)(const CallInfo& call, std::uint8_t* buffer, std::int64_t capacity,
                             std::int64_t length);

class BridgeHandler {
 public:
  // The handler, made with its pool (one thread per logical processor) on the
  // first use in the process and never destroyed.
  static BridgeHandler& get();

  WorkerPool& pool() { return m_pool; }

  // Runs a prepare step under the panic guards: a fault while preparing is
  // answered with the call's panic reply; a fault while answering is dropped.
  void run_call(const CallInfo& call, PrepareStep prepare, std::uint8_t* buffer, std::int64_t capacity,
                std::int64_t length);

 private:
  explicit BridgeHandler(std::size_t threads) : m_pool(threads) {}
  WorkerPool m_pool;
};

// Thrown when a panic reply could not be posted.
class ReplyNotPosted : public std::runtime_error {
 public:
  ReplyNotPosted() : std::runtime_error("the panic reply was not posted to the application") {}
};

// Hands the reply to the post-object function without copying. True when the
// host took it; otherwise the reply has been freed.
bool try_post(std::int64_t port, WireWriter&& reply);

// Posts a reply; a refused reply is freed and reported with one warning line.
void post_reply(std::int64_t port, WireWriter&& reply);

// Posts the panic reply; throws ReplyNotPosted when it cannot be posted.
void report_panic(std::int64_t port, const PanicRecord& panic);

// Runs a job's body (which builds its reply) under the panic guard and posts
// the result; a fault inside becomes the panic reply.
template <class Body>
void run_job(std::int64_t port, Body& body) {
  std::optional<PanicRecord> panic;
  try {
    post_reply(port, body());
  } catch (...) {
    panic = capture_panic(std::current_exception());
  }
  if (panic) report_panic(port, *panic);
}

template <class Body>
class BodyJob final : public Job {
 public:
  BodyJob(std::int64_t port, Body body) : m_port(port), m_body(std::move(body)) {}
  void run() override { run_job(m_port, m_body); }

 private:
  std::int64_t m_port;
  Body m_body;
};

// Queues a job whose body returns its finished reply (a WireWriter).
template <class Body>
void queue_job(std::int64_t port, Body&& body) {
  BridgeHandler::get().pool().submit(std::make_unique<BodyJob<std::decay_t<Body>>>(port, std::forward<Body>(body)));
}

// Set-up by the host.
void store_post_object(VelmorinPostObjectFn post);
std::intptr_t init_host_api(const VelmorinHostApi* api);
VelmorinShutdownCallback create_shutdown_callback();

// The warning line of a refused reply goes to the host's logger when it gave
// one, otherwise to the standard output.
void log_warning(std::string_view line);

}  // namespace velmorin::bridge
