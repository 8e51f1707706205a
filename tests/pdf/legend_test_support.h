#pragma once
// Glyphs for the legend readers' tests.

#include <string>

#include "engine/pdf/content/content_records.h"

namespace velmorin::pdf::test_support {

// A glyph with the fields the legend readers look at.
inline PageGlyph legend_glyph(char32_t cp, float x, float y, float height, std::string font, float r = 0) {
  PageGlyph g;
  g.code_point = cp;
  g.x = x;
  g.y = y;
  g.height = height;
  g.font = std::move(font);
  g.r = r;
  return g;
}

}  // namespace velmorin::pdf::test_support
