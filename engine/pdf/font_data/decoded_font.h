#pragma once
// Decoded fonts: for one font of a page, how many bytes make a character
// code, which character each code stands for and how wide each code's glyph
// is. Built from the font dictionary's plain values (widths, W, Differences,
// the ToUnicode CMap's mappings) and never changed afterwards.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/pdf/content/content_value.h"
#include "engine/pdf/font_data/code_map.h"
#include "engine/pdf/font_data/tounicode_cmap.h"

namespace velmorin::pdf {

struct DecodedFont {
  // Simple fonts: advance widths in thousandths of the font size, by code
  // (zeros below FirstChar); empty for composite fonts and without Widths.
  std::vector<float> widths;
  // Composite fonts: widths by code from the descendant font's W array.
  CodeMap<float> cid_widths;
  CharMap to_unicode;
  // Composite fonts: the descendant's DW (1000 when absent); simple: 1000.
  float default_width = 1000.0f;
  bool composite = false;
  std::uint8_t code_bytes = 1;

  // Widths and mappings this font holds, as counted against a page's budget.
  std::uint64_t entry_count() const { return widths.size() + cid_widths.size() + to_unicode.size(); }
};

using SharedFont = std::shared_ptr<const DecodedFont>;

// Characters of unmapped codes of composite fonts: plane 15 private use.
inline constexpr char32_t kCompositeCodeBase = 0xF0000;

// Insertions one W array may make at most, and the widest range it may give.
inline constexpr std::size_t kWidthInsertionLimit = 262'144;
inline constexpr std::uint32_t kWidthRangeSpanLimit = 65'536;
inline constexpr std::int64_t kFirstCharLimit = 65'536;

// ---- Building -------------------------------------------------------------

// A number of a font array as a code: truncated towards zero, clamped to
// 0..4294967295 (NaN as 0); a non-number counts as 0.
std::uint32_t font_array_code(const PdfValue& value);

// The width insertions of a W array, in order (at most 262,144).
std::vector<CodeMap<float>::Entry> cid_width_insertions(const std::vector<PdfValue>& w);

// A simple font's widths: `first_char` (clamped to 0..65536) zeros, then one
// entry per element (integers and reals their value, anything else 0).
std::vector<float> simple_font_widths(std::optional<std::int64_t> first_char, const std::vector<PdfValue>& widths);

// The code-to-character insertions of a Differences array, in order.
std::vector<CharMap::Entry> differences_insertions(const std::vector<PdfValue>& differences);

// The descendant's DW: its number, 0 for another type, 1000 when absent.
float default_width_from(const PdfValue* dw);

// A ToUnicode map that gives one sign (punctuation or a symbol, not a
// letter, digit or space) to three or more codes, half its codes or more: a
// symbol font that names every chart symbol "#" and tells them apart by
// their glyphs alone. Those
// codes read as themselves instead, each its own private character
// (kCompositeCodeBase + code), so that chart and legend symbols still match;
// every other entry stays.
CharMap without_shared_signs(CharMap map);

// ---- Reading --------------------------------------------------------------

// The character of a code: the font's ToUnicode entry; else U+F0000 + code for
// composite fonts; else the code itself (surrogates as U+FFFD), which is also
// the rule for a font that is not known (`font` null).
char32_t glyph_char(const DecodedFont* font, std::uint32_t code);

// The width of a code in thousandths of the font size, when it is above 0.
std::optional<float> glyph_width(const DecodedFont& font, std::uint32_t code);

// Calls `f(code)` for each code of a shown string: `code_bytes` bytes each
// (one for an unknown font), big-endian; a short tail is dropped.
template <class F>
void for_each_glyph_code(const DecodedFont* font, std::string_view shown, F&& f) {
  const std::size_t length = font && font->code_bytes > 1 ? font->code_bytes : 1;
  const auto* p = reinterpret_cast<const unsigned char*>(shown.data());
  // Most fonts take one byte a code: no division for those, which costs
  // more time than the rest of a short string's setup.
  const std::size_t n = length == 1 ? shown.size() : shown.size() - shown.size() % length;
  for (std::size_t i = 0; i < n; i += length) {
    std::uint32_t code = 0;
    for (std::size_t k = 0; k < length; ++k) code = (code << 8) | p[i + k];
    f(code);
  }
}

}  // namespace velmorin::pdf
