#include "engine/pdf/grid/strict_lattice.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/pdf/grid/regular_rules.h"
#include "tests/pdf/grid_builders.h"

namespace velmorin::pdf {
namespace {

using test_support::filled_rect;
using test_support::glyph_at;
using test_support::glyphs_in_cells;
using test_support::lattice_of;
using test_support::ruled_grid;
using test_support::segment;

TEST(FitRuleLattice, RuledGridWithBoldTenthLines) {
  // A 30 x 20 grid of 5-point cells, every tenth line drawn again thicker
  // (as a second segment on the same position).
  auto lines = ruled_grid(50, 100, 5, 5, 30, 20);
  for (int c = 0; c <= 30; c += 10) lines.push_back(segment(50.0f + 5.0f * static_cast<float>(c), 100, 50.0f + 5.0f * static_cast<float>(c), 200));
  const auto lattice = fit_rule_lattice(lines);
  ASSERT_TRUE(lattice);
  EXPECT_EQ(*lattice, lattice_of(50, 100, 5, 5, 30, 20));
}

TEST(FitRuleLattice, LongRulesWinOverTwiceTheArea) {
  // A large grid of long rules beside a smaller grid with more, short rules:
  // the regular run of all rules is the small grid's, the long rules' grid
  // covers more than twice its area.
  auto lines = ruled_grid(0, 0, 10, 10, 10, 10);
  const auto small = ruled_grid(300, 300, 2, 2, 20, 20);
  lines.insert(lines.end(), small.begin(), small.end());
  EXPECT_EQ(regular_rule_lattice(lines), lattice_of(300, 300, 2, 2, 20, 20));
  EXPECT_EQ(fit_rule_lattice(lines), lattice_of(0, 0, 10, 10, 10, 10));
}

TEST(FitGlyphLattice, GlyphPositionsGiveCellsAroundThem) {
  const auto glyphs = glyphs_in_cells(100, 200, 8, 8, 15, 10);  // 150 glyphs at cell centres
  const auto lattice = fit_glyph_lattice(glyphs);
  ASSERT_TRUE(lattice);
  EXPECT_EQ(lattice->cols, 15u);
  EXPECT_EQ(lattice->rows, 10u);
  EXPECT_FLOAT_EQ(lattice->x0, 100);  // 4 points outside the first centre at 104
  EXPECT_FLOAT_EQ(lattice->y1, 280);

  EXPECT_FALSE(fit_glyph_lattice(std::vector<PageGlyph>(glyphs.begin(), glyphs.begin() + 99)));
  EXPECT_TRUE(fit_glyph_lattice(glyphs_in_cells(0, 0, 8, 8, 10, 10)));  // exactly 100
  EXPECT_FALSE(fit_glyph_lattice(glyphs_in_cells(0, 0, 24, 8, 15, 10)));  // 3:1
  auto stacked = glyphs_in_cells(0, 0, 8, 8, 10, 10);
  const auto copy = stacked;
  for (int i = 0; i < 4; ++i) stacked.insert(stacked.end(), copy.begin(), copy.end());
  EXPECT_FALSE(fit_glyph_lattice(stacked));  // five glyphs a cell
}

TEST(FitGlyphLatticeInParts, LargestPartWins) {
  // A chart in the upper half, scattered text below it.
  auto glyphs = glyphs_in_cells(100, 400, 6, 6, 20, 10);
  for (int i = 0; i < 60; ++i) glyphs.push_back(glyph_at(U'a', 37.0f * static_cast<float>(i % 7) + 3.1f * static_cast<float>(i), 50.0f + 1.7f * static_cast<float>(i * i % 53)));
  const auto lattice = fit_glyph_lattice_in_parts(glyphs);
  ASSERT_TRUE(lattice);
  EXPECT_EQ(lattice->cols, 20u);
  EXPECT_EQ(lattice->rows, 10u);
  EXPECT_FALSE(fit_glyph_lattice_in_parts(std::vector<PageGlyph>(glyphs.begin(), glyphs.begin() + 99)));
}

TEST(FitRectLattice, FilledSquaresOnTheirGrid) {
  std::vector<FilledRect> rects;
  for (int i = 0; i < 60; ++i) {
    rects.push_back(filled_rect(10.0f * static_cast<float>(i % 10), 10.0f * static_cast<float>(i / 10), 9.8f, 9.8f));
  }
  const auto lattice = fit_rect_lattice(rects);
  ASSERT_TRUE(lattice);
  EXPECT_FLOAT_EQ(lattice->pitch_x, 10);
  EXPECT_FLOAT_EQ(lattice->pitch_y, 10);
  EXPECT_EQ(lattice->cols, 10u);
  EXPECT_EQ(lattice->rows, 6u);
  rects.resize(49);
  EXPECT_FALSE(fit_rect_lattice(rects));
}

TEST(StrictGate, PitchCountsAspectAndSheet) {
  const SheetSize sheet{612, 792};
  struct Case {
    const char* name;
    PageLattice lattice;
    bool passes;
  } cases[] = {
      {"pitch 1.9", lattice_of(0, 0, 1.9f, 1.9f, 10, 10), true},
      {"pitch 30", lattice_of(0, 0, 30, 30, 10, 10), true},
      {"pitch 30.5", lattice_of(0, 0, 30.5f, 30.5f, 10, 10), false},
      {"2 x 2", lattice_of(0, 0, 10, 10, 2, 2), true},
      {"1 x 5", lattice_of(0, 0, 10, 10, 1, 5), false},
      {"aspect 1.3", lattice_of(0, 0, 10, 13, 5, 5), true},
      {"aspect 1.35", lattice_of(0, 0, 10, 13.5f, 5, 5), false},
      {"left of the sheet", lattice_of(-200, 0, 10, 10, 10, 10), false},
  };
  for (const Case& c : cases) EXPECT_EQ(passes_strict_gate(c.lattice, sheet), c.passes) << c.name;
  EXPECT_TRUE(passes_strict_gate(lattice_of(-200, 0, 10, 10, 10, 10), std::nullopt));
  // A page without a size: nothing lies on a 0 x 0 sheet.
  EXPECT_FALSE(passes_strict_gate(lattice_of(0, 0, 10, 10, 10, 10), SheetSize{0, 0}));
}

TEST(RefineLatticePitch, CoarseLatticeTakesTheSymbolSpacing) {
  // Symbols every 5 points over a lattice fitted to every fifth line.
  const auto glyphs = glyphs_in_cells(0, 0, 5, 5, 20, 20, 1, 1);
  const PageLattice coarse = lattice_of(0, 0, 25, 25, 4, 4);
  const PageLattice refined = refine_lattice_pitch(coarse, glyphs);
  EXPECT_EQ(refined, lattice_of(0, 0, 5, 5, 20, 20));
  EXPECT_EQ(refine_lattice_pitch(refined, glyphs), refined);  // factor 1 < 1.5
  // The glyphs' order (row by row, column by column, repeats) is no matter.
  std::vector<PageGlyph> by_column = glyphs;
  std::stable_sort(by_column.begin(), by_column.end(),
                   [](const PageGlyph& a, const PageGlyph& b) { return a.x < b.x; });
  EXPECT_EQ(refine_lattice_pitch(coarse, by_column), refined);
  std::vector<PageGlyph> twice = glyphs;
  twice.insert(twice.end(), glyphs.rbegin(), glyphs.rend());
  EXPECT_EQ(refine_lattice_pitch(coarse, twice), refined);

  // The most frequent symbol is under a quarter of the glyphs in cells.
  const auto mixed = glyphs_in_cells(0, 0, 5, 5, 20, 20, 5, 1);
  EXPECT_EQ(refine_lattice_pitch(coarse, mixed), coarse);
}

TEST(TrimLabelMargins, NumberColumnAndRowGo) {
  const PageLattice lattice = lattice_of(0, 0, 5, 5, 40, 40);
  auto glyphs = glyphs_in_cells(5, 0, 5, 5, 39, 39);  // symbols below the top row, right of column 0
  for (int r = 0; r < 40; ++r) glyphs.push_back(glyph_at(U'0' + static_cast<char32_t>(r % 10), 2.5f, 2.5f + 5.0f * static_cast<float>(r)));
  for (int c = 0; c < 40; ++c) glyphs.push_back(glyph_at(U'1', 2.5f + 5.0f * static_cast<float>(c), 197.5f));
  const PageLattice trimmed = trim_label_margins(lattice, glyphs);
  EXPECT_EQ(trimmed.cols, 39u);
  EXPECT_EQ(trimmed.rows, 39u);
  EXPECT_FLOAT_EQ(trimmed.x0, 5);
  EXPECT_FLOAT_EQ(trimmed.y1, 195);

  // Ten label columns: a fifth of 40 (8) go at most.
  std::vector<PageGlyph> wide_margin = glyphs_in_cells(50, 0, 5, 5, 30, 40);
  for (int c = 0; c < 10; ++c) wide_margin.push_back(glyph_at(U'7', 2.5f + 5.0f * static_cast<float>(c), 100));
  EXPECT_EQ(trim_label_margins(lattice, wide_margin).cols, 32u);
}

// A lattice whose pitch is not positive can name rows past its last for
// glyphs inside its rectangle: the trim counts no such glyph (the sanitizer
// build sees any write past the row tables).
TEST(TrimLabelMargins, LatticeWithoutPositivePitchCountsOnlyItsOwnRows) {
  for (const float pitch : {-5.0f, 0.0f}) {
    PageLattice lattice = lattice_of(0, 0, 5, 5, 8, 8);
    lattice.pitch_y = pitch;
    std::vector<PageGlyph> glyphs;
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        const float x = 2.5f + 5.0f * static_cast<float>(c), y = 2.5f + 5.0f * static_cast<float>(r);
        glyphs.push_back(glyph_at(c == 0 ? U'7' : U'x', x, y));
      }
    }
    const PageLattice trimmed = trim_label_margins(lattice, glyphs);
    EXPECT_LE(trimmed.cols, lattice.cols) << pitch;
    EXPECT_LE(trimmed.rows, lattice.rows) << pitch;
  }
}

