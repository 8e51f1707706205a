#pragma once
// The built-in thread palettes: for each thread brand or thread line, its
// threads with catalogue code, colour name and colour. The table is constant
// data compiled into the engine; references into it stay valid for ever.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velmorin {

// One thread of a palette.
struct ThreadEntry {
  std::string_view code;  // catalogue code as the brand prints it; unique within a palette
  std::string_view name;  // colour name
  std::string_view hex;   // six upper-case hexadecimal digits, red green blue, no "#"
};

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
  std::span<const ThreadEntry> entries;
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

namespace detail {

extern const ThreadPalette kThreadPaletteTable[kThreadPaletteCount];

}  // namespace detail
}  // namespace velmorin
