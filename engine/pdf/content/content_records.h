#pragma once
// What the content interpreter draws on a page, in page space (points, y up,
// origin at the lower left corner of the displayed page): shown glyphs,
// stroked segments, filled rectangles and small filled shapes. Page analysis,
// legend reading and the raster fallback all read these records.

#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/pdf/content/font_name.h"
#include "engine/pdf/content/glyph_arena.h"
#include "engine/pdf/content/glyph_style.h"

namespace velmorin::pdf {

// The source of a rectangle painted by a filled path.
inline constexpr std::uint32_t kPathFillSource = 0xFFFF'FFFF;
// Rectangles painted by an image or image mask: this plus a 16-bit identity,
// so 0x100000..0x10FFFF, never kPathFillSource.
inline constexpr std::uint32_t kImageSourceBase = 0x10'0000;

// One shown character code: where it stands and which code it is, with the
// look it shares with its neighbours (font, size, colour, visibility) held
// as a GlyphStyle. 16 bytes: a chart page shows tens of thousands of them.
struct PageGlyph {
  GlyphStyle style;
  char32_t code_point = 0;
  float x = 0, y = 0;     // origin on the baseline, raised by the rise

  PageGlyph() = default;
  PageGlyph(GlyphStyle shown_style, char32_t shown_code_point, float at_x, float at_y)
      : style(std::move(shown_style)), code_point(shown_code_point), x(at_x), y(at_y) {}
  PageGlyph(FontName font, char32_t shown_code_point, float at_x, float at_y, float height, float r, float g, float b,
            bool invisible)
      : PageGlyph(GlyphStyle(GlyphStyle::Look{std::move(font), height, r, g, b, invisible}), shown_code_point, at_x, at_y) {}

  const FontName& font() const noexcept { return style.look().font; }
  float height() const noexcept { return style.look().height; }  // the Tf size
  float r() const noexcept { return style.look().r; }             // fill colour, never clamped
  float g() const noexcept { return style.look().g; }
  float b() const noexcept { return style.look().b; }
  bool invisible() const noexcept { return style.look().invisible; }  // render mode 3 or 7

  // Each gives the glyph the look it had with that one field changed.
  void set_font(FontName font) { restyle([&](GlyphStyle::Look& look) { look.font = std::move(font); }); }
  void set_height(float height) { restyle([&](GlyphStyle::Look& look) { look.height = height; }); }
  void set_fill(float r, float g, float b) {
    restyle([&](GlyphStyle::Look& look) {
      look.r = r;
      look.g = g;
      look.b = b;
    });
  }
  void set_invisible(bool invisible) { restyle([&](GlyphStyle::Look& look) { look.invisible = invisible; }); }

  bool operator==(const PageGlyph&) const = default;

 private:
  template <typename Change>
  void restyle(Change&& change) {
    GlyphStyle::Look look = style.look();
    change(look);
    style = GlyphStyle(look);
  }
};

// One straight segment; stroked ones carry the stroke colour, the segments
// of a path or shape carry black.
struct LineSegment {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float r = 0, g = 0, b = 0;

  bool operator==(const LineSegment&) const = default;
};

// |y0 - y1| < 0.01, |x0 - x1| < 0.01.
inline bool is_horizontal(const LineSegment& segment) { return std::fabs(segment.y0 - segment.y1) < 0.01f; }
inline bool is_vertical(const LineSegment& segment) { return std::fabs(segment.x0 - segment.x1) < 0.01f; }

// One filled axis-aligned rectangle; width and height are never negative.
struct FilledRect {
  std::uint32_t source = kPathFillSource;
  float x = 0, y = 0, width = 0, height = 0;
  float r = 0, g = 0, b = 0;

  bool operator==(const FilledRect&) const = default;
};

// One small filled path.
struct FilledShape {
  std::vector<LineSegment> segments;
  float r = 0, g = 0, b = 0;

  bool operator==(const FilledShape&) const = default;
};

// A page's glyphs: in the general heap, or in the arena of the analysis
// that keeps them (glyph_arena.h).
using PageGlyphList = std::vector<PageGlyph, GlyphArenaAllocator<PageGlyph>>;

// The glyphs as a list of their own, in the general heap.
inline PageGlyphList page_glyph_list(std::vector<PageGlyph> glyphs) {
  return PageGlyphList(std::make_move_iterator(glyphs.begin()), std::make_move_iterator(glyphs.end()));
}

// Everything one page draws, each list in drawing order (a form's records lie
// where the page invoked it).
struct PageContent {
  PageGlyphList glyphs;
  std::vector<LineSegment> segments;
  std::vector<FilledRect> rects;
  std::vector<FilledShape> shapes;
};

}  // namespace velmorin::pdf