// A font without a Unicode map reports its byte codes, so some of a chart's
// own symbols read as digits or punctuation. An edge row of them is chart,
// not ruler, when the same font and size shows that character among the
// other symbols; a ruler row in another font or size still goes.
TEST(TrimLabelMargins, ChartSymbolsReadAsDigitsStay) {
  struct Case {
    const char* what;
    std::string edge_font;
    float edge_size;
    bool seen_among_symbols;
    std::uint32_t rows;
  };
  const Case cases[] = {
      {"symbol font, seen among the symbols", "F1", 8, true, 40},
      {"symbol font, only on the edge rows", "F1", 8, false, 38},
      {"ruler font", "F2", 8, true, 38},
      {"symbol font at ruler size", "F1", 5, true, 38},
  };
  const PageLattice lattice = lattice_of(0, 0, 5, 5, 40, 40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Symbols on rows 1 to 38; the top and the bottom row show '5' and '-'.
    std::vector<PageGlyph> glyphs = glyphs_in_cells(0, 5, 5, 5, 40, 38);
    if (c.seen_among_symbols) {
      glyphs[100].code_point = U'5';
      glyphs[300].code_point = U'-';
    }
    for (int col = 0; col < 40; ++col) {
      const float x = 2.5f + 5.0f * static_cast<float>(col);
      for (const auto& [code_point, y] : {std::pair{U'5', 197.5f}, std::pair{U'-', 2.5f}}) {
        PageGlyph edge = glyph_at(code_point, x, y);
        edge.set_font(c.edge_font);
        edge.set_height(c.edge_size);
        glyphs.push_back(edge);
      }
    }
    const PageLattice trimmed = trim_label_margins(lattice, glyphs);
    EXPECT_EQ(trimmed.rows, c.rows);
    EXPECT_EQ(trimmed.cols, 40u);
  }
}

TEST(ClampLatticeToPage, EmptyColumnsBeyondTheSheet) {
  const PageLattice lattice{-25, 0, 75, 100, 10, 10, 10, 10};
  std::vector<std::pair<float, float>> points;
  for (int c = 3; c < 10; ++c) points.emplace_back(-25.0f + 10.0f * static_cast<float>(c) + 5, 50);
  const auto clamped = clamp_lattice_to_page(lattice, {612, 792}, points);
  ASSERT_TRUE(clamped);
  EXPECT_EQ(clamped->cols, 8u);
  EXPECT_FLOAT_EQ(clamped->x0, -5);
  EXPECT_EQ(clamp_lattice_to_page(lattice, {0, 792}, points), lattice);
  // Nothing on the page: every column beyond the sheet would go.
  const PageLattice far_left{-500, 0, -400, 100, 10, 10, 10, 10};
  EXPECT_FALSE(clamp_lattice_to_page(far_left, {612, 792}, {}));
}

TEST(MedianGap, UpperMedian) {
  EXPECT_EQ(median_gap({0, 2, 3, 7}), 2.0f);
  EXPECT_EQ(median_gap({4}), 0.0f);
}

}  // namespace
}  // namespace velmorin::pdf
