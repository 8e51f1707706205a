#pragma once
// Page drawings built in the grid tests: ruled grids, glyphs in cells and
// filled squares.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/chart.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/content/content_records.h"
#include "engine/pdf/document/page_scan.h"
#include "tests/pdf/legend_test_support.h"

namespace velmorin::test_support {

// The red of DMC 321 as a page drawing's fill components.
inline constexpr float kDmc321[3] = {189 / 255.0f, 17 / 255.0f, 54 / 255.0f};

// A glyph of font F1, 8 points high, filled (r, g, b).
inline pdf::PageGlyph glyph_at(char32_t code_point, float x, float y, float r = 0, float g = 0, float b = 0) {
  return pdf::test_support::legend_glyph(code_point, x, y, 8, "F1", r, g, b);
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

// What cell (col, row) of a made-up chart shows: one of eight symbols in one
// of six colours, spread so that no two neighbouring lines look alike.
struct TruthCell {
  char32_t code_point = 0;
  float r = 0, g = 0, b = 0;
};

inline TruthCell truth_cell(std::uint32_t col, std::uint32_t row) {
  std::uint32_t h = col * 73856093u ^ row * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  static constexpr float kColours[6][3] = {{0.8f, 0.1f, 0.1f}, {0.1f, 0.6f, 0.2f}, {0.1f, 0.2f, 0.8f},
                                           {0.9f, 0.8f, 0.1f}, {0.5f, 0.2f, 0.6f}, {0.1f, 0.1f, 0.1f}};
  const float* colour = kColours[(h >> 8) % 6];
  return {U'A' + static_cast<char32_t>(h % 8), colour[0], colour[1], colour[2]};
}

// A chart page showing cells col0 .. col0 + cols - 1 and row0 .. row0 + rows - 1
// of the made-up chart, one glyph a cell, on a lattice with its lower left
// corner at (x0, y0); a US letter sheet.
inline PageScan chart_sheet(std::uint32_t col0, std::uint32_t row0, std::uint32_t cols, std::uint32_t rows,
                            std::uint32_t page_number = 1, float pitch = 5, float x0 = 30, float y0 = 40) {
  PageScan page;
  page.page_kind = PageKind::Chart;
  page.page_number = page_number;
  page.width = 612;
  page.height = 792;
  page.lattice = lattice_of(x0, y0, pitch, pitch, cols, rows);
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < cols; ++c) {
      const TruthCell cell = truth_cell(col0 + c, row0 + r);
      // Row 0 is the top row of the lattice.
      page.glyphs.push_back(glyph_at(cell.code_point, x0 + pitch * (static_cast<float>(c) + 0.5f),
                                     y0 + pitch * (static_cast<float>(rows - 1 - r) + 0.5f), cell.r, cell.g, cell.b));
    }
  }
  return page;
}

// A legend row of a thread number, a symbol (kNoSymbol for none) and a
// swatch colour.
inline LegendRow legend_row(std::string number, std::uint32_t code_point, float r, float g, float b,
                            bool swatch = true) {
  LegendRow row;
  row.number = std::move(number);
  row.code_point = code_point;
  row.r = r;
  row.g = g;
  row.b = b;
  row.has_swatch = swatch;
  return row;
}

// A palette item with its index, number and colour text.
inline PaletteItem palette_item(std::uint32_t index, std::string number, std::string color) {
  PaletteItem item;
  item.index = index;
  item.number = std::move(number);
  item.color = std::move(color);
  return item;
}

// Prints ruler numbers on a chart_sheet page that shows the made-up chart
// from column col0 and row row0: every tenth column boundary numbered just
// above the lattice (centred on the line), every tenth row boundary just left
// of it (right-aligned, centred on the line), digits `size` points high.
inline void add_rulers(PageScan& page, std::uint32_t col0, std::uint32_t row0, float size = 5) {
  const PageLattice& l = *page.lattice;
  const float advance = 0.556f * size;
  const auto print = [&](std::uint32_t value, float right_x, float baseline) {
    const std::string text = std::to_string(value);
    float x = right_x - advance * static_cast<float>(text.size());
    for (char digit : text) {
      page.glyphs.push_back(glyph_at(static_cast<char32_t>(digit), x, baseline));
      x += advance;
    }
  };
  for (std::uint32_t k = 0; k <= l.cols; ++k) {
    const std::uint32_t col = col0 + k;
    if (col % 10 != 0 || col == 0) continue;
    const float line_x = l.x0 + l.pitch_x * static_cast<float>(k);
    print(col, line_x + advance * static_cast<float>(std::to_string(col).size()) / 2, l.y1 + 3);
  }
  for (std::uint32_t k = 0; k <= l.rows; ++k) {
    const std::uint32_t row = row0 + k;
    if (row % 10 != 0 || row == 0) continue;
    print(row, l.x0 - 3, l.y1 - l.pitch_y * static_cast<float>(k) - 0.35f * size);
  }
}

}  // namespace velmorin::test_support
