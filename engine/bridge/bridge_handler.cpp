/*
 * Carries finished replies to the host and keeps faults inside the library. A reply's memory
 * passes from the writer to a heap owner, then to the host if it accepts the message, or is freed
 * here if it does not. The post function, the logger and the count of live host instances are
 * process-wide atomics, because host set-up and worker jobs touch them from different threads.
 */
#include "engine/bridge/bridge_handler.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace velmorin::bridge {

namespace {

std::atomic<VelmorinPostObjectFn> g_post_object{nullptr};
std::atomic<VelmorinHostLogFn> g_host_log{nullptr};
std::atomic<std::int64_t> g_live_instances{0};

// Installed once the last host instance has shut down: every reply is
// accepted and freed at once, delivered nowhere.
bool drop_message(std::int64_t /*port*/, VelmorinMessage* message) {
  // Returning true tells try_post that the message was taken, so the finalizer must run here, and
  // try_post does not free the owner a second time.
  if (message && message->finalizer) message->finalizer(nullptr, message->peer);
  return true;
}

// fetch_sub returns the count before the decrement: with two instances, the first shutdown sees 2
// and changes nothing, the second sees 1 and switches delivery off. Delivery resumes only when
// store_post_object installs a function again.
void run_shutdown_callback(void* /*ignored*/) {
  if (g_live_instances.fetch_sub(1) == 1) g_post_object.store(&drop_message);
}

std::size_t logical_processors() {
  long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

}  // namespace

BridgeHandler& BridgeHandler::get() {
  // A function-local static: made once under the compiler's one-time guard,
  // afterwards one flag check.
  static BridgeHandler* handler = new BridgeHandler(logical_processors());
  return *handler;
}

void BridgeHandler::run_call(const CallInfo& call, PrepareStep prepare, std::uint8_t* buffer,
                             std::int64_t capacity, std::int64_t length) {
  try {
    // The panic is kept and reported after the inner handler has ended; if report_panic then
    // throws, the outer handler catches it, so nothing escapes to the caller.
    std::optional<PanicRecord> panic;
    try {
      prepare(call, buffer, capacity, length);
    } catch (...) {
      panic = capture_panic(std::current_exception());
    }
    if (panic && call.reply_port) report_panic(*call.reply_port, *panic);
  } catch (...) {
    // Nobody can be told: the call goes unanswered and the caller goes on.
  }
}

bool try_post(std::int64_t port, WireWriter&& reply) {
  std::size_t length = 0;
  std::uint8_t* data = nullptr;
  ReplyOwner* owner = nullptr;
  if (reply.holds_storage()) {
    // The owner takes the vector; its bytes stay where they are.
    owner = new ReplyOwner{0, nullptr, 0, reply.release_storage()};
    length = owner->storage.size();
    data = owner->storage.data();
    owner->capacity = length;
    owner->data = data;
    owner->length = length;
  } else {
    data = reply.release(&length);
    // The released block has no owner yet, so a failed allocation must free it before the
    // exception goes on.
    try {
      owner = new ReplyOwner{length, data, length};
    } catch (...) {
      block_free(data);
      throw;
    }
  }
  VelmorinMessage message{VELMORIN_MESSAGE_EXTERNAL_TYPED_DATA, VELMORIN_ELEMENT_UINT8,
                          static_cast<std::int64_t>(length), data, owner, &bridge_free_reply_buffer};
  VelmorinPostObjectFn post = g_post_object.load(std::memory_order_acquire);
  // Once the host accepts, the owner belongs to it and must not be touched here; its finalizer
  // frees the reply. With no post function installed, the reply counts as refused.
  if (post && post(port, &message)) return true;
  free_reply_buffer(nullptr, owner);
  return false;
}

void post_reply(std::int64_t port, WireWriter&& reply) {
  if (!try_post(port, std::move(reply))) {
    log_warning(
        "velmorin_native: a reply was not posted to the application (port " + std::to_string(port) +
        "); this can be harmless while the application is being restarted");
  }
}

void report_panic(std::int64_t port, const PanicRecord& panic) {
  if (!try_post(port, panic_reply(panic))) throw ReplyNotPosted();
}

void store_post_object(VelmorinPostObjectFn post) { g_post_object.store(post, std::memory_order_release); }

// A null table or another major version returns -1 and leaves the current logger in place. The
// list ends at the first entry without a name; a table with no log entry clears the logger, so
// warnings go to standard output.
std::intptr_t init_host_api(const VelmorinHostApi* api) {
  if (!api || api->major != 2) return -1;
  VelmorinHostLogFn log = nullptr;
  for (const VelmorinHostFunction* entry = api->functions; entry && entry->name; ++entry) {
    if (std::strcmp(entry->name, VELMORIN_HOST_LOG) == 0) {
      log = reinterpret_cast<VelmorinHostLogFn>(entry->function);
    }
  }
  g_host_log.store(log);
  return 0;
}

VelmorinShutdownCallback create_shutdown_callback() {
  g_live_instances.fetch_add(1);
  return &run_shutdown_callback;
}

void log_warning(std::string_view line) {
  // A string_view need not end in a zero byte, which the C logger and printf rely on, hence the
  // copy.
  std::string text(line);
  if (VelmorinHostLogFn log = g_host_log.load()) {
    log(VELMORIN_LOG_WARNING, text.c_str());
    return;
  }
  std::fprintf(stdout, "%s\n", text.c_str());
  std::fflush(stdout);
}

}  // namespace velmorin::bridge
