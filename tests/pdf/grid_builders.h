#pragma once
// Page drawings built in the grid tests: ruled grids, glyphs in cells and
// filled squares.

#include <cstdint>
#include <vector>

#include "engine/pdf/content/content_records.h"
#include "engine/pdf/pages/page_scan.h"

namespace velmorin::test_support {

inline pdf::PageGlyph glyph_at(char32_t code_point, float x, float y, float r = 0, float g = 0, float b = 0) {
  pdf::PageGlyph glyph;
  glyph.font = "F1";
  glyph.code_point = code_point;
  glyph.x = x;
  glyph.y = y;
  glyph.height = 8;
  glyph.r = r;
  glyph.g = g;
  glyph.b = b;
  return glyph;
}

inline pdf::LineSegment segment(float x0, float y0, float x1, float y1) { return {x0, y0, x1, y1, 0, 0, 0}; }

// cols + 1 vertical and rows + 1 horizontal rules over the whole grid.
inline std::vector<pdf::LineSegment> ruled_grid(float x0, float y0, float pitch_x, float pitch_y, int cols, int rows) {
  std::vector<pdf::LineSegment> lines;
  const float x1 = x0 + pitch_x * static_cast<float>(cols), y1 = y0 + pitch_y * static_cast<float>(rows);
  for (int c = 0; c <= cols; ++c) {
    const float x = x0 + pitch_x * static_cast<float>(c);
    lines.push_back(segment(x, y0, x, y1));
  }
  for (int r = 0; r <= rows; ++r) {
    const float y = y0 + pitch_y * static_cast<float>(r);
    lines.push_back(segment(x0, y, x1, y));
  }
  return lines;
}

// One glyph at the centre of every cell, cycling through `symbols` symbols
// and `colours` grey levels.
inline std::vector<pdf::PageGlyph> glyphs_in_cells(float x0, float y0, float pitch_x, float pitch_y, int cols, int rows,
                                                   int symbols = 4, int colours = 3) {
  std::vector<pdf::PageGlyph> glyphs;
  int i = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c, ++i) {
      const float grey = static_cast<float>(i % colours) / static_cast<float>(colours);
      glyphs.push_back(glyph_at(U'A' + static_cast<char32_t>(i % symbols), x0 + pitch_x * (static_cast<float>(c) + 0.5f),
                                y0 + pitch_y * (static_cast<float>(r) + 0.5f), grey, grey, grey));
    }
  }
  return glyphs;
}

inline pdf::FilledRect filled_rect(float x, float y, float w, float h, float grey = 0) {
  pdf::FilledRect rect;
  rect.x = x;
  rect.y = y;
  rect.width = w;
  rect.height = h;
  rect.r = rect.g = rect.b = grey;
  return rect;
}

inline PageLattice lattice_of(float x0, float y0, float pitch_x, float pitch_y, std::uint32_t cols, std::uint32_t rows) {
  return {x0, y0, x0 + pitch_x * static_cast<float>(cols), y0 + pitch_y * static_cast<float>(rows), pitch_x, pitch_y,
          cols, rows};
}

}  // namespace velmorin::test_support
