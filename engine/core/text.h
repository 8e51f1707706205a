#pragma once
// Locale-free text helpers shared by every module: ASCII case folding and
// comparison, hexadecimal digits, Unicode white-space trimming of UTF-8 texts, and floats as
// text. Nothing here depends on the process's locale.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmorin {

// The byte with A-Z mapped to a-z; every other byte unchanged.
constexpr char ascii_lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The value of a hexadecimal digit (0-9, A-F, a-f), or -1 for any other byte.
constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text with A-Z mapped to a-z; every other byte (also non-ASCII) unchanged.
std::string ascii_lower(std::string_view text);

// Equal length and equal bytes after mapping A-Z to a-z.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b);

// True for a code point with the Unicode White_Space property: U+0009 to
// U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000.
bool is_unicode_white_space(std::uint32_t cp);

// The text without leading and trailing Unicode white space. Bytes that are
// not well-formed UTF-8 are never taken for white space.
std::string_view trim_unicode_white_space(std::string_view text);

// The shortest decimal text that reads back as the same float ("12", "0.1",
// "1e+20", "nan", "-inf").
std::string shortest_float_text(float value);

// The same with ".0" after a finite number that has neither a point nor an
// exponent ("12.0", "11.973684"), as traces show floats.
std::string shortest_float_text_with_point(float value);

// printf-style formatting into a string.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "{:.2}" of a float: two decimals, rounded.
std::string fixed2_text(float value);

// "Some(3.5)" (shortest_float_text_with_point) or "None".
std::string optional_float_text(bool present, float value);

}  // namespace velmorin
