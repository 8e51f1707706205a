#pragma once
// Large lists and the system's pages they occupy.
//
// Lists written once from start to end (an imported chart's stitches, the
// cell table of a joined chart) cost one page fault per 4 KiB page on their
// first write. On Linux such a list may ask for transparent huge pages, so
// that tens of megabytes cost a few dozen faults instead of thousands.
//
// Memory freed in the middle of the heap stays resident, kept for later
// allocations: lists of megabytes let go before other large lists are made
// would still count in the process's peak. Such lists may hand their pages
// back to the system as they go.

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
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

// Hands the whole pages inside [data, data + bytes) back to the system: they
// read as zeros from then on and take no memory until written again. Only
// for storage the caller owns and no longer reads; a range that holds no
// whole page, and other systems, are left alone.
inline void give_back_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_DONTNEED)
  static const long page_size = sysconf(_SC_PAGESIZE);
  if (data == nullptr || page_size <= 0) return;
  const auto page = static_cast<std::uintptr_t>(page_size);
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t last = (begin + bytes) & ~(page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
  (void)data;
  (void)bytes;
#endif
}

// Empties `list` and frees its storage, its whole pages handed back to the
// system first, so that the room no longer counts in the process's memory
// whether or not the heap keeps it for later allocations.
template <typename T, typename Allocator>
void free_giving_back_pages(std::vector<T, Allocator>& list) {
  list.clear();
  give_back_pages(list.data(), list.capacity() * sizeof(T));
  std::vector<T, Allocator>().swap(list);
}

}  // namespace velmorin
