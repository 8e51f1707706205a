// The chart read inside a grid that the user drew on one page.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/pdf/assembly/user_grid.h"
#include "tests/pdf/grid_builders.h"

namespace velmorin::pdf {
namespace {

using test_support::filled_rect;
using test_support::glyph_at;
using test_support::legend_row;

using test_support::kDmc321;

// The grid over the page's square from (0, 0) to (10 n, 10 n), n x n cells.
UserGrid square_grid(std::uint32_t n) {
  // Each cell is 10 points a side. The corners run top left, top right, bottom right, bottom left,
  // and page y grows upwards, so row 0 lies against y = side: for n = 8 the grid's top edge is at
  // y 80.
  const float side = 10.0f * static_cast<float>(n);
  return UserGrid{{GridPoint{0, side}, GridPoint{side, side}, GridPoint{side, 0}, GridPoint{0, 0}}, n, n};
}

// An 8 x 8 chart: A in black on rows 0-3, B in red on rows 4-7 (row 0 at
// the top), three glyphs outside the grid, an invisible one and a space.
PageScan symbol_page() {
  PageScan page;
  page.page_number = 1;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      // Each glyph sits at the centre of its cell, clear of the edges. Row 0 gives y = 80 - 0 - 5
      // = 75 and row 7 gives y = 5; the tests below pick rows out by these exact values.
      const float x = 10.0f * static_cast<float>(c) + 5, y = 80.0f - 10.0f * static_cast<float>(r) - 5;
      page.glyphs.push_back(r < 4 ? glyph_at(U'A', x, y) : glyph_at(U'B', x, y, kDmc321[0], kDmc321[1], kDmc321[2]));
    }
  }
  // At x 200 to 202 and y 300 these lie beyond the 80-point grid, so they must be counted as
  // outside glyphs and place no stitch.
  for (int i = 0; i < 3; ++i) page.glyphs.push_back(glyph_at(U'x', 200.0f + static_cast<float>(i), 300));
  PageGlyph invisible = glyph_at(U'Z', 500, 500);
  invisible.set_invisible(true);
  page.glyphs.push_back(invisible);
  // The space falls in the bottom left cell, which already holds a B. The expected 64 glyphs
  // inside and 3 outside hold only if neither the space nor the invisible Z is counted.
  page.glyphs.push_back(glyph_at(U' ', 5, 5));
  return page;
}

TEST(UserGrid, WithoutLegendEveryClusterTakesTheNearestBrandThread) {
  // The last two arguments are an empty legend and no deadline.
  const auto result = assemble_user_grid(symbol_page(), square_grid(8), PdfImportOptions{}, {}, {});
  ASSERT_TRUE(result.ok());
  const Chart& chart = result->chart;
  EXPECT_EQ(chart.properties.chartwidth, 8u);
  // Two clusters give three items because item 0 is not a thread: palettecount is 2 and the
  // stitches index from 1.
  ASSERT_EQ(chart.palette.palette_item.size(), 3u);
  EXPECT_EQ(chart.palette.palette_item[1].number, "DMC 310");
  EXPECT_EQ(chart.palette.palette_item[2].number, "DMC 321");
  EXPECT_EQ(chart.palette.palette_item[2].color, "BD103A");  // the cluster's own colour levels
  EXPECT_FALSE(chart.palette.palette_item[2].strands);
  EXPECT_EQ(chart.properties.palettecount, 2u);
  EXPECT_EQ(chart.fullstitches.stitch.size(), 64u);
  // Stitches run from the top row down, so the first is an A and the last a B.
  EXPECT_EQ(chart.fullstitches.stitch.front().palindex, 1u);
  EXPECT_EQ(chart.fullstitches.stitch.back().palindex, 2u);
  EXPECT_EQ(chart.properties.copyright,
            "Extracted from PDF via user-supplied grid on page 1: 8x8; 64 stitch(es) placed, 3 glyph(s) outside "
            "grid ignored; 2 cluster(s) bound via nearest-Lab");
  EXPECT_NE(chart.properties.copyright.find("user-supplied grid"), std::string::npos);

  const ImportReport& report = result->report;
  EXPECT_EQ(report.legend.method, "none (no legend region)");
  // Unmatched counts clusters without a legend row, here both of them.
  EXPECT_EQ(report.legend.unmatched, 2u);
  EXPECT_EQ(report.bindings[0].source, BindingSource::nearest_dmc);
  EXPECT_FLOAT_EQ(*report.bindings[0].delta_e, 0.0f);
  EXPECT_FLOAT_EQ(report.confidence, 0.0f);  // nothing bound to a legend
  ASSERT_EQ(report.pages.size(), 1u);
  EXPECT_EQ(report.pages[0].in_grid_glyphs, 64u);
  EXPECT_EQ(report.pages[0].outside_glyphs, 3u);
  EXPECT_FALSE(report.pages[0].geometry);
  EXPECT_GT(report.pages[0].grid_confidence, 0.0f);
  EXPECT_EQ(result->summary.pages[0].method, "user grid");
  // A find result of 0 means that the note starts with this text.
  EXPECT_EQ(result->summary.pages[0].note.find("glyph_chart_likelihood "), 0u);
}

