#include "engine/pdf/grid/lattice_cells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/pdf/grid_builders.h"

namespace velmorin::pdf {
namespace {

using test_support::glyph_at;
using test_support::lattice_of;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(LatticeCellOfPoint, EdgesInteriorAndNonNumbers) {
  const PageLattice lattice = lattice_of(0, 0, 10, 10, 4, 3);  // x 0..40, y 0..30
  struct Case {
    float x, y;
    std::optional<LatticeCell> cell;
  } cases[] = {
      {5, 25, LatticeCell{0, 0}},     // top-left cell: rows count from the top
      {35, 5, LatticeCell{3, 2}},     // bottom-right
      {40, 15, LatticeCell{3, 1}},    // on the right edge: last column
      {20, 30, std::nullopt},         // on the top edge: no cell
      {0, 0, LatticeCell{0, 2}},      // left and bottom edges have a cell
      {-0.01f, 5, std::nullopt},
      {40.01f, 5, std::nullopt},
      {kNaN, 5, std::nullopt},
      {5, kNaN, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lattice_cell_of_point(lattice, c.x, c.y), c.cell) << c.x << "," << c.y;
  }
}

// The floor and round without the library call give the library's, saturated,
// on the edges of the 32-bit range, fractions of either sign and
// non-numbers, and over a spread of magnitudes.
TEST(FloorAndRoundI32, AgreeWithSaturatedLibraryFunctions) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> values = {0.0f, -0.0f, 0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -2.5f, 0.49999997f, -0.49999997f,
                               1.0f, -1.0f, 2.999999f, -2.999999f, 1e-30f, -1e-30f,
                               2147483520.0f, -2147483520.0f, 2147483648.0f, -2147483648.0f, 3e9f, -3e9f, 1e38f,
                               -1e38f, inf, -inf, kNaN, -kNaN, 8388607.5f, -8388607.5f, 16777217.0f, -16777217.0f};
  for (float magnitude = 1e-3f; magnitude < 1e10f; magnitude *= 1.37f) {
    for (float step : {0.0f, 0.25f, 0.5f, 0.999f}) {
      values.push_back(magnitude + step);
      values.push_back(-magnitude - step);
      values.push_back(std::nextafter(std::round(magnitude), inf));
      values.push_back(std::nextafter(-std::round(magnitude), -inf));
    }
  }
  for (float value : values) {
    EXPECT_EQ(floor_i32(value), saturate_i32(std::floor(value))) << value;
    EXPECT_EQ(round_i32(value), saturate_i32(std::round(value))) << value;
  }
  for (double value : {0.0, -0.0, 0.5, -0.5, -1.0, -1e-300, 1e-300, 4e18, -4e18, 4.5e15 + 0.5, -4.5e15 - 0.5,
                       123456789.987654321, -123456789.987654321}) {
    EXPECT_EQ(floor_below_2_62(value), static_cast<std::int64_t>(std::floor(value))) << value;
  }
}

// The finder for one lattice gives lattice_cell_of_point's cell on lattices
// of its fast rule and of the general one (negative, zero and non-number
// pitches, spans past 2^30 pitches, no columns), for points inside, on the
// edges, outside and not numbers.
TEST(LatticeCellFinder, AgreesWithLatticeCellOfPoint) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<PageLattice> lattices = {lattice_of(0, 0, 10, 10, 4, 3), lattice_of(-7.3f, 11.1f, 3.7f, 5.1f, 120, 80),
                                       lattice_of(0, 0, 1e-3f, 1e-3f, 2000, 2000)};
  PageLattice negative = lattice_of(0, 0, 10, 10, 4, 3);
  negative.pitch_x = -10;
  negative.pitch_y = -10;
  PageLattice zero = lattice_of(0, 0, 10, 10, 4, 3);
  zero.pitch_y = 0;
  PageLattice not_a_number = lattice_of(0, 0, 10, 10, 4, 3);
  not_a_number.pitch_x = kNaN;
  PageLattice wide = lattice_of(0, 0, 10, 10, 4, 3);
  wide.x1 = 3e10f;
  PageLattice short_rows = lattice_of(0, 0, 10, 10, 4, 3);
  short_rows.rows = 1;  // the rectangle holds rows the count does not
  PageLattice no_cols = lattice_of(0, 0, 10, 10, 4, 3);
  no_cols.cols = 0;
  lattices.insert(lattices.end(), {negative, zero, not_a_number, wide, short_rows, no_cols});
  for (const PageLattice& lattice : lattices) {
    const LatticeCellFinder cell_of(lattice);
    std::vector<std::pair<float, float>> points = {{lattice.x0, lattice.y0}, {lattice.x1, lattice.y1},
                                                   {lattice.x1, lattice.y0}, {kNaN, lattice.y0},
                                                   {lattice.x0, kNaN},       {inf, -inf}};
    for (int i = -3; i <= 40; ++i) {
      for (int j = -3; j <= 40; ++j) {
        const float x = lattice.x0 + static_cast<float>(i) * 0.37f * std::fabs(lattice.pitch_x);
        const float y = lattice.y0 + static_cast<float>(j) * 0.29f * std::fabs(lattice.pitch_x);
        points.emplace_back(x, y);
        points.emplace_back(std::nextafter(x, inf), std::nextafter(y, -inf));
      }
    }
    for (const auto& [x, y] : points) {
      const auto cell = cell_of(x, y);
      EXPECT_EQ(cell, lattice_cell_of_point(lattice, x, y)) << x << "," << y << " pitch " << lattice.pitch_x;
      // What callers skip their own range test for.
      if (cell && cell_of.cells_inside()) {
        EXPECT_LT(static_cast<std::uint32_t>(cell->col), lattice.cols) << x << "," << y;
        EXPECT_LT(static_cast<std::uint32_t>(cell->row), lattice.rows) << x << "," << y;
      }
    }
  }
  // A lattice of negative pitch names rows past its last: not all inside.
  EXPECT_FALSE(LatticeCellFinder(negative).cells_inside());
  EXPECT_TRUE(LatticeCellFinder(short_rows).cells_inside());
}

