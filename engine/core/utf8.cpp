/*
 * Checks, decodes and writes UTF-8. The rules for one sequence sit in utf8_sequence_length, and
 * both decode_utf8 and find_utf8_fault rest on it, so they accept the same sequences. It reports
 * faults at offset 0 of the bytes it was given; find_utf8_fault replaces that with the position in
 * the whole text, and describe_utf8_fault adds its base.
 */
#include "engine/core/utf8.h"

#include <cstdint>
#include <cstring>

namespace velmorin {

std::size_t utf8_sequence_length(std::string_view bytes, Utf8Fault* fault) {
  if (bytes.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return 1;
  std::size_t need;
  // Bounds of the second byte; they rule out overlong forms, surrogates and
  // values past U+10FFFF.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    // E0 80 would start a value below U+0800, which fits in two bytes, and ED A0 would start the
    // surrogate U+D800.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    if (fault) *fault = Utf8Fault{0, 1, false};
    return 0;
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= bytes.size()) {
      // The i bytes before the end were valid: a text ending in E2 82 gives length 2.
      if (fault) *fault = Utf8Fault{0, i, true};
      return 0;
    }
    const unsigned char b = p[i];
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) {
      // The offending byte is not counted, since it may start a sequence of its own: E2 41 gives
      // length 1.
      if (fault) *fault = Utf8Fault{0, i, false};
      return 0;
    }
  }
  return need;
}

std::optional<Utf8Scalar> decode_utf8(std::string_view bytes) {
  const std::size_t len = utf8_sequence_length(bytes);
  if (len == 0) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (len == 1) return Utf8Scalar{p[0], 1};
  // The shift leaves the lead byte's payload bits: for E2 82 AC the mask is 0F, and the value
  // grows from 2 to 82 to 20AC (hexadecimal).
  std::uint32_t cp = p[0] & (0x7Fu >> len);
  for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (p[i] & 0x3Fu);
  return Utf8Scalar{cp, len};
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Most texts are nearly all ASCII: skip it eight bytes at a time.
    if (n - i >= 8) {
      uint64_t word;
      // memcpy reads the word at any alignment, and the mask tests the top bit of each byte, so
      // byte order does not matter.
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    Utf8Fault fault;
    const std::size_t len = utf8_sequence_length(bytes.substr(i), &fault);
    if (len == 0) {
      fault.offset = i;
      return fault;
    }
    i += len;
  }
  return std::nullopt;
}

bool is_utf8(std::string_view bytes) { return !find_utf8_fault(bytes).has_value(); }

std::string describe_utf8_fault(const Utf8Fault& fault, std::size_t base) {
  const std::string index = std::to_string(base + fault.offset);
  if (fault.incomplete) return "incomplete utf-8 byte sequence from index " + index;
  return "invalid utf-8 sequence of " + std::to_string(fault.length) + " bytes from index " + index;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace velmorin
