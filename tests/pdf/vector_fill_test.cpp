// Charts drawn without text: cell shapes recognised on a page, and whole
// charts of filled squares or outline shapes read by the automatic assembly.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <tuple>
#include <set>
#include <string>
#include <vector>

#include "engine/pdf/assembly/vector_fill.h"
#include "tests/pdf/grid_builders.h"

namespace velmorin::pdf {
namespace {

using test_support::filled_rect;
using test_support::lattice_of;
using test_support::segment;

// Outline k (0..4) drawn in an 8 x 8 box at (x, y).
FilledShape shape(int k, float x, float y, float r = 0, float g = 0, float b = 0, bool reversed = false) {
  std::vector<std::array<float, 4>> lines;
  switch (k) {
    case 0: lines = {{0, 0, 8, 0}, {8, 0, 4, 8}, {4, 8, 0, 0}}; break;
    case 1: lines = {{0, 0, 8, 0}, {8, 0, 8, 8}, {8, 8, 0, 8}, {0, 8, 0, 0}}; break;
    case 2: lines = {{4, 0, 8, 4}, {8, 4, 4, 8}, {4, 8, 0, 4}, {0, 4, 4, 0}}; break;
    case 3: lines = {{0, 0, 8, 8}, {0, 8, 8, 0}}; break;
    default: lines = {{0, 0, 0, 8}, {0, 0, 8, 0}, {8, 8, 2, 3}}; break;
  }
  if (reversed) std::reverse(lines.begin(), lines.end());
  FilledShape out;
  for (const auto& l : lines) {
    out.segments.push_back(reversed ? segment(x + l[2], y + l[3], x + l[0], y + l[1])
                                    : segment(x + l[0], y + l[1], x + l[2], y + l[3]));
  }
  out.r = r;
  out.g = g;
  out.b = b;
  return out;
}

// A 20 x 20 lattice page at pitch 10 with a shape in every cell, cycling
// through `kinds` outlines, each in its own colour.
PageScan shape_page(int kinds) {
  PageScan page;
  page.page_number = 1;
  page.page_kind = PageKind::Chart;
  page.lattice = lattice_of(0, 0, 10, 10, 20, 20);
  const float colours[5][3] = {{0, 0, 0}, {189 / 255.0f, 17 / 255.0f, 54 / 255.0f}, {0, 0, 1}, {0, 0.5f, 0}, {1, 1, 0}};
  for (int r = 0; r < 20; ++r) {
    for (int c = 0; c < 20; ++c) {
      const int k = (r * 20 + c) % kinds;
      page.paths.push_back(shape(k, 10.0f * static_cast<float>(c) + 1, 10.0f * static_cast<float>(r) + 1,
                                 colours[k][0], colours[k][1], colours[k][2]));
    }
  }
  return page;
}

TEST(VectorFillPage, AdmitsAPageOfFourOrMoreCellShapesOnTheLattice) {
  const VectorFillPageResult four = detect_vector_fill_page(shape_page(4), 0);
  EXPECT_TRUE(four.admitted);
  ASSERT_EQ(four.shape_cells.size(), 400u);
  std::set<std::uint64_t> keys;
  for (const ShapeCell& cell : four.shape_cells) keys.insert(cell.shape_key);
  EXPECT_EQ(keys.size(), 4u);  // one outline drawn in 100 places has one key

  const VectorFillPageResult three = detect_vector_fill_page(shape_page(3), 0);
  EXPECT_FALSE(three.admitted);
  EXPECT_TRUE(three.shape_cells.empty());

  // Ten times more shapes than text glyphs and cell-sized squares.
  EXPECT_FALSE(detect_vector_fill_page(shape_page(4), 40).admitted);
  EXPECT_TRUE(detect_vector_fill_page(shape_page(4), 39).admitted);
  PageScan texted = shape_page(4);
  texted.glyphs.assign(40, test_support::glyph_at(U'A', 5, 5));
  EXPECT_FALSE(detect_vector_fill_page(texted, 0).admitted);

  PageScan no_lattice = shape_page(4);
  no_lattice.lattice.reset();
  EXPECT_EQ(detect_vector_fill_page(no_lattice, 0).oversize, 0u);
}

TEST(VectorFillPage, ShapeKeyIgnoresPlaceSegmentOrderAndDirection) {
  // The key of the outline in cell (0, bottom row), read on an admitted page
  // whose other cells hold the four other outlines.
  const auto key_of = [](const FilledShape& path) {
    PageScan many;
    many.lattice = lattice_of(0, 0, 10, 10, 20, 20);
    many.paths = {path};
    for (int i = 1; i < 400; ++i) {
      many.paths.push_back(shape(1 + i % 4, 10.0f * static_cast<float>(i % 20) + 1, 10.0f * static_cast<float>(i / 20) + 1));
    }
    const VectorFillPageResult admitted = detect_vector_fill_page(many, 0);
    EXPECT_TRUE(admitted.admitted);
    for (const ShapeCell& cell : admitted.shape_cells) {
      if (cell.x < 10 && cell.y < 10) return cell.shape_key;
    }
    return std::uint64_t{0};
  };
  const std::uint64_t forward = key_of(shape(0, 1, 1));
  EXPECT_EQ(forward, key_of(shape(0, 1, 1, 0, 0, 0, true)));
  FilledShape moved = shape(0, 1, 1);
  moved.segments[1].x1 += 1;  // the apex a point to the right, same box
  moved.segments[2].x0 += 1;
  EXPECT_NE(forward, key_of(moved));
}

TEST(VectorFillPage, PathsAndCellsLargerThanACellAreOversize) {
  PageScan page = shape_page(4);
  page.lattice = lattice_of(0, 0, 9, 9, 20, 20);
  FilledShape big;
  big.segments = {segment(100, 100, 112, 112)};  // 12 x 12 at pitch 9
  page.paths.push_back(big);
  FilledShape fits;
  fits.segments = {segment(150, 150, 161, 161)};  // 11 x 11
  page.paths.push_back(fits);
  const VectorFillPageResult result = detect_vector_fill_page(page, 0);
  EXPECT_GE(result.oversize, 1u);
  const std::uint64_t before = result.oversize;
  // Two cell-sized paths in one cell that together span too much.
  page.paths.push_back(FilledShape{{segment(171, 171, 179, 179)}, 0, 0, 0});
  page.paths.push_back(FilledShape{{segment(175, 175, 185, 175.5f)}, 0, 0, 0});
  EXPECT_GT(detect_vector_fill_page(page, 0).oversize, before);
}

TEST(PitchFromPositions, ModalSpacingOfDistinctPositions) {
  EXPECT_FALSE(pitch_from_positions({5, 5.05f, 15}, 0.1f));  // two distinct positions
  const std::optional<float> pitch = pitch_from_positions({25, 5, 15, 15.05f, 35}, 0.25f);
  ASSERT_TRUE(pitch);
  EXPECT_NEAR(*pitch, 10.0f, 1e-4);
}

// A 10 x 10 lattice page of filled squares in three thread colours and no
// text at all.
PageScan square_page() {
  PageScan page;
  page.page_number = 1;
  page.page_kind = PageKind::Chart;
  page.lattice = lattice_of(0, 0, 10, 10, 10, 10);
  const float colours[3][3] = {{0, 0, 0}, {189 / 255.0f, 17 / 255.0f, 54 / 255.0f}, {1, 1, 1}};
  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < 10; ++c) {
      FilledRect square = filled_rect(10.0f * static_cast<float>(c), 10.0f * static_cast<float>(r), 10, 10);
      const float* colour = colours[(r * 10 + c) % 3];
      square.r = colour[0];
      square.g = colour[1];
      square.b = colour[2];
      page.rects.push_back(square);
    }
  }
  return page;
}