// The colour levels without the library call give round(levels x c) of the
// channel clamped to 0..1, a non-number giving 0: on the edges, at and next
// to every half level, and over the whole range in small steps.
TEST(ColourLevels, AgreeWithLibraryRoundingOfClampedChannel) {
  const float inf = std::numeric_limits<float>::infinity();
  const auto library = [](float channel, float levels) {
    if (std::isnan(channel)) return 0u;
    return static_cast<std::uint32_t>(std::round(levels * std::clamp(channel, 0.0f, 1.0f)));
  };
  std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, 1e-30f, 0.99999994f, inf, -inf, kNaN, -kNaN};
  for (float levels : {31.0f, 255.0f}) {
    for (int k = 0; k <= static_cast<int>(levels); ++k) {
      const float half = (static_cast<float>(k) + 0.5f) / levels;
      values.insert(values.end(), {half, std::nextafter(half, 0.0f), std::nextafter(half, 1.0f)});
    }
  }
  for (int i = 0; i <= 100000; ++i) values.push_back(static_cast<float>(i) / 100000.0f);
  for (float value : values) {
    EXPECT_EQ(colour_level(value), library(value, 31.0f)) << value;
    EXPECT_EQ(channel_to_byte(value), library(value, 255.0f)) << value;
  }
}

TEST(CodePointCount, CountsEachCodePointOnceOnAndBeyondTheTable) {
  CodePointCount count;
  for (std::uint32_t code_point : {0x41u, 0x41u, 0u, 0xFFFFu, 0x10000u, 0x1F600u, 0x10000u, 0xFFFFFFFFu, 0x41u})
    count.add(code_point);
  EXPECT_EQ(count.size(), 6u);
}

// A lattice without columns or rows holds no point: its last column would
// be -1.
TEST(LatticeCellOfPoint, LatticeWithoutColumnsOrRowsHasNoCell) {
  PageLattice no_cols = lattice_of(0, 0, 10, 10, 4, 3);
  no_cols.cols = 0;
  PageLattice no_rows = lattice_of(0, 0, 10, 10, 4, 3);
  no_rows.rows = 0;
  EXPECT_EQ(lattice_cell_of_point(no_cols, 5, 5), std::nullopt);
  EXPECT_EQ(lattice_cell_of_point(no_rows, 5, 5), std::nullopt);
}

