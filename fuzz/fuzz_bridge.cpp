// Random requests to random function ids.
//
// Input: [id byte][slack byte][message...]. The id is 1 + (byte % the number of API functions); the
// request block holds the message followed by (slack % 16) zero bytes, as an
// application's buffer may. Every request goes through its id's prepare step
// as a check (never queued); malformed requests and well-formed requests to
// functions that never touch files are then sent through the whole dispatch
// path and must be answered exactly once. Functions that read or write files
// are only decoded, so random paths can never reach the file system.

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "engine/bridge/api_functions.h"
#include "engine/bridge/bridge_handler.h"
#include "engine/bridge/call_table.h"
#include "engine/bridge/wire_codec.h"
#include "tests/support/scratch_dir.h"

namespace {

std::mutex g_mutex;
std::condition_variable g_arrived;
std::int64_t g_waiting_port = -1;
int g_replies = 0;
int g_status = -1;

bool post(std::int64_t port, VelmorinMessage* message) {
  int status = message->length > 0 ? message->data[0] : -1;
  message->finalizer(nullptr, message->peer);
  {
    std::lock_guard lock(g_mutex);
    if (port == g_waiting_port) {
      ++g_replies;
      g_status = status;
    }
  }
  g_arrived.notify_all();
  return true;
}

// Ids whose functions compute from their arguments alone: flip corners,
// init_app, the brand lists and lookups, barcodes and code search.
const std::set<int> kSafeIds = {7, 11, 18, 20, 21, 22, 62, 63};

void run_through_dispatch(int id, const std::uint8_t* message, std::size_t size, std::size_t capacity) {
  static std::int64_t next_port = 1;
  std::uint8_t* block = velmorin::bridge::block_new(static_cast<std::int64_t>(capacity));
  if (size) std::memcpy(block, message, size);
  std::int64_t port = next_port++;
  {
    std::lock_guard lock(g_mutex);
    g_waiting_port = port;
    g_replies = 0;
  }
  velmorin::bridge::dispatch(id, port, block, static_cast<std::int32_t>(capacity),
                             static_cast<std::int32_t>(size));
  std::unique_lock lock(g_mutex);
  if (!g_arrived.wait_for(lock, std::chrono::seconds(15), [] { return g_replies > 0; })) {
    std::fprintf(stderr, "no reply for id %d\n", id);
    std::abort();
  }
  lock.unlock();
  // A second answer would come from the same job right after the first.
  std::this_thread::yield();
  lock.lock();
  if (g_replies != 1) {
    std::fprintf(stderr, "id %d answered %d times\n", id, g_replies);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Keep the engine's default data directory inside a temporary folder.
  static velmorin::test_support::ScratchDir home;
  ::setenv("HOME", home.text().c_str(), 1);
  velmorin::bridge::store_post_object(&post);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  int id = 1 + data[0] % velmorin::bridge::kApiFunctionCount;
  std::size_t slack = data[1] % 16;
  const std::uint8_t* message = data + 2;
  std::size_t length = size - 2;
  std::size_t capacity = length + slack;

  std::string block(capacity, '\0');
  std::memcpy(block.data(), message, length);
  bool well_formed = velmorin::bridge::check_request(
      id, reinterpret_cast<const std::uint8_t*>(block.data()), capacity, static_cast<std::int64_t>(length));
  if (!well_formed || kSafeIds.count(id)) {
    run_through_dispatch(id, message, length, capacity);
    std::lock_guard lock(g_mutex);
    if (!well_formed && g_status != 3) {
      std::fprintf(stderr, "malformed request to id %d answered with status %d\n", id, g_status);
      std::abort();
    }
  }
  return 0;
}