TEST(VectorFillCells, ColourOnlySquaresBecomeAChartWithTheNearestThreadPerColour) {
  PageScan legend_page;  // a page without lattice is passed on to the assembly
  legend_page.page_number = 2;
  const auto result = detect_vector_fill_cells({square_page(), legend_page}, PdfImportOptions{}, {}, {});
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(*result);
  const Chart& chart = (*result)->chart;
  EXPECT_EQ(chart.properties.copyright,
            "Auto-extracted from PDF via vector-fill cell detection (1 candidate page(s), 100 filled rect(s) "
            "considered)");
  EXPECT_EQ(chart.properties.chartwidth, 10u);
  EXPECT_EQ(chart.fullstitches.stitch.size(), 100u);
  std::set<std::string> numbers;
  for (const PaletteItem& item : chart.palette.palette_item) {
    if (item.index == 0) continue;
    numbers.insert(item.number);
    EXPECT_EQ(item.symbol, "#");
  }
  EXPECT_EQ(numbers, (std::set<std::string>{"DMC 310", "DMC 321", "DMC B5200"}));
  EXPECT_EQ((*result)->report.legend.unmatched, 3u);
}

// Page `number` of a chart of filled squares: cells col0 .. col0 + 19 of
// the made-up chart's first 20 rows, with ruler numbers.
PageScan square_sheet(std::uint32_t col0, std::uint32_t number) {
  PageScan page = test_support::chart_sheet(col0, 0, 20, 20, number, 10);
  const PageLattice& l = *page.lattice;
  for (const PageGlyph& cell : page.glyphs) {
    FilledRect square = filled_rect(cell.x - l.pitch_x / 2, cell.y - l.pitch_y / 2, l.pitch_x, l.pitch_y);
    square.r = cell.r();
    square.g = cell.g();
    square.b = cell.b();
    page.rects.push_back(square);
  }
  page.glyphs.clear();
  test_support::add_rulers(page, col0, 0);
  return page;
}