TEST(UserGrid, LegendMatchCountsTheRowsBoundNotTheClusters) {
  PageScan page = symbol_page();
  // A in a second shade on its last row: two clusters bound to one legend row.
  for (PageGlyph& glyph : page.glyphs) {
    // Row 3, the last row of A, has its centres at y = 80 - 30 - 5 = 45. The value is exact in a
    // float, so comparing with == is sound here.
    if (glyph.code_point == U'A' && glyph.y == 45) glyph.set_fill(0.2f, 0.2f, 0.2f);
  }
  // The 815 row has no symbol and no cluster takes it: it is found but not matched, and it does
  // not raise unmatched either.
  const std::vector<LegendRow> legend = {legend_row("310", 'A', 0.1f, 0.1f, 0.1f),
                                         legend_row("321", 'B', kDmc321[0], kDmc321[1], kDmc321[2]),
                                         legend_row("815", kNoSymbol, 0.5f, 0, 0)};
  const auto result = assemble_user_grid(page, square_grid(8), PdfImportOptions{}, legend, {});
  ASSERT_TRUE(result.ok());
  const ImportLegendSummary& summary = result->report.legend;
  // The three bindings are black A, grey A and red B. The two A clusters share the 310 row, which
  // is why matched is 2 while bound_colours is 3.
  ASSERT_EQ(result->report.bindings.size(), 3u);
  EXPECT_EQ(summary.found, 3u);
  EXPECT_EQ(summary.matched, 2u);
  EXPECT_EQ(summary.unmatched, 0u);
  EXPECT_EQ(summary.bound_colours, 3u);
  // The ratio agrees with the three bound clusters; counting legend rows would give 2 of 3.
  EXPECT_TRUE(result->summary.confidence_note.ends_with("(3/3)")) << result->summary.confidence_note;
}

TEST(UserGrid, WithLegendEveryRowIsAnItemAndOrphanSymbolsShareASynthesizedOne) {
  PageScan page = symbol_page();
  // C in two colours on the bottom row: an orphan symbol.
  for (PageGlyph& glyph : page.glyphs) {
    // y 5 is the bottom row. Its columns 4 to 7 (x 45 to 75) turn yellow and columns 0 to 3 stay
    // red, which makes four clusters in all: A, B, red C and yellow C.
    if (glyph.y == 5 && glyph.code_point == U'B') {
      glyph.code_point = U'C';
      if (glyph.x > 40) glyph.set_fill(1, 1, 0);
    }
  }
  const std::vector<LegendRow> legend = {legend_row("310", 'A', 0.1f, 0.1f, 0.1f),
                                         legend_row("xyz", 'B', kDmc321[0], kDmc321[1], kDmc321[2]),
                                         legend_row("815", kNoSymbol, 0.5f, 0, 0)};
  const auto result = assemble_user_grid(page, square_grid(8), PdfImportOptions{}, legend, {});
  ASSERT_TRUE(result.ok());
  std::vector<std::string> numbers;
  for (const PaletteItem& item : result->chart.palette.palette_item) numbers.push_back(item.number);
  // Item 0, one item for each of the three legend rows, and one synthesized for C.
  ASSERT_EQ(numbers.size(), 5u);
  EXPECT_EQ(numbers[1], "DMC 310");
  EXPECT_EQ(numbers[2], "DMC xyz");
  EXPECT_EQ(numbers[3], "DMC 815");
  // A legend row without a symbol still gets its item, with the symbol left empty.
  EXPECT_EQ(result->chart.palette.palette_item[3].symbol, "");
  EXPECT_EQ(result->chart.palette.palette_item[4].symbol, "C");
  EXPECT_EQ(result->chart.properties.palettecount, 4u);
  EXPECT_TRUE(result->chart.properties.copyright.ends_with(
      "4 cluster(s) mapped onto 3 legend entr(ies) + 1 synthesized for orphan symbol(s) — palette is "
      "legend-authoritative (partial)"));
  const ImportReport& report = result->report;
  EXPECT_EQ(report.legend.method, "user-regions");
  EXPECT_EQ(report.legend.matched, 2u);
  EXPECT_EQ(report.bindings[0].source, BindingSource::legend);
  EXPECT_FALSE(report.bindings[0].delta_e);  // one row names A: no distance
  // The two C clusters: one item, the second measured against its thread.
  EXPECT_EQ(report.bindings[2].palindex, 4u);
  EXPECT_EQ(report.bindings[3].palindex, 4u);
  EXPECT_EQ(report.bindings[3].source, BindingSource::nearest_dmc);
  EXPECT_TRUE(report.bindings[3].delta_e);
  EXPECT_EQ(result->chart.fullstitches.stitch.size(), 64u);
}