TEST(CountGlyphsInLattice, CountsEveryCodePointInside) {
  const PageLattice lattice = lattice_of(0, 0, 10, 10, 4, 4);
  EXPECT_EQ(count_glyphs_in_lattice(lattice, {}), 0u);
  EXPECT_EQ(count_glyphs_in_lattice(lattice, std::vector<PageGlyph>{glyph_at(U' ', 5, 5), glyph_at(0, 15, 5), glyph_at(U'x', 25, 5),
                                              glyph_at(U'x', 50, 5)}),
            3u);
}

// Glyphs in `cells` distinct cells of a 10 x 10 lattice, symbols and
// colours cycling.
std::vector<PageGlyph> filled(int cells, int symbols, int colours) {
  std::vector<PageGlyph> glyphs;
  for (int i = 0; i < cells; ++i) {
    const float red = static_cast<float>(i % colours) / 31.0f;
    glyphs.push_back(glyph_at(U'A' + static_cast<char32_t>(i % symbols), 5.0f + 10.0f * static_cast<float>(i % 10),
                              5.0f + 10.0f * static_cast<float>(i / 10), red));
  }
  return glyphs;
}

TEST(ScorePageGrid, FillAndVariety) {
  const PageLattice lattice = lattice_of(0, 0, 10, 10, 10, 10);
  struct Case {
    const char* name;
    int cells, symbols, colours;
    float expected;
  } cases[] = {
      {"half filled, 3 colours, 2 symbols", 50, 2, 3, 0.5f},
      {"one symbol one colour", 80, 1, 1, 0.0f},
      {"five colours", 50, 1, 5, 1.0f},
      {"four symbols", 50, 4, 1, 1.0f},
      {"every cell", 100, 4, 1, 0.5f},
      {"fill exactly 0.95", 95, 4, 1, 1.0f},
      {"fill exactly 0.12", 12, 4, 1, 1.0f},
      {"fill 0.06", 6, 4, 1, 0.5f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(score_page_grid(filled(c.cells, c.symbols, c.colours), lattice), c.expected) << c.name;
  }
}

TEST(ScorePageGrid, SmallLatticesEmptyCellsAndColourLevels) {
  const auto glyphs = filled(50, 4, 1);
  EXPECT_EQ(score_page_grid(glyphs, lattice_of(0, 0, 10, 10, 3, 10)), 0.0f);
  EXPECT_EQ(score_page_grid(glyphs, lattice_of(0, 0, 10, 10, 10, 3)), 0.0f);
  EXPECT_GT(score_page_grid(std::vector<PageGlyph>{glyph_at(U'A', 5, 5), glyph_at(U'B', 15, 5), glyph_at(U'C', 25, 5), glyph_at(U'D', 35, 5)},
                            lattice_of(0, 0, 10, 10, 4, 4)),
            0.0f);
  EXPECT_EQ(score_page_grid({}, lattice_of(0, 0, 10, 10, 10, 10)), 0.0f);
  // 0.50 and 0.51 are both level 16; NaN counts as level 0 (= black).
  const PageLattice lattice = lattice_of(0, 0, 10, 10, 10, 10);
  std::vector<PageGlyph> two_reds;
  for (int i = 0; i < 50; ++i) {
    two_reds.push_back(glyph_at(U'A', 5.0f + 10.0f * static_cast<float>(i % 10), 5.0f + 10.0f * static_cast<float>(i / 10),
                                i % 2 ? 0.50f : 0.51f));
  }
  EXPECT_EQ(score_page_grid(two_reds, lattice), 0.0f);
  two_reds.push_back(glyph_at(U'A', 5, 95, kNaN));
  EXPECT_FLOAT_EQ(score_page_grid(two_reds, lattice), 0.25f);
  // Glyphs outside and extra glyphs in one cell add no fill.
  auto base = filled(50, 2, 3);
  base.push_back(glyph_at(U'A', 5, 5));
  base.push_back(glyph_at(U'Q', 500, 500));
  EXPECT_FLOAT_EQ(score_page_grid(base, lattice), 0.5f);
}

}  // namespace
}  // namespace velmorin::pdf