TEST(VectorFillCells, ShuffledPagesOfSquaresJoinByTheirRulerNumbers) {
  // Three sheets side by side, printed middle, right, left.
  const auto result = detect_vector_fill_cells({square_sheet(20, 1), square_sheet(40, 2), square_sheet(0, 3)},
                                               PdfImportOptions{}, {}, {});
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(*result);
  const Chart& chart = (*result)->chart;
  EXPECT_EQ(chart.properties.chartwidth, 60u);
  EXPECT_EQ(chart.properties.chartheight, 20u);
  ASSERT_EQ(chart.fullstitches.stitch.size(), 1200u);
  // Each colour of the made-up chart is one thread wherever it lies.
  std::map<std::tuple<float, float, float>, std::uint32_t> thread_of;
  for (const FullStitch& stitch : chart.fullstitches.stitch) {
    const test_support::TruthCell truth = test_support::truth_cell(stitch.x, stitch.y);
    const auto [it, added] = thread_of.try_emplace({truth.r, truth.g, truth.b}, stitch.palindex);
    EXPECT_EQ(it->second, stitch.palindex) << stitch.x << "," << stitch.y;
  }
}

TEST(VectorFillCells, OutlineShapesBecomePrivateSymbols) {
  PageScan page = shape_page(4);
  for (int i = 0; i < 20; ++i) page.rects.push_back(filled_rect(300.0f + static_cast<float>(i) * 3, 300, 2, 2));
  const auto result = detect_vector_fill_cells({page}, PdfImportOptions{}, {}, {});
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(*result);
  const Chart& chart = (*result)->chart;
  EXPECT_EQ(chart.fullstitches.stitch.size(), 400u);
  ASSERT_EQ(chart.palette.palette_item.size(), 5u);
  for (const PaletteItem& item : chart.palette.palette_item) {
    if (item.index == 0) continue;
    // A code point of the supplementary private use area B: four UTF-8 bytes from F4.
    ASSERT_EQ(item.symbol.size(), 4u);
    EXPECT_EQ(static_cast<unsigned char>(item.symbol[0]), 0xF4);
  }
  EXPECT_NE(chart.properties.copyright.find("(1 candidate page(s), 20 filled rect(s) considered)"), std::string::npos);
}

TEST(VectorFillCells, NothingWithoutCandidatePagesOrAfterTheDeadline) {
  PageScan few = square_page();
  few.rects.resize(19);
  const auto none = detect_vector_fill_cells({few, PageScan{}}, PdfImportOptions{}, {}, {});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  const ImportDeadline passed = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  const auto late = detect_vector_fill_cells({square_page()}, PdfImportOptions{}, {}, passed);
  ASSERT_TRUE(late.ok());
  EXPECT_FALSE(*late);
}

}  // namespace
}  // namespace velmorin::pdf

namespace velmorin::pdf {
namespace {

// A chart of colour blocks as a drawing program makes it: a ground of blue
// squares under the whole design, white squares painted over part of it, a
// legend of colour codes beside the grid on the same page, and two red
// centre marks drawn as squares in a colour the legend does not print.
PageScan colour_block_page() {
  PageScan page;
  page.page_number = 1;
  page.page_kind = PageKind::Chart;
  page.width = 612;
  page.height = 792;
  page.lattice = lattice_of(200, 100, 10, 10, 20, 20);
  const auto square = [&](std::uint32_t c, std::uint32_t r, float red, float green, float blue) {
    FilledRect rect = filled_rect(200 + 10.0f * static_cast<float>(c), 100 + 10.0f * static_cast<float>(19 - r), 10, 10);
    rect.r = red;
    rect.g = green;
    rect.b = blue;
    page.rects.push_back(rect);
  };
  for (std::uint32_t r = 0; r < 20; ++r)
    for (std::uint32_t c = 0; c < 20; ++c) square(c, r, 0x33 / 255.0f, 0x3B / 255.0f, 0x78 / 255.0f);
  for (std::uint32_t r = 5; r < 10; ++r)
    for (std::uint32_t c = 5; c < 10; ++c) square(c, r, 1, 1, 1);
  square(0, 10, 0xBE / 255.0f, 0x1E / 255.0f, 0x2D / 255.0f);
  square(10, 0, 0xBE / 255.0f, 0x1E / 255.0f, 0x2D / 255.0f);
  // The legend: swatches and codes left of the grid, and the cloth count.
  float y = 400;
  for (const char* code : {"#333B78", "#FFFFFF"}) {
    FilledRect swatch = filled_rect(20, y, 40, 10);
    const bool blue = code[1] == '3';
    swatch.r = blue ? 0x33 / 255.0f : 1;
    swatch.g = blue ? 0x3B / 255.0f : 1;
    swatch.b = blue ? 0x78 / 255.0f : 1;
    page.rects.push_back(swatch);
    float x = 70;
    for (const char ch : std::string(code)) {
      page.glyphs.push_back(test_support::glyph_at(static_cast<unsigned char>(ch), x, y + 2));
      x += 6;
    }
    y -= 20;
  }
  float x = 20;
  for (const char ch : std::string("on 14-count cloth")) {
    page.glyphs.push_back(test_support::glyph_at(static_cast<unsigned char>(ch), x, 300));
    x += 6;
  }
  return page;
}

TEST(VectorFillCells, ColourBlocksTakeTheLegendsPrintedColours) {
  const auto result = detect_vector_fill_cells({colour_block_page()}, PdfImportOptions{}, {}, {});
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(*result);
  const Chart& chart = (*result)->chart;
  std::map<std::string, std::size_t> stitches;
  for (const FullStitch& s : chart.fullstitches.stitch) stitches[chart.palette.palette_item[s.palindex].number]++;
  // One thread a printed colour, the nearest DMC thread; the white figure
  // painted over the ground is white; the centre marks are no stitches.
  EXPECT_EQ(stitches, (std::map<std::string, std::size_t>{{"DMC 158", 373}, {"DMC B5200", 25}}));
  EXPECT_EQ(count_thread_items(chart.palette), 2u);
}

}  // namespace
}  // namespace velmorin::pdf

