#pragma once
// Locale-free text helpers shared by every module: ASCII case folding and
// comparison. Nothing here depends on the process's locale.

#include <string>
#include <string_view>

namespace velmorin {

// The byte with A-Z mapped to a-z; every other byte unchanged.
constexpr char ascii_lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with A-Z mapped to a-z; every other byte (also non-ASCII) unchanged.
std::string ascii_lower(std::string_view text);

// Equal length and equal bytes after mapping A-Z to a-z.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace velmorin