TEST(UserGrid, SymbolsTakeTheColourOfTheLastSquareUnderThem) {
  PageScan page;
  page.page_number = 2;
  // With a side of 40, y 35 is the middle of row 0, so the four glyphs fill the top row, columns 0
  // to 3.
  for (int i = 0; i < 4; ++i) page.glyphs.push_back(glyph_at(U'A', 5.0f + 10.0f * static_cast<float>(i), 35));
  page.rects.push_back(filled_rect(-1000, -1000, 5000, 5000, 1.0f));  // the white sheet, drawn first
  page.rects.push_back(filled_rect(0, 30, 10, 10, 0.5f));
  page.rects.push_back(filled_rect(10, 30, 10, 10, 0.5f));
  FilledRect red = filled_rect(10, 30, 10, 10);
  red.r = 1;
  page.rects.push_back(red);  // drawn later over the second grey one
  const auto result = assemble_user_grid(page, square_grid(4), PdfImportOptions{}, {}, {});
  ASSERT_TRUE(result.ok());
  std::vector<std::string> colours;
  for (const FullStitch& stitch : result->chart.fullstitches.stitch) {
    colours.push_back(result->chart.palette.palette_item[stitch.palindex].color);
  }
  // Columns 2 and 3 have only the white sheet under them. The grey fits 32 levels a channel: 0.5 ×
  // 31 rounds to 16, and 16 × 255 / 31 is about 132, hex 84.
  EXPECT_EQ(colours, (std::vector<std::string>{"848484", "FF0000", "FFFFFF", "FFFFFF"}));
  EXPECT_EQ(result->report.pages[0].page, 1u);
}

TEST(UserGrid, AGridThatPlacesNoStitchIsNoChart) {
  PageScan squares;  // coloured squares, no symbol
  squares.page_number = 1;
  // The square colours a cell inside the grid, but colour without a visible symbol places no
  // stitch in this assembly.
  squares.rects.push_back(filled_rect(0, 0, 10, 10, 0.2f));
  squares.glyphs.push_back(glyph_at(U' ', 5, 5));
  const auto empty = assemble_user_grid(squares, square_grid(4), PdfImportOptions{}, {}, {});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().kind, PdfImportError::Kind::Extraction);
  // A grid left at its defaults gives the same error kind, even over a page full of glyphs.
  const auto zero = assemble_user_grid(symbol_page(), UserGrid{}, PdfImportOptions{}, {}, {});
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().kind, PdfImportError::Kind::Extraction);
}

TEST(UserGrid, FailsWithTimeoutOnceTheDeadlinePassed) {
  // One second in the past makes the deadline expired before the call starts, however fast the
  // machine is. An expired deadline is an error here, whereas detect_vector_fill_cells returns
  // success with no chart.
  const ImportDeadline passed = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  const auto result = assemble_user_grid(symbol_page(), square_grid(8), PdfImportOptions{}, {}, passed);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, PdfImportError::Kind::Timeout);
}

TEST(UserGrid, GlyphOnASharedEdgeBelongsToTheLowerRowAndColumn) {
  PageScan page;
  page.page_number = 1;
  page.glyphs.push_back(glyph_at(U'A', 10, 30));  // corner of cells (0, 0), (1, 0), (0, 1), (1, 1)
  const auto result = assemble_user_grid(page, square_grid(4), PdfImportOptions{}, {}, {});
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result->chart.fullstitches.stitch.size(), 1u);
  // Row 0 is the top row, so a tie in y goes to the cell above the edge and a tie in x to the cell
  // on its left.
  EXPECT_EQ(result->chart.fullstitches.stitch[0].x, 0u);
  EXPECT_EQ(result->chart.fullstitches.stitch[0].y, 0u);
}

TEST(GlyphChartLikelihood, ScoresOccupancyAndVariety) {
  // The in-grid entries hold pointers to these three glyphs, so they must outlive the vector.
  // Their positions do not matter, because each entry names its cell itself.
  const PageGlyph a = glyph_at(U'A', 0, 0), b = glyph_at(U'B', 0, 0), space = glyph_at(U' ', 0, 0);
  std::vector<InGridGlyph> in_grid;
  // Eight entries fill columns 0 to 3 of rows 0 and 1, with B on even i and A on odd i.
  for (std::uint32_t i = 0; i < 8; ++i) in_grid.push_back({i % 4, i / 4, i % 2 ? &a : &b});
  EXPECT_FLOAT_EQ(glyph_chart_likelihood(in_grid, 3, 10), 0.0f);  // under 4 x 4
  EXPECT_FLOAT_EQ(glyph_chart_likelihood(in_grid, 4, 4), 1.0f / 3.0f);  // half full, two symbols
  in_grid.push_back({0, 3, &space});  // a space counts as a symbol and an occupied cell
  // Now 9 of 16 cells are occupied and there are three symbols. The score doubles although only
  // one cell was added, so the third symbol accounts for most of the rise.
  EXPECT_FLOAT_EQ(glyph_chart_likelihood(in_grid, 4, 4), 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(glyph_chart_likelihood({}, 4, 4), 0.0f);
}

}  // namespace
}  // namespace velmorin::pdf
