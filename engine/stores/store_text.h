#pragma once
// Text rules shared by the stores: key comparison and white-space trimming.

#include <string_view>

namespace velmorin {

// Equal length and equal bytes after mapping A-Z to a-z; nothing trimmed.
bool ascii_iequal(std::string_view a, std::string_view b);

// The text without leading and trailing Unicode white space (the White_Space
// property: ASCII blanks and controls \t \n \v \f \r, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000).
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace velmorin
