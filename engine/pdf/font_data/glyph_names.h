#pragma once
// The characters of glyph names in a simple font's Differences array.

#include <optional>
#include <string_view>

namespace velmorin::pdf {

// The character a glyph name stands for: a one-character ASCII letter or
// digit, "uniXXXX" (not a surrogate), or one of the 57 punctuation, digit and
// symbol names the importer knows; nothing for any other name. The name's
// bytes are read as UTF-8.
std::optional<char32_t> glyph_name_char(std::string_view name);

}  // namespace velmorin::pdf
