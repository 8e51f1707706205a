/*
 * Turns the plain values of a font dictionary into width and character tables, and answers
 * per-code lookups on the finished font. The W and Differences builders return insertions in array
 * order, so that CodeMap::from_insertions can let the later entry for a code win. Malformed
 * numbers become 0 or are clamped instead of being reported. The lookups read a DecodedFont
 * without changing it.
 */
#include "engine/pdf/font_data/decoded_font.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/pdf/font_data/glyph_names.h"

namespace velmorin::pdf {

namespace {

float number_or_zero(const PdfValue& value) {
  float f = 0.0f;
  return value.number(f) ? f : 0.0f;
}

// Codes past the top pile up on 0xFFFFFFFF; wrapping would put them on low codes and replace the
// widths there.
std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(sum);
}

}  // namespace

std::uint32_t font_array_code(const PdfValue& value) {
  float f = 0.0f;
  if (!value.number(f) || std::isnan(f) || f <= 0.0f) return 0;
  // As a float the literal rounds to 4294967296, so whatever passes is at most 4294967040 and the
  // cast below stays defined.
  if (f >= 4294967295.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(f);
}

std::vector<CodeMap<float>::Entry> cid_width_insertions(const std::vector<PdfValue>& w) {
  std::vector<CodeMap<float>::Entry> out;
  // Returns false once the entry just added fills the limit, so the cap holds for the whole array
  // and what was gathered is kept.
  auto insert = [&](std::uint32_t code, float width) {
    out.emplace_back(code, width);
    return out.size() < kWidthInsertionLimit;
  };
  std::size_t i = 0;
  // Two group shapes alternate freely: [10 [500 600] 20 22 700] gives 10 the width 500, 11 the
  // width 600, and 20 to 22 the width 700.
  while (i + 1 < w.size()) {
    const std::uint32_t first = font_array_code(w[i]);
    if (const auto* list = w[i + 1].get<PdfArray>()) {
      for (std::size_t k = 0; k < list->items.size(); ++k) {
        if (!insert(saturating_add(first, k), number_or_zero(list->items[k]))) return out;
      }
      i += 2;
      continue;
    }
    if (i + 2 >= w.size()) break;
    const std::uint32_t last = font_array_code(w[i + 1]);
    const float width = number_or_zero(w[i + 2]);
    // A reversed or too wide range adds nothing, but its three elements are still consumed, which
    // keeps the following groups aligned.
    if (last >= first && last - first <= kWidthRangeSpanLimit) {
      // The counter has 64 bits because `last` can be 0xFFFFFFFF, which a 32-bit counter could
      // never pass.
      for (std::uint64_t code = first; code <= last; ++code) {
        if (!insert(static_cast<std::uint32_t>(code), width)) return out;
      }
    }
    i += 3;
  }
  return out;
}

std::vector<float> simple_font_widths(std::optional<std::int64_t> first_char, const std::vector<PdfValue>& widths) {
  const std::int64_t first = std::clamp<std::int64_t>(first_char.value_or(0), 0, kFirstCharLimit);
  std::vector<float> out(static_cast<std::size_t>(first), 0.0f);
  out.reserve(out.size() + widths.size());
  for (const auto& value : widths) out.push_back(number_or_zero(value));
  return out;
}

std::vector<CharMap::Entry> differences_insertions(const std::vector<PdfValue>& differences) {
  std::vector<CharMap::Entry> out;
  std::uint64_t code = 0;
  for (const auto& value : differences) {
    if (const auto* i = value.get<std::int64_t>()) {
      code = static_cast<std::uint64_t>(std::clamp<std::int64_t>(*i, 0, 255));
    } else if (const auto* r = value.get<float>()) {
      // NaN would go through std::clamp unchanged and make the integer cast undefined.
      const float t = std::isnan(*r) ? 0.0f : std::trunc(*r);
      code = static_cast<std::uint64_t>(std::clamp(t, 0.0f, 255.0f));
    } else if (const auto* name = value.get<PdfName>()) {
      if (const auto ch = glyph_name_char(name->bytes); ch && code <= 0xFFFFFFFFu) {
        out.emplace_back(static_cast<std::uint32_t>(code), *ch);
      }
      // A name without a known character still uses up its code: [65 /A /foo /B] maps 65 to A and
      // 67 to B.
      ++code;
    }
  }
  return out;
}

float default_width_from(const PdfValue* dw) {
  if (!dw) return 1000.0f;
  float f = 0.0f;
  return dw->number(f) ? f : 0.0f;
}

namespace {

// Punctuation and signs that a symbol font may give all its symbols.
bool is_sign(char32_t c) {
  const bool ascii_sign = c >= 0x21 && c <= 0x7E && !(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') &&
                          !(c >= 'a' && c <= 'z');
  return ascii_sign || (c >= 0x2010 && c <= 0x2BFF) || (c >= 0xE000 && c <= 0xF8FF);
}

}  // namespace

CharMap without_shared_signs(CharMap map) {
  std::map<char32_t, std::uint32_t> codes_of;
  for (const auto& [code, ch] : map.entries()) {
    if (is_sign(ch)) ++codes_of[ch];
  }
  // A text font may give a few variants of a sign one character; a symbol
  // font that names its symbols alike gives it to most of its codes.
  const auto shared = [&](std::uint32_t codes) { return codes >= 3 && 2 * std::uint64_t{codes} >= map.size(); };
  // Three of six codes on one sign are enough to share it, three of seven are not.
  if (std::none_of(codes_of.begin(), codes_of.end(), [&](const auto& entry) { return shared(entry.second); })) {
    return map;
  }
  std::vector<CharMap::Entry> entries;
  entries.reserve(map.size());
  for (const auto& [code, ch] : map.entries()) {
    const auto found = codes_of.find(ch);
    const bool own = found != codes_of.end() && shared(found->second);
    entries.emplace_back(code, own ? kCompositeCodeBase + code : ch);
  }
  return CharMap::from_insertions(std::move(entries));
}

char32_t glyph_char(const DecodedFont* font, std::uint32_t code) {
  if (font) {
    if (const char32_t* ch = font->to_unicode.find(code)) return *ch;
    if (font->composite) return kCompositeCodeBase + code;
  }
  if (code >= 0xD800 && code <= 0xDFFF) return 0xFFFD;
  return static_cast<char32_t>(code);
}

std::optional<float> glyph_width(const DecodedFont& font, std::uint32_t code) {
  float width = 0.0f;
  if (font.composite) {
    const float* w = font.cid_widths.find(code);
    width = w ? *w : font.default_width;
  } else if (code < font.widths.size()) {
    width = font.widths[code];
  }
  // Written as a negation so that NaN is refused along with zero and negative widths.
  if (!(width > 0.0f)) return std::nullopt;
  return width;
}

}  // namespace velmorin::pdf
