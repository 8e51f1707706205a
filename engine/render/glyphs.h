#pragma once
// Symbol glyphs from a chart's own font: one anti-aliased coverage bitmap per
// palette item, sized to the cell and made once per render.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/core/chart.h"

namespace velmorin::detail {

// Coverage bytes, row-major from the top-left: 0 no ink, 255 full ink.
struct GlyphBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> coverage;
};

// Exactly one entry per palette item, in palette order; nullptr where the item
// has no usable glyph. Items drawn with the same glyph share one bitmap.
struct GlyphTable {
  std::vector<std::shared_ptr<const GlyphBitmap>> entries;
};

// Largest glyph bitmap side for a cell size: a bitmap wider or taller than a
// few cells is a crafted or broken glyph and counts as absent.
std::uint32_t max_glyph_side(std::uint32_t cell_px);

// All bitmaps of one table together stay within this many bytes; glyphs past
// it count as absent.
inline constexpr std::size_t kGlyphBytesBudget = std::size_t{64} << 20;

// Which palette symbols a font may draw: every one (a chart's own font, with
// the U+F0xx symbol-font retry), or only ordinary characters (a general text
// font standing in for a chart without a font: no private-use codes, no
// controls or spaces, no retry).
enum class SymbolChars { any, ordinary };

// Whether a character is an ordinary one in the sense above.
bool is_ordinary_symbol_char(char32_t ch);

// Builds the glyph table of the palette from the font bytes (face 0) at the
// given cell size (0 counts as 1, above 200 as 200). Returns nothing when the
// bytes are not a usable font. Never fails otherwise: an item whose glyph
// cannot be had gets an absent entry. Memory is bounded whatever the font:
// FreeType's heap and the bitmaps each have a ceiling.
std::optional<GlyphTable> build_glyph_table(std::span<const std::uint8_t> font, const Palette& palette,
                                            std::uint32_t cell_px, std::size_t bytes_budget = kGlyphBytesBudget,
                                            SymbolChars chars = SymbolChars::any);

}  // namespace velmorin::detail
