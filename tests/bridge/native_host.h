#pragma once
// A small host for the engine library, as the application will be: it opens
// the built shared library with dlopen, binds the exports by name, stores a
// posting function and sends calls by id, collecting each reply by its port.
// Used by the bridge's host tests and its benchmark.

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/bridge/velmorin_native.h"

namespace velmorin::test_support {

struct NativeExports {
  decltype(&bridge_dispatch) dispatch = nullptr;
  decltype(&bridge_content_hash) content_hash = nullptr;
  decltype(&bridge_vec_new) vec_new = nullptr;
  decltype(&bridge_vec_resize) vec_resize = nullptr;
  decltype(&bridge_vec_free) vec_free = nullptr;
  decltype(&bridge_store_post_object) store_post_object = nullptr;
  decltype(&bridge_init_host_api) init_host_api = nullptr;
  decltype(&bridge_create_shutdown_callback) create_shutdown_callback = nullptr;
  decltype(&bridge_deliver_callback_output) deliver_callback_output = nullptr;
  decltype(&bridge_free_reply_buffer) free_reply_buffer = nullptr;
};

// Every reply posted to the host, by port. The posting function copies the
// bytes and gives the buffer back through the message's finaliser at once.
class ReplyBox {
 public:
  static ReplyBox& instance() {
    static ReplyBox* box = new ReplyBox();
    return *box;
  }

  static bool post(std::int64_t port, VelmorinMessage* message) {
    ReplyBox& box = instance();
    if (box.m_refuse.load()) return false;
    std::vector<std::uint8_t> bytes(message->data, message->data + message->length);
    bool well_formed = message->kind == VELMORIN_MESSAGE_EXTERNAL_TYPED_DATA &&
                       message->element_type == VELMORIN_ELEMENT_UINT8 && message->finalizer;
    {
      std::lock_guard lock(box.m_mutex);
      box.m_finalizers.insert(message->finalizer);
    }
    if (message->finalizer) message->finalizer(nullptr, message->peer);
    {
      std::lock_guard lock(box.m_mutex);
      if (!well_formed) box.m_malformed++;
      box.m_replies[port].push_back(std::move(bytes));
      box.m_posted++;
    }
    box.m_arrived.notify_all();
    return true;
  }

  // Waits for the first reply on the port.
  std::optional<std::vector<std::uint8_t>> wait(std::int64_t port,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(m_mutex);
    if (!m_arrived.wait_for(lock, timeout, [&] { return !m_replies[port].empty(); })) return std::nullopt;
    return m_replies[port].front();
  }

  std::size_t count(std::int64_t port) {
    std::lock_guard lock(m_mutex);
    auto it = m_replies.find(port);
    return it == m_replies.end() ? 0 : it->second.size();
  }

  std::uint64_t posted() {
    std::lock_guard lock(m_mutex);
    return m_posted;
  }

  int malformed() {
    std::lock_guard lock(m_mutex);
    return m_malformed;
  }

  void set_refuse(bool refuse) { m_refuse.store(refuse); }

  // Every finaliser the posted replies carried.
  std::set<VelmorinFinalizer> finalizers() {
    std::lock_guard lock(m_mutex);
    return m_finalizers;
  }

  // Forgets a port's replies (the benchmark sends many calls).
  void forget(std::int64_t port) {
    std::lock_guard lock(m_mutex);
    m_replies.erase(port);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::map<std::int64_t, std::vector<std::vector<std::uint8_t>>> m_replies;
  std::set<VelmorinFinalizer> m_finalizers;
  std::uint64_t m_posted = 0;
  int m_malformed = 0;
  std::atomic<bool> m_refuse{false};
};

class NativeHost {
 public:
  explicit NativeHost(const char* library_path) {
    m_handle = ::dlopen(library_path, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
    bind(m_exports.dispatch, "bridge_dispatch");
    bind(m_exports.content_hash, "bridge_content_hash");
    bind(m_exports.vec_new, "bridge_vec_new");
    bind(m_exports.vec_resize, "bridge_vec_resize");
    bind(m_exports.vec_free, "bridge_vec_free");
    bind(m_exports.store_post_object, "bridge_store_post_object");
    bind(m_exports.init_host_api, "bridge_init_host_api");
    bind(m_exports.create_shutdown_callback, "bridge_create_shutdown_callback");
    bind(m_exports.deliver_callback_output, "bridge_deliver_callback_output");
    bind(m_exports.free_reply_buffer, "bridge_free_reply_buffer");
  }
  // The library stays loaded: its pool threads live until the process ends.

  void* handle() const { return m_handle; }
  const NativeExports& exports() const { return m_exports; }

  // Sends one call: the message is written into a library buffer that grows
  // by doubling from 8 bytes, as the application's request buffer does.
  std::int64_t send(std::int32_t id, const std::vector<std::uint8_t>& message) {
    std::int32_t capacity = 8;
    std::uint8_t* buffer = m_exports.vec_new(capacity);
    auto size = static_cast<std::int32_t>(message.size());
    if (size >= capacity) {
      std::int32_t grown = capacity * 2 > size ? capacity * 2 : size;
      buffer = m_exports.vec_resize(buffer, capacity, grown);
      capacity = grown;
    }
    if (size) std::memcpy(buffer, message.data(), message.size());
    std::int64_t port = next_port();
    m_exports.dispatch(id, port, buffer, capacity, size);
    return port;
  }

  // Sends one call and waits for its reply.
  std::optional<std::vector<std::uint8_t>> call(std::int32_t id, const std::vector<std::uint8_t>& message) {
    return ReplyBox::instance().wait(send(id, message));
  }

  static std::int64_t next_port() {
    static std::atomic<std::int64_t> port{1000};
    return port.fetch_add(1);
  }

 private:
  template <class Fn>
  void bind(Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(::dlsym(m_handle, name));
    if (!slot) throw std::runtime_error(std::string("missing export ") + name);
  }

  void* m_handle = nullptr;
  NativeExports m_exports;
};

}  // namespace velmorin::test_support
