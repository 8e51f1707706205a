#pragma once
// Builds small TrueType fonts in memory for the renderer's tests: chosen
// character maps, metrics and box-shaped glyphs, so that each glyph look-up
// rule can be exercised on a font that has exactly what the case needs.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velmorin::test_support {

// One character map subtable.
struct TestCmap {
  std::uint16_t platform = 3;
  std::uint16_t encoding = 1;
  // 0 (256 single-byte codes) or 4 (16-bit segments).
  std::uint16_t format = 4;
  // Character code to glyph index.
  std::map<std::uint32_t, std::uint16_t> mapping;
};

// A rectangle glyph in font units; an empty box is a glyph with no outline.
struct TestGlyph {
  std::int16_t x_min = 0;
  std::int16_t y_min = 0;
  std::int16_t x_max = 0;
  std::int16_t y_max = 0;
};

struct TestFontLayout {
  std::uint16_t units_per_em = 1000;
  std::int16_t ascender = 800;
  std::int16_t descender = -200;
  // Glyph 0 is .notdef and comes first; it has no outline.
  std::vector<TestGlyph> glyphs;
  std::vector<TestCmap> cmaps;
  // Names of glyphs 1, 2, ... in a format 2 'post' table; none when empty.
  std::vector<std::string> glyph_names;
};

// The bytes of a TrueType file with the given layout.
std::vector<std::uint8_t> build_test_font(const TestFontLayout& layout);

// The bytes of DejaVu Sans, the tests' real-world font.
std::vector<std::uint8_t> read_dejavu_sans();

}  // namespace velmorin::test_support
