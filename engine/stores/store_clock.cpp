/*
 * Supplies the stores' time through one atomic function pointer, where null means the system
 * clock, so the clock can be swapped while other threads read it.
 */
#include "engine/stores/store_clock.h"

#include <atomic>

namespace velmorin {

namespace {

std::atomic<StoreClock> g_clock{nullptr};

}  // namespace

std::chrono::system_clock::time_point store_now() {
  const StoreClock clock = g_clock.load(std::memory_order_acquire);
  return clock != nullptr ? clock() : std::chrono::system_clock::now();
}

int64_t unix_seconds(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  // Checked before the cast, which would turn -1.5 seconds into -1.
  if (since.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

StoreClock set_store_clock(StoreClock clock) { return g_clock.exchange(clock, std::memory_order_acq_rel); }

}  // namespace velmorin
