#pragma once
// What the content interpreter draws on a page, in page space (points, y up,
// origin at the lower left corner of the displayed page): shown glyphs,
// stroked segments, filled rectangles and small filled shapes. Page analysis,
// legend reading and the raster fallback all read these records.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/pdf/content/font_name.h"

namespace velmorin::pdf {

// The source of a rectangle painted by a filled path.
inline constexpr std::uint32_t kPathFillSource = 0xFFFF'FFFF;
// Rectangles painted by an image or image mask: this plus a 16-bit identity,
// so 0x100000..0x10FFFF, never kPathFillSource.
inline constexpr std::uint32_t kImageSourceBase = 0x10'0000;

// One shown character code.
struct PageGlyph {
  FontName font;          // resource name of the font selected by the last Tf (empty before any)
  char32_t code_point = 0;
  float x = 0, y = 0;     // origin on the baseline, raised by the rise
  float height = 0;       // the Tf size, scaled neither by the text matrix nor the CTM
  float r = 0, g = 0, b = 0;  // fill colour, never clamped
  bool invisible = false;     // render mode 3 or 7

  bool operator==(const PageGlyph&) const = default;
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

// Everything one page draws, each list in drawing order (a form's records lie
// where the page invoked it).
struct PageContent {
  std::vector<PageGlyph> glyphs;
  std::vector<LineSegment> segments;
  std::vector<FilledRect> rects;
  std::vector<FilledShape> shapes;
};

}  // namespace velmorin::pdf
