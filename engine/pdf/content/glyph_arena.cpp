#include "engine/pdf/content/glyph_arena.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>

#include "engine/core/huge_pages.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#define VELMORIN_GLYPH_ARENA_MAPS 1
#endif

#if defined(__SANITIZE_ADDRESS__)
#define VELMORIN_GLYPH_ARENA_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORIN_GLYPH_ARENA_POISONS 1
#endif
#endif
#if defined(VELMORIN_GLYPH_ARENA_POISONS)
#include <sanitizer/asan_interface.h>
#endif

namespace velmorin::pdf {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kAlign = alignof(std::max_align_t);

std::size_t round_up(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

// Under the address checker, the room of a block that no list holds is
// marked unreadable, so that a read through a let-go list is caught as in
// the general heap.
void mark_unheld(const std::byte* data, std::size_t bytes) {
#if defined(VELMORIN_GLYPH_ARENA_POISONS)
  ASAN_POISON_MEMORY_REGION(data, bytes);
#else
  (void)data;
  (void)bytes;
#endif
}

void mark_held(const std::byte* data, std::size_t bytes) {
#if defined(VELMORIN_GLYPH_ARENA_POISONS)
  ASAN_UNPOISON_MEMORY_REGION(data, bytes);
#else
  (void)data;
  (void)bytes;
#endif
}

// A mapping of `size` bytes (a multiple of kHugePage) that starts on a huge
// page, so that all of it may be backed by huge pages: a list written once
// then costs a fault per 2 MiB, and given back costs no fault again.
std::byte* map_block(std::size_t size) {
#if defined(VELMORIN_GLYPH_ARENA_MAPS)
  const std::size_t mapped = size + kHugePage;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto begin = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t start = (begin + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  if (start > begin) munmap(raw, start - begin);
  const std::uintptr_t tail = start + size;
  if (begin + mapped > tail) munmap(reinterpret_cast<void*>(tail), begin + mapped - tail);
  auto* data = reinterpret_cast<std::byte*>(start);
  advise_huge_pages(data, size);
  mark_unheld(data, size);
  return data;
#else
  return static_cast<std::byte*>(::operator new(size, std::align_val_t{kHugePage}));
#endif
}

void unmap_block(std::byte* data, std::size_t size) noexcept {
  mark_held(data, size);
#if defined(VELMORIN_GLYPH_ARENA_MAPS)
  munmap(data, size);
#else
  (void)size;
  ::operator delete(data, std::align_val_t{kHugePage});
#endif
}

}  // namespace

GlyphArena::~GlyphArena() {
  for (const Block& block : m_blocks) unmap_block(block.data, block.size);
}

bool GlyphArena::keeps(std::size_t bytes) {
  std::lock_guard<std::mutex> held(m_mutex);
  if (!m_past_heap && m_heap_bytes + bytes <= kHeapBytes) {
    m_heap_bytes += bytes;
    return false;
  }
  m_past_heap = true;
  return true;
}

void* GlyphArena::allocate(std::size_t bytes) {
  std::lock_guard<std::mutex> held(m_mutex);
  const std::size_t room = round_up(std::max<std::size_t>(bytes, 1), kAlign);
  if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < room) {
    const std::size_t size = round_up(std::max(room, kBlockBytes), kHugePage);
    m_blocks.reserve(m_blocks.size() + 1);
    m_blocks.push_back(Block{map_block(size), size, 0, 0});
  }
  Block& block = m_blocks.back();
  std::byte* data = block.data + block.used;
  block.used += room;
  block.live += room;
  mark_held(data, room);
  return data;
}

void GlyphArena::deallocate(void* data, std::size_t bytes) noexcept {
  std::lock_guard<std::mutex> held(m_mutex);
  auto* at = static_cast<std::byte*>(data);
  const auto block = std::find_if(m_blocks.begin(), m_blocks.end(), [&](const Block& b) {
    return std::less_equal<const std::byte*>()(b.data, at) && std::less<const std::byte*>()(at, b.data + b.size);
  });
  if (block == m_blocks.end()) return;
  const std::size_t room = round_up(std::max<std::size_t>(bytes, 1), kAlign);
  mark_unheld(at, room);
  block->live -= room;
  // The last list handed out gives its room back to the block.
  if (at + room == block->data + block->used) block->used -= room;
  if (block->live == 0) {
    unmap_block(block->data, block->size);
    m_blocks.erase(block);
  }
}

std::size_t GlyphArena::block_count() const {
  std::lock_guard<std::mutex> held(m_mutex);
  return m_blocks.size();
}

}  // namespace velmorin::pdf
