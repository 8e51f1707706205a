#pragma once
// A piece of a constant text, named by where it starts in that text and its
// length. Tables of these hold no addresses, so the dynamic linker has
// nothing to fill in when the library loads, and they stay read-only data
// shared with the file.

#include <cstdint>
#include <string_view>

namespace velmorin::detail {

struct PackedText {
  std::uint32_t offset : 24;
  std::uint32_t size : 8;

  // The piece inside `text`, the text the table was generated with.
  constexpr std::string_view in(const char* text) const { return std::string_view(text + offset, size); }
};

static_assert(sizeof(PackedText) == 4);

}  // namespace velmorin::detail
