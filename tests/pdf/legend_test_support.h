#pragma once
// Glyphs for the legend readers' tests.

#include <string>
#include <string_view>
#include <vector>

#include "engine/pdf/content/content_records.h"
#include "engine/pdf/legend/legend_text.h"
#include "engine/pdf/pages/page_scan.h"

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

// A page with glyphs and rectangles laid out as a printed legend.
struct LegendPageBuilder {
  PageScan scan;

  void glyph(char32_t cp, float x, float y, float height = 10, std::string font = "Text", float r = 0.25f) {
    scan.glyphs.push_back(legend_glyph(cp, x, y, height, std::move(font), r));
  }
  // Text glyphs with 6 pt steps (spaces kept as glyphs).
  void text(std::string_view s, float x, float y, float height = 10) {
    for (const char c : s) {
      glyph(static_cast<unsigned char>(c), x, y, height);
      x += 6;
    }
  }
  void rect(float cx, float cy, float w, float h, float r, std::uint32_t source = kPathFillSource) {
    FilledRect rect;
    rect.source = source;
    rect.x = cx - w / 2;
    rect.y = cy - h / 2;
    rect.width = w;
    rect.height = h;
    rect.r = r;
    scan.rects.push_back(rect);
  }
  GlyphRefs glyph_refs() const {
    GlyphRefs refs;
    for (const auto& g : scan.glyphs) refs.push_back(&g);
    return refs;
  }
  RectRefs rects() const { return rect_refs(scan.rects); }
};

}  // namespace velmorin::pdf::test_support
