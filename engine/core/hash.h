#pragma once
// 64-bit FNV-1a: a small hash that is the same on every run and machine, for
// keys that are stored in file names or compared between imports.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace velmorin {

inline constexpr std::uint64_t kFnv1aBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnv1aPrime = 0x100000001b3ULL;

// The hash carried on over one byte.
constexpr std::uint64_t fnv1a_byte(std::uint64_t hash, std::uint8_t byte) { return (hash ^ byte) * kFnv1aPrime; }

// The hash carried on over `size` bytes.
constexpr std::uint64_t fnv1a_bytes(std::uint64_t hash, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) hash = fnv1a_byte(hash, data[i]);
  return hash;
}

// The hash carried on over the bytes of a text.
constexpr std::uint64_t fnv1a_text(std::uint64_t hash, std::string_view text) {
  for (const char c : text) hash = fnv1a_byte(hash, static_cast<unsigned char>(c));
  return hash;
}

// The hash of a text from the start.
constexpr std::uint64_t fnv1a(std::string_view text) { return fnv1a_text(kFnv1aBasis, text); }

// The hash carried on over an integer's bytes, least significant first (so
// the same on every machine): four bytes for a 32-bit value, eight for 64.
template <typename Integer>
constexpr std::uint64_t fnv1a_integer(std::uint64_t hash, Integer value) {
  static_assert(std::is_integral_v<Integer>);
  const auto bits = static_cast<std::make_unsigned_t<Integer>>(value);
  for (std::size_t byte = 0; byte < sizeof(Integer); ++byte) {
    hash = fnv1a_byte(hash, static_cast<std::uint8_t>(bits >> (8 * byte)));
  }
  return hash;
}

}  // namespace velmorin
