#pragma once
// Small readers of page-plan values shared by the corpus's C++ PDF drawers.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace velmorin::corpus {

struct Colour {
  double r = 0, g = 0, b = 0;  // 0..1
};

// Six hexadecimal digits, red green blue.
inline Colour parse_colour(const std::string& hex) {
  if (hex.size() != 6) throw std::invalid_argument("bad colour " + hex);
  const auto channel = [&](std::size_t at) { return std::stoi(hex.substr(at, 2), nullptr, 16) / 255.0; };
  return {channel(0), channel(2), channel(4)};
}

// The code point of the first UTF-8 character of a text (0 for an empty one).
inline std::uint32_t first_codepoint(const std::string& text) {
  if (text.empty()) return 0;
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned b0 = byte(0);
  if (b0 < 0x80) return b0;
  if ((b0 & 0xE0) == 0xC0) return ((b0 & 0x1F) << 6) | (byte(1) & 0x3F);
  if ((b0 & 0xF0) == 0xE0) return ((b0 & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
  return ((b0 & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
}

}  // namespace velmorin::corpus
