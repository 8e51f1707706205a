#pragma once
// Glyphs for the legend readers' tests.

#include <string>
#include <string_view>
#include <vector>

#include "engine/pdf/content/content_records.h"
#include "engine/pdf/document/page_scan.h"
#include "engine/pdf/legend/legend_text.h"

namespace velmorin::test_support {}

namespace velmorin::pdf::test_support {

// Code in velmorin::pdf that names velmorin::test_support's helpers as
// `test_support::...` still finds them where this namespace is declared.
using namespace ::velmorin::test_support;

// A glyph with the fields the legend readers look at; fill colour (r, g, b).
inline PageGlyph legend_glyph(char32_t cp, float x, float y, float height, std::string font, float r = 0,
                              float g = 0, float b = 0) {
  return PageGlyph(FontName(font), cp, x, y, height, r, g, b, false);
}

// A lattice over x0..x1 and y0..y1 with pitches that the counts give.
inline PageLattice test_lattice(float x0, float y0, float x1, float y1, std::uint32_t cols, std::uint32_t rows) {
  PageLattice l;
  l.x0 = x0;
  l.y0 = y0;
  l.x1 = x1;
  l.y1 = y1;
  l.cols = cols;
  l.rows = rows;
  l.pitch_x = (x1 - x0) / static_cast<float>(cols);
  l.pitch_y = (y1 - y0) / static_cast<float>(rows);
  return l;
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
