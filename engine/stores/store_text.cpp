/*
 * Compares keys without regard to ASCII case and trims Unicode white space from UTF-8 text.
 * Trimming decodes one sequence at a time from each end and stops at the first that is malformed
 * or not white space, so bad bytes are kept.
 */
#include "engine/stores/store_text.h"

#include <cstdint>

namespace velmorin {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Length in bytes of the UTF-8 sequence starting with this byte (1 for a
// stray byte, which is then never white space).
size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

bool decode_at(std::string_view text, size_t at, size_t len, uint32_t& cp) {
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (at + len > text.size()) return false;
  const auto lead = static_cast<unsigned char>(text[at]);
  if (len == 1) {
    cp = lead;
    return lead < 0x80;
  }
  // The mask keeps the lead byte's payload bits: for C2 A0, 0xC2 & 0x1F is 2, and 2 << 6 | 0x20
  // gives U+00A0.
  cp = lead & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(text[at + k]);
    if ((c & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (c & 0x3F);
  }
  return true;
}

}  // namespace

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t len = sequence_length(static_cast<unsigned char>(text[begin]));
    uint32_t cp = 0;
    if (!decode_at(text, begin, len, cp) || !is_white_space(cp)) break;
    begin += len;
  }
  size_t end = text.size();
  // Stopping at `begin` keeps the ends from crossing; text that is all white space comes out
  // empty.
  while (end > begin) {
    // Step back to the start of the last sequence.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    uint32_t cp = 0;
    const size_t len = end - start;
    // The lead byte must announce exactly the bytes stepped over: "a" followed by a stray 0x80
    // gives length 2 against 1, so trimming stops.
    if (sequence_length(static_cast<unsigned char>(text[start])) != len || !decode_at(text, start, len, cp) ||
        !is_white_space(cp)) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace velmorin
