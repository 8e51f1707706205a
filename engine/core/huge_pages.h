#pragma once
// Large lists written once from start to end (an imported chart's stitches,
// the cell table of a joined chart) cost one page fault per 4 KiB page on
// their first write. On Linux such a list may ask for transparent huge
// pages, so that tens of megabytes cost a few dozen faults instead of
// thousands.

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velmorin {

// A hint that the whole 2 MiB pages inside [data, data + bytes) may be backed
// by huge pages; a range that holds none, and other systems, are left alone.
// It changes no byte of the range.
inline void advise_huge_pages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (data == nullptr || bytes < kHugePage) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// Reserves room for `count` elements in `list` and gives its storage the
// hint above before anything is written to it.
template <typename List>
void reserve_with_huge_pages(List& list, std::size_t count) {
  list.reserve(count);
  advise_huge_pages(list.data(), list.capacity() * sizeof(typename List::value_type));
}

}  // namespace velmorin