namespace velmorin::pdf {
namespace {

// Sheet `number` of a chart of squares 25 cells wide tiled onto sheets whose
// edges cut through cells: `first` is the chart column whose cell the sheet's
// left edge cuts (or 0 with a margin), `visible` how much of it shows (in
// cells), and the lattice is as page analysis extends it over the cut cells.
PageScan cut_sheet(std::uint32_t number, std::uint32_t first, float visible, std::uint32_t cells, float margin) {
  constexpr float kPitch = 10;
  PageScan page;
  page.page_number = number;
  page.page_kind = PageKind::Chart;
  page.width = 120;
  page.height = 120;
  const float x0 = margin > 0 ? margin : -(1 - visible) * kPitch;
  page.lattice = lattice_of(x0, 10, kPitch, kPitch, cells, 10);
  for (std::uint32_t r = 0; r < 10; ++r) {
    for (std::uint32_t c = 0; c < cells; ++c) {
      const std::uint32_t col = first + c;
      const float left = std::max(0.0f, x0 + kPitch * static_cast<float>(c));
      const float right = std::min(page.width, x0 + kPitch * static_cast<float>(c + 1));
      if (right - left <= 0) continue;
      FilledRect square = filled_rect(left, 10 + kPitch * static_cast<float>(9 - r), right - left, kPitch);
      square.r = (col + r) % 2 == 0 ? 1.0f : 0.0f;  // red and black by a checker
      page.rects.push_back(square);
    }
  }
  // Column numbers above every fifth column boundary.
  for (std::uint32_t k = 0; k <= cells; ++k) {
    const std::uint32_t col = first + k;
    if (col % 5 != 0 || col == 0) continue;
    const std::string text = std::to_string(col);
    float x = x0 + kPitch * static_cast<float>(k) - 2.8f * static_cast<float>(text.size()) / 2;
    for (char digit : text) {
      page.glyphs.push_back(test_support::glyph_at(static_cast<char32_t>(digit), x, 10 + 10 * kPitch + 3));
      x += 2.8f;
    }
  }
  return page;
}

TEST(VectorFillCells, SheetsCutThroughCellsJoinWithTheCutCellsOnce) {
  // Columns 0-10 and half of 11 on the first sheet, the other half of 11 and
  // 12-22 and a fifth of 23 on the second, the rest of 23 and 24 on the third.
  const std::vector<PageScan> pages = {cut_sheet(1, 0, 1, 12, 5), cut_sheet(2, 11, 0.5f, 13, 0),
                                       cut_sheet(3, 23, 0.8f, 2, 0)};
  const auto result = detect_vector_fill_cells(pages, PdfImportOptions{}, {}, {});
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(*result);
  const Chart& chart = (*result)->chart;
  EXPECT_EQ(chart.properties.chartwidth, 25u);
  EXPECT_EQ(chart.properties.chartheight, 10u);
  ASSERT_EQ(chart.fullstitches.stitch.size(), 250u);
  for (const FullStitch& s : chart.fullstitches.stitch) {
    const std::string& colour = chart.palette.palette_item[s.palindex].color;
    EXPECT_EQ(colour == "000000", (s.x + s.y) % 2 == 1) << s.x << "," << s.y << " " << colour;
  }
}

}  // namespace
}  // namespace velmorin::pdf
