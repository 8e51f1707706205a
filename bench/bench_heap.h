#pragma once
// Heap accounting for one benchmark executable: replaces the global operator
// new and delete with versions that count the live bytes and their high
// mark. Include it in exactly one source file of the executable.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace velmorin::bench {

inline std::atomic<std::size_t> g_live_bytes{0};
inline std::atomic<std::size_t> g_peak_bytes{0};

// Every block carries its size in front, so that frees can be counted.
inline constexpr std::size_t kHeapHeader = alignof(std::max_align_t);

// malloc that counts; nullptr when out of memory, so that it also serves as a
// C library's allocation hook.
inline void* counted_malloc(std::size_t n) {
  void* block = std::malloc(n + kHeapHeader);
  if (block == nullptr) return nullptr;
  *static_cast<std::size_t*>(block) = n;
  const std::size_t live = g_live_bytes.fetch_add(n) + n;
  std::size_t peak = g_peak_bytes.load();
  while (live > peak && !g_peak_bytes.compare_exchange_weak(peak, live)) {
  }
  return static_cast<unsigned char*>(block) + kHeapHeader;
}

// Kept out of line: inlined into operator delete, the compiler would take the
// free of a block that operator new returned for a mismatched pair.
[[gnu::noinline]] inline void counted_free(void* p) {
  if (p == nullptr) return;
  void* block = static_cast<unsigned char*>(p) - kHeapHeader;
  g_live_bytes.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}

// The peak heap above what was live when the scope began.
struct PeakScope {
  std::size_t base = g_live_bytes.load();
  PeakScope() { g_peak_bytes.store(base); }
  double megabytes() const { return static_cast<double>(g_peak_bytes.load() - base) / (1024.0 * 1024.0); }
};

}  // namespace velmorin::bench

void* operator new(std::size_t n) {
  if (void* p = velmorin::bench::counted_malloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = velmorin::bench::counted_malloc(n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { velmorin::bench::counted_free(p); }
void operator delete[](void* p) noexcept { velmorin::bench::counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { velmorin::bench::counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { velmorin::bench::counted_free(p); }
