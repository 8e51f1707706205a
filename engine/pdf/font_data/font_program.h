#pragma once
// Embedded font programs (TrueType and OpenType), read through FreeType: how
// many of a set of characters their own character maps give glyphs for.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmorin::pdf {

// FreeType's allocations for one font program stay below this; a program that
// asks for more counts as unreadable.
inline constexpr std::size_t kFontProgramHeapLimit = std::size_t{64} << 20;

// The share of `code_points` (each looked up unchanged) that some character
// map of the program (face 0) maps to a glyph other than 0, the maps tried in
// the font's order. Nothing when it cannot be measured: no code points, a
// program that is not a TrueType or OpenType font, or one without a
// character map of its own.
std::optional<float> font_program_coverage(std::span<const std::uint8_t> program,
                                           const std::vector<char32_t>& code_points);

// Whether FreeType opens the program as a font (face 0), within the heap
// limit: what a chart's symbol font must pass before it is kept beside it.
bool font_program_opens(std::span<const std::uint8_t> program);

}  // namespace velmorin::pdf
