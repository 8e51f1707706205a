#include "engine/pdf/grid/cell_fills.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/pdf/grid_builders.h"

namespace velmorin::pdf {
namespace {

using test_support::glyph_at;
using test_support::lattice_of;

FilledRect square(float x, float y, float w, float h, float r, float g, float b) {
  FilledRect rect;
  rect.x = x;
  rect.y = y;
  rect.width = w;
  rect.height = h;
  rect.r = r;
  rect.g = g;
  rect.b = b;
  return rect;
}

PageScan page_with(std::vector<FilledRect> rects, std::vector<PageGlyph> glyphs = {}) {
  PageScan page;
  page.lattice = lattice_of(0, 0, 10, 10, 30, 30);
  page.rects = std::move(rects);
  page.glyphs = std::move(glyphs);
  return page;
}

TEST(CellFillColours, SquaresWithinThirtyPercentOfThePitch) {
  const auto fills = cell_fill_colours(page_with({square(0, 0, 13, 13, 1, 0, 0), square(20, 0, 13.1f, 13, 1, 0, 0),
                                                  square(40, 0, 7, 7, 0, 1, 0)}));
  EXPECT_EQ(fills.size(), 2u);
  EXPECT_TRUE(fills.contains(LatticeCell{0, 29}));  // centre (6.5, 6.5)
  EXPECT_TRUE(fills.contains(LatticeCell{4, 29}));
  EXPECT_TRUE(cell_fill_colours(PageScan{}).empty());
}

TEST(CellFillColours, LastSquareWinsAndColourBeatsWhite) {
  const auto fills = cell_fill_colours(page_with({square(0, 0, 10, 10, 1, 0, 0), square(0, 0, 10, 10, 0, 0, 1),
                                                  square(10, 0, 10, 10, 1, 0, 0), square(10, 0, 10, 10, 1, 1, 1)},
                                                 {glyph_at(U'x', 15, 5)}));
  EXPECT_EQ(fills.at(LatticeCell{0, 29}), (CellColour{0, 0, 1}));
  EXPECT_EQ(fills.at(LatticeCell{1, 29}), (CellColour{1, 0, 0}));
  // The same choice named by the squares' places in the page's rects.
  using Square = std::pair<LatticeCell, std::uint32_t>;
  EXPECT_EQ(cell_fill_squares(page_with({square(0, 0, 10, 10, 1, 0, 0), square(0, 0, 10, 10, 0, 0, 1),
                                         square(10, 0, 10, 10, 1, 0, 0), square(10, 0, 10, 10, 1, 1, 1)},
                                        {glyph_at(U'x', 15, 5)})),
            (std::vector<Square>{{LatticeCell{0, 29}, 1}, {LatticeCell{1, 29}, 2}}));
}

// Squares drawn in no order, several in some cells: each cell keeps its last
// square, the cells in order, on a lattice near the size of the list and on
// one far larger than it.
TEST(CellFillColours, ScatteredSquaresKeepTheLastOfEachCellInCellOrder) {
  for (const std::uint32_t side : {30u, 3000u}) {
    SCOPED_TRACE(side);
    PageScan page;
    page.lattice = lattice_of(0, 0, 10, 10, side, side);
    std::uint32_t state = 7;
    const auto next = [&] {
      state = state * 1664525u + 1013904223u;
      return state >> 8;
    };
    std::map<LatticeCell, CellColour> expected;
    for (int i = 0; i < 400; ++i) {
      const float x = 10.0f * static_cast<float>(next() % 30), y = 10.0f * static_cast<float>(next() % 30);
      const float r = static_cast<float>(next() % 90) / 100.0f;
      page.rects.push_back(square(x, y, 10, 10, r, 0.5f, 0.25f));
      expected[*lattice_cell_of_point(*page.lattice, x + 5, y + 5)] = CellColour{r, 0.5f, 0.25f};
    }
    const auto fills = cell_fill_colours(page);
    ASSERT_EQ(fills.size(), expected.size());
    auto want = expected.begin();
    for (const auto& [cell, colour] : fills) {
      EXPECT_EQ(cell, want->first);
      EXPECT_EQ(colour, want->second);
      ++want;
    }
  }
}

// White squares are thread colour only where at least as many symbols sit on
// coloured squares as on white ones.
TEST(CellFillColours, WhiteSquaresFollowTheSymbolVote) {
  const auto make = [](int on_colour, int on_white) {
    std::vector<FilledRect> rects;
    std::vector<PageGlyph> glyphs;
    for (int i = 0; i < on_colour; ++i) {
      rects.push_back(square(10.0f * i, 0, 10, 10, 0.2f, 0.3f, 0.4f));
      glyphs.push_back(glyph_at(U'x', 10.0f * i + 5, 5));
      glyphs.push_back(glyph_at(U'y', 10.0f * i + 6, 6));  // a second glyph in a counted cell
    }
    for (int i = 0; i < on_white; ++i) {
      rects.push_back(square(10.0f * i, 20, 10, 10, 1, 1, 1));
      glyphs.push_back(glyph_at(U'x', 10.0f * i + 5, 25));
    }
    glyphs.push_back(glyph_at(U' ', 5, 25));       // a space never counts
    glyphs.push_back(glyph_at(U'x', 205, 205));    // no square there: counts for neither side
    return page_with(rects, glyphs);
  };
  EXPECT_EQ(cell_fill_colours(make(10, 10)).size(), 20u);
  EXPECT_EQ(cell_fill_colours(make(10, 11)).size(), 10u);
  EXPECT_TRUE(cell_fill_colours(make(0, 5)).empty());
  // 0.95 in every channel is not white.
  const auto grey = cell_fill_colours(page_with({square(0, 0, 10, 10, 0.95f, 0.95f, 0.95f)}));
  EXPECT_EQ(grey.size(), 1u);
}

TEST(CellFillColours, CentreOnTheTopEdgeHasNoCellOnTheRightEdgeTheLastColumn) {
  const auto fills = cell_fill_colours(page_with({square(0, 295, 10, 10, 1, 0, 0), square(295, 0, 10, 10, 0, 1, 0)}));
  EXPECT_EQ(fills.size(), 1u);
  EXPECT_TRUE(fills.contains(LatticeCell{29, 29}));
}

}  // namespace
}  // namespace velmorin::pdf
