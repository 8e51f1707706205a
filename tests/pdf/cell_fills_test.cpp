#include "engine/pdf/grid/cell_fills.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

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
  page.glyphs = page_glyph_list(std::move(glyphs));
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

namespace velmorin::pdf {
namespace {

// Every cell of a box around the map's entries is found, or not, as a
// plain search of the sorted list finds it: dense columns, columns with
// gaps, empty columns, cells of negative columns or rows, and columns far
// more than the entries (searched whole).
TEST(CellColourMap, FindsWhatASearchOfTheSortedListFinds) {
  struct Case {
    const char* name;
    std::vector<LatticeCell> cells;  // sorted, distinct
  };
  const auto column = [](std::int32_t col, std::int32_t first_row, std::int32_t rows, std::int32_t step) {
    std::vector<LatticeCell> out;
    for (std::int32_t i = 0; i < rows; ++i) out.push_back({col, first_row + i * step});
    return out;
  };
  const auto join = [](std::initializer_list<std::vector<LatticeCell>> parts) {
    std::vector<LatticeCell> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  const Case cases[] = {
      {"one cell", {{0, 0}}},
      {"dense columns", join({column(0, 0, 6, 1), column(1, 0, 6, 1), column(2, 0, 6, 1)})},
      {"columns from a later row", join({column(0, 3, 4, 1), column(1, 2, 5, 1)})},
      {"gaps and empty columns", join({column(0, 0, 3, 2), column(3, 1, 4, 1), column(4, 0, 1, 1), column(7, 5, 3, 3)})},
      {"a gap at the column's end", join({{{1, 0}, {1, 1}, {1, 5}}})},
      {"negative column", join({column(-2, 0, 3, 1), column(0, 0, 3, 1)})},
      {"negative rows", join({column(0, -3, 5, 1), column(1, -1, 2, 2)})},
      {"columns far past the entries", join({column(0, 0, 2, 1), column(9000, 0, 2, 1)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CellColourMap::Entry> entries;
    for (std::size_t i = 0; i < c.cells.size(); ++i) {
      entries.emplace_back(c.cells[i], CellColour{static_cast<float>(i), 0.5f, 0.25f});
    }
    const CellColourMap map(entries);
    // The columns near each entry's, over the rows near any entry's.
    std::set<std::int32_t> cols;
    std::int32_t row_lo = 0, row_hi = 0;
    for (const LatticeCell cell : c.cells) {
      for (std::int32_t col = cell.col - 2; col <= cell.col + 2; ++col) cols.insert(col);
      row_lo = std::min(row_lo, cell.row), row_hi = std::max(row_hi, cell.row);
    }
    for (const std::int32_t col : cols) {
      for (std::int32_t row = row_lo - 2; row <= row_hi + 2; ++row) {
        const LatticeCell probe{col, row};
        const auto want = std::lower_bound(entries.begin(), entries.end(), probe,
                                           [](const auto& entry, LatticeCell key) { return entry.first < key; });
        const bool present = want != entries.end() && want->first == probe;
        const auto got = map.find(probe);
        ASSERT_EQ(got != map.end(), present) << col << "," << row;
        if (present) {
          EXPECT_EQ(got->second, want->second) << col << "," << row;
        }
      }
    }
    for (const LatticeCell cell : c.cells) EXPECT_TRUE(map.contains(cell));
  }
}

}  // namespace
}  // namespace velmorin::pdf
