#pragma once
// The built-in thread palettes: for each thread brand or thread line, its
// threads with catalogue code, colour name and colour. The table is constant
// data compiled into the engine; references into it stay valid for ever.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

#include "engine/core/packed_text.h"

namespace velmorin {

// One thread of a palette.
struct ThreadEntry {
  std::string_view code;  // catalogue code as the brand prints it; unique within a palette
  std::string_view name;  // colour name
  std::string_view hex;   // six upper-case hexadecimal digits, red green blue, no "#"
};

namespace detail {

// A built-in thread as pieces of kThreadText.
struct PackedThread {
  PackedText code;
  PackedText name;
  PackedText hex;
};

// Every built-in palette's threads, palette after palette, and the text their
// strings are pieces of (generated into palette_data.cpp).
extern const PackedThread kPackedThreads[];
extern const char kThreadText[];

}  // namespace detail

// The threads of a palette, as a random-access range of ThreadEntry values.
// A built-in palette's entries are unpacked from the constant tables on
// access; a palette of the caller's own views its ThreadEntry array, which
// must outlive it. The strings of an entry point into constant text either
// way: they stay valid as long as the array they came from.
namespace detail {

constexpr ThreadEntry unpack_thread(std::uint32_t index) {
  const PackedThread& t = kPackedThreads[index];
  return ThreadEntry{t.code.in(kThreadText), t.name.in(kThreadText), t.hex.in(kThreadText)};
}

}  // namespace detail

// The threads of a palette, as a random-access range of ThreadEntry values.
// A built-in palette's entries are unpacked from the constant tables on
// access; a palette of the caller's own views its ThreadEntry array, which
// must outlive it. An entry's strings point into constant text, never into
// the range or its iterators.
class ThreadEntries {
 public:
  class iterator {
   public:
    using iterator_concept = std::random_access_iterator_tag;
    // Entries are made on access, so to the older algorithms it is a single-pass iterator.
    using iterator_category = std::input_iterator_tag;
    using value_type = ThreadEntry;
    using difference_type = std::ptrdiff_t;
    using reference = ThreadEntry;

    // What `->` goes through: the entry made on access, held for the expression.
    struct pointer {
      ThreadEntry entry;
      constexpr const ThreadEntry* operator->() const { return &entry; }
    };

    constexpr iterator() = default;
    constexpr ThreadEntry operator*() const {
      return m_plain != nullptr ? m_plain[m_index] : detail::unpack_thread(m_first + static_cast<std::uint32_t>(m_index));
    }
    constexpr pointer operator->() const { return pointer{**this}; }
    constexpr ThreadEntry operator[](difference_type n) const { return *(*this + n); }
    constexpr iterator& operator++() { return ++m_index, *this; }
    constexpr iterator operator++(int) {
      iterator old = *this;
      ++m_index;
      return old;
    }
    constexpr iterator& operator--() { return --m_index, *this; }
    constexpr iterator operator--(int) {
      iterator old = *this;
      --m_index;
      return old;
    }
    constexpr iterator& operator+=(difference_type n) {
      m_index += static_cast<std::size_t>(n);
      return *this;
    }
    constexpr iterator& operator-=(difference_type n) {
      m_index -= static_cast<std::size_t>(n);
      return *this;
    }
    friend constexpr iterator operator+(iterator it, difference_type n) { return it += n; }
    friend constexpr iterator operator+(difference_type n, iterator it) { return it += n; }
    friend constexpr iterator operator-(iterator it, difference_type n) { return it -= n; }
    friend constexpr difference_type operator-(const iterator& a, const iterator& b) {
      return static_cast<difference_type>(a.m_index) - static_cast<difference_type>(b.m_index);
    }
    friend constexpr bool operator==(const iterator& a, const iterator& b) { return a.m_index == b.m_index; }
    friend constexpr auto operator<=>(const iterator& a, const iterator& b) { return a.m_index <=> b.m_index; }

   private:
    friend class ThreadEntries;
    constexpr iterator(const ThreadEntry* plain, std::uint32_t first, std::size_t index)
        : m_plain(plain), m_first(first), m_index(index) {}
    const ThreadEntry* m_plain = nullptr;
    std::uint32_t m_first = 0;
    std::size_t m_index = 0;
  };

  constexpr ThreadEntries() = default;
  // A palette of the caller's own: views `entries`.
  constexpr ThreadEntries(std::span<const ThreadEntry> entries)
      : m_plain(entries.data()), m_size(static_cast<std::uint32_t>(entries.size())) {}
  template <std::size_t N>
  constexpr ThreadEntries(const ThreadEntry (&entries)[N]) : m_plain(entries), m_size(N) {}

  // A built-in palette: the `size` threads of the packed table from `first` on.
  static constexpr ThreadEntries packed(std::uint32_t first, std::uint32_t size) {
    ThreadEntries out;
    out.m_first = first;
    out.m_size = size;
    return out;
  }

  constexpr std::size_t size() const { return m_size; }
  constexpr bool empty() const { return m_size == 0; }
  constexpr ThreadEntry operator[](std::size_t i) const { return begin()[static_cast<std::ptrdiff_t>(i)]; }
  constexpr iterator begin() const { return iterator(m_plain, m_first, 0); }
  constexpr iterator end() const { return iterator(m_plain, m_first, m_size); }

  // What tells one entry list from another: two ranges with the same identity
  // and size hold the same entries (null for an empty list of the caller's own).
  const void* identity() const {
    if (m_plain != nullptr || m_size == 0) return m_plain;
    return detail::kPackedThreads + m_first;
  }

 private:
  const ThreadEntry* m_plain = nullptr;
  std::uint32_t m_first = 0;
  std::uint32_t m_size = 0;
};

static_assert(std::random_access_iterator<ThreadEntries::iterator>);

// Family of a thread line. Stored per palette; nothing reads it.
enum class ThreadKind : std::uint8_t {
  Stranded = 0,
  Silk = 1,
  Rayon = 2,
  Pearl = 3,
  Metallic = 4,
  Bead = 5,
  HandDyed = 6,
};

// One brand or thread line. A palette is identified by its entry list: there
// is exactly one instance of each built-in palette.
struct ThreadPalette {
  std::string_view name;
  ThreadEntries entries;
  ThreadKind kind;
};

inline constexpr std::size_t kThreadPaletteCount = 30;

// The thirty built-in palettes in their fixed order (DMC first); this order
// is the order of the brand list shown to the user.
std::span<const ThreadPalette, kThreadPaletteCount> thread_palettes();

// The palette whose name equals `brand` after trimming Unicode white space
// from both ends and folding A-Z to lower case (no other case folding), or
// none. Whole names only; an empty or blank brand matches nothing.
const ThreadPalette* find_thread_palette(std::string_view brand);

// The first thread of `palette` whose code equals `code` ignoring ASCII case,
// or none.
std::optional<ThreadEntry> find_thread_code(const ThreadPalette& palette, std::string_view code);

namespace detail {

extern const ThreadPalette kThreadPaletteTable[kThreadPaletteCount];

}  // namespace detail
}  // namespace velmorin
