#pragma once
// Classes of the glyphs a page shows, as the lattice fitters and the page
// checks tell symbols from ruler labels and white space, and a count of
// distinct symbols.

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "engine/core/text.h"
#include "engine/pdf/content/content_records.h"

namespace velmorin::pdf {

// Counts distinct code points: those of the Basic Multilingual Plane are
// ticked off in a table, the rare others kept in a set.
class CodePointCount {
 public:
  void add(std::uint32_t code_point) {
    // Symbols come in runs: a repeat of the last one added is in the count.
    if (m_have_last && code_point == m_last) return;
    m_have_last = true;
    m_last = code_point;
    if (code_point >= kTableSize) {
      m_beyond.insert(code_point);
      return;
    }
    m_in_table += !m_seen[code_point];
    m_seen[code_point] = true;
  }
  std::size_t size() const { return m_in_table + m_beyond.size(); }

 private:
  static constexpr std::uint32_t kTableSize = 0x10000;
  std::vector<bool> m_seen = std::vector<bool>(kTableSize, false);
  std::size_t m_in_table = 0;
  std::set<std::uint32_t> m_beyond;
  bool m_have_last = false;
  std::uint32_t m_last = 0;
};

// Neither U+0000 nor a space.
inline bool is_symbol_glyph(const PageGlyph& glyph) { return glyph.code_point != 0 && glyph.code_point != U' '; }
// An ASCII digit or one of ' , - . | and the middle dot.
inline bool is_label_glyph(const PageGlyph& glyph) {
  const char32_t c = glyph.code_point;
  return (c >= U'0' && c <= U'9') || c == U'\'' || c == U',' || c == U'-' || c == U'.' || c == U'|' || c == 0xB7;
}
// White space as is_unicode_white_space has it; printable ASCII, which most
// chart symbols are, is answered without the call. Inline: lattice passes
// ask it once per glyph.
inline bool is_white_space_code_point(std::uint32_t code_point) {
  if (code_point > 0x20 && code_point < 0x7F) return false;
  return is_unicode_white_space(code_point);
}
// Not a label glyph and not white space.
inline bool is_symbol_candidate(const PageGlyph& glyph) {
  return !is_label_glyph(glyph) && !is_white_space_code_point(static_cast<std::uint32_t>(glyph.code_point));
}

}  // namespace velmorin::pdf
