#pragma once
// ToUnicode CMaps: the code-to-character mappings of their bfchar and bfrange
// sections. Everything else in a CMap (code space ranges, used CMaps,
// dictionaries, comments) is passed over.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/pdf/font_data/code_map.h"

namespace velmorin::pdf {

using CharMap = CodeMap<char32_t>;

// Mappings read from one CMap at most; the reading stops at the next one.
inline constexpr std::size_t kCmapInsertionLimit = 262'144;
// Codes one bfrange may span (high - low); wider ranges are skipped.
inline constexpr std::uint32_t kCmapRangeSpanLimit = 65'536;

// The insertions of a CMap's bfchar and bfrange sections, in order. Never fails.
std::vector<CharMap::Entry> tounicode_cmap_insertions(std::span<const std::uint8_t> cmap);

// The map of code to character that a ToUnicode CMap gives. Never fails.
CharMap parse_tounicode_cmap(std::span<const std::uint8_t> cmap);

// The one character a destination's hexadecimal digits stand for: fewer than
// four digits or a count that is not a multiple of four as one code point,
// otherwise the first UTF-16BE character; nothing when there is none.
std::optional<char32_t> tounicode_dest_char(std::string_view hex_digits);

}  // namespace velmorin::pdf
