#pragma once
// Colour science for thread matching: sRGB <-> CIE L*a*b* (D65), the nearest
// thread of a palette, the CIEDE2000 difference, and the process-wide cache of
// each palette's Lab colours.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/palettes.h"

namespace velmorin {

// An sRGB colour. Packed into one 32-bit word, red is the low byte.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  constexpr std::uint32_t packed() const {
    return std::uint32_t{r} | (std::uint32_t{g} << 8) | (std::uint32_t{b} << 16);
  }
  static constexpr Rgb from_packed(std::uint32_t word) {
    return Rgb{static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
               static_cast<std::uint8_t>(word >> 16)};
  }
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// round(levels x c) of a channel limited to 0..1, a non-number giving 0,
// without the library call (it runs for every glyph of some passes): the
// product lies below 2^24, where the fraction left by truncation is exact, so
// the half-up test rounds as std::round does.
inline std::uint32_t channel_round(float channel, float levels) {
  if (!(channel > 0.0f)) return 0;  // a non-number, negative or zero
  if (channel >= 1.0f) return static_cast<std::uint32_t>(levels);
  const float x = channel * levels;
  const auto whole = static_cast<std::uint32_t>(x);
  return whole + (x - static_cast<float>(whole) >= 0.5f ? 1u : 0u);
}

// A colour channel of 0..1 as a byte: round(255 x c), limited to 0..255, a
// non-number giving 0.
inline std::uint8_t channel_to_byte(float channel) { return static_cast<std::uint8_t>(channel_round(channel, 255.0f)); }

// Three channels of 0..1 as an sRGB colour, each as channel_to_byte.
inline Rgb rgb_from_channels(float r, float g, float b) {
  return Rgb{channel_to_byte(r), channel_to_byte(g), channel_to_byte(b)};
}

// A CIE 1976 L*a*b* colour relative to the D65 white.
struct Lab {
  float l = 0;
  float a = 0;
  float b = 0;
  friend constexpr bool operator==(const Lab&, const Lab&) = default;
};

// One Lab colour per entry of a palette, in entry order. Immutable once built.
using LabList = std::vector<Lab>;

// The colour written in the entry's hex text, or black when the text is not
// exactly six hexadecimal digits (no partial colour).
Rgb parse_hex_rgb(const ThreadEntry& entry);

// sRGB to Lab (D65), computed in 32-bit floats.
Lab srgb_to_lab(Rgb colour);

// Lab (D65) to the nearest representable sRGB colour; channels are clamped.
Rgb lab_to_srgb(Lab colour);

// The palette's Lab list from the process-wide cache, built on the first
// request and shared afterwards; all callers receive the same list. Safe from
// any thread; once built, a lookup takes no lock. A failure while building
// (out of memory) is thrown to this caller only and leaves the cache usable.
std::shared_ptr<const LabList> palette_lab_list(const ThreadPalette& palette);

// A copy of the palette entry nearest to `colour` by Euclidean Lab distance
// (CIE76); among equal distances the first entry wins. None for a palette
// without entries. Thread safety and failures as palette_lab_list.
std::optional<ThreadEntry> nearest_palette_entry(const ThreadPalette& palette, Rgb colour);

// CIEDE2000 difference (kL = kC = kH = 1), computed in 64-bit floats.
float delta_e_2000(Lab first, Lab second);

// CIE76 distance of two colours in Lab (their Euclidean distance), in 32-bit
// floats; of two sRGB colours, through srgb_to_lab.
float delta_e_76(const Lab& first, const Lab& second);
float delta_e_76(Rgb first, Rgb second);

// "RRGGBB", upper-case hexadecimal.
std::string rgb_hex_text(Rgb colour);

namespace detail {

// Makes the next Lab list build throw std::bad_alloc, as if memory ran out.
// For tests of the cache's failure handling only.
void fail_next_lab_list_build();

// Number of Lab lists the cache holds.
std::size_t lab_cache_size();

}  // namespace detail
}  // namespace velmorin
