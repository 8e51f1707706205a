/*
 * Folds ASCII case, trims white space from UTF-8 texts and writes floats as text. Trimming decodes
 * whole sequences with decode_utf8 and stops at the first one that is malformed or not white
 * space. The float helpers build on each other: the optional form wraps the form with a point,
 * which extends the shortest form from std::to_chars.
 */
#include "engine/core/text.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cmath>

#include "engine/core/utf8.h"

namespace velmorin {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower_char(c);
  return out;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
  }
  return true;
}

bool is_unicode_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto scalar = decode_utf8(text.substr(begin));
    if (!scalar || !is_unicode_white_space(scalar->value)) break;
    begin += scalar->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // The last sequence starts at most three continuation bytes back.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto scalar = decode_utf8(text.substr(start, end - start));
    // The length must match because decode_utf8 reads only the first sequence: for a tail of 20 80
    // it finds a space of length 1 where 2 bytes were stepped over, so nothing is cut.
    if (!scalar || scalar->length != end - start || !is_unicode_white_space(scalar->value)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string shortest_float_text(float value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

std::string shortest_float_text_with_point(float value) {
  std::string text = shortest_float_text(value);
  // Without the finite test "inf" would become "inf.0".
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string fixed2_text(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
  return text;
}

std::string optional_float_text(bool present, float value) {
  return present ? "Some(" + shortest_float_text_with_point(value) + ")" : "None";
}

std::string format_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up its argument list, so it gets a copy and the writing pass keeps the
  // original.
  va_list copy;
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  // The extra byte is the string's own terminator, which vsnprintf overwrites with its null. A
  // size of zero or a negative error result gives an empty string.
  if (size > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
  va_end(args);
  return out;
}

}  // namespace velmorin
