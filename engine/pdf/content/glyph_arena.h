#pragma once
// Where the glyph lists of one document's analysed pages live. A large
// pattern's glyphs are its biggest block until its stitches are made, and
// they are let go just before: held in the general heap, their memory stays
// with the process between the other blocks and the stitches land on fresh
// pages beside it. The arena keeps the lists of a large document in block
// mappings of its own instead, which go back to the system as soon as the
// lists in them are let go; the first lists (a small document's all) stay in
// the general heap, as any list, and cost no copy.

#include <cstddef>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace velmorin::pdf {

class GlyphArena {
 public:
  // Lists stay in the general heap until one would take the bytes left there
  // past this; that list and all later ones go to the arena.
  static constexpr std::size_t kHeapBytes = std::size_t{2} << 20;
  // Blocks are whole huge pages (2 MiB) and hold this many bytes or more.
  static constexpr std::size_t kBlockBytes = std::size_t{4} << 20;

  GlyphArena() = default;
  GlyphArena(const GlyphArena&) = delete;
  GlyphArena& operator=(const GlyphArena&) = delete;
  ~GlyphArena();

  // Whether the next list, of `bytes`, goes to the arena (else it stays
  // where it is, in the general heap, and is counted there).
  bool keeps(std::size_t bytes);

  // Room for `bytes` in a block, aligned for any glyph record; throws
  // std::bad_alloc when none is to be had.
  void* allocate(std::size_t bytes);
  // Gives back what allocate(bytes) returned; a block whose every list is
  // given back goes back to the system at once.
  void deallocate(void* data, std::size_t bytes) noexcept;

  // How many block mappings are held now.
  std::size_t block_count() const;

 private:
  struct Block {
    std::byte* data = nullptr;
    std::size_t size = 0;
    std::size_t used = 0;
    std::size_t live = 0;  // bytes handed out and not given back
  };

  mutable std::mutex m_mutex;
  std::vector<Block> m_blocks;
  std::size_t m_heap_bytes = 0;  // of the lists left in the general heap
  bool m_past_heap = false;
};

// A std::allocator that takes its room from a shared GlyphArena, or from the
// general heap when it has none (default made, or a list's copy).
template <typename T>
class GlyphArenaAllocator {
 public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using propagate_on_container_copy_assignment = std::false_type;

  GlyphArenaAllocator() noexcept = default;
  explicit GlyphArenaAllocator(std::shared_ptr<GlyphArena> arena) noexcept : m_arena(std::move(arena)) {}
  template <typename U>
  GlyphArenaAllocator(const GlyphArenaAllocator<U>& other) noexcept : m_arena(other.arena()) {}

  T* allocate(std::size_t count) {
    if (!m_arena) return std::allocator<T>().allocate(count);
    return static_cast<T*>(m_arena->allocate(count * sizeof(T)));
  }
  void deallocate(T* data, std::size_t count) noexcept {
    if (!m_arena) {
      std::allocator<T>().deallocate(data, count);
      return;
    }
    m_arena->deallocate(data, count * sizeof(T));
  }
  // A copied list is a list of its own in the general heap.
  GlyphArenaAllocator select_on_container_copy_construction() const noexcept { return {}; }

  const std::shared_ptr<GlyphArena>& arena() const noexcept { return m_arena; }
  template <typename U>
  bool operator==(const GlyphArenaAllocator<U>& other) const noexcept {
    return m_arena == other.arena();
  }

 private:
  std::shared_ptr<GlyphArena> m_arena;
};

}  // namespace velmorin::pdf
