#pragma once
// Large tables written once from start to end (a parsed document's nodes, a
// printed copy's text) cost one page fault per 4 KiB page on their first
// write. On Linux such a table may ask for transparent huge pages, so that
// tens of megabytes cost a few dozen faults instead of thousands.

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velmorin::app {

// A hint that the whole 2 MiB pages inside [data, data + bytes) may be backed
// by huge pages; ranges below 4 MiB, and other systems, are left alone.
inline void adviseHugePages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (bytes < 2 * kHugePage) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace velmorin::app
