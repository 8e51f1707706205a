// Cell editing through the in-place edit frame on real OXS files: painting
// rectangles, flood fills, reassigning and clearing cells.

#include <utility>
#include <vector>

#include "api_test_support.h"
#include "engine/api/cell_editing.h"

namespace velmorin {
namespace {

using namespace apitest;

using Cells = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Checks the cell edits by what they do to chart files. Typically a test builds a chart in memory,
// lets ChartFile put it on disk, calls the edit by path, then looks at the answer, the stitches
// read back or whether the file was rewritten. Stitch lists are compared in stored order, because
// one cell may hold several stitches and the edits differ in which of them they touch: the last
// one, the first one or all. The large fills skip the disk and run on a chart in memory.
Cells cells_of(const Chart& chart) {
  Cells out;
  for (const FullStitch& s : chart.fullstitches.stitch) out.emplace_back(s.x, s.y);
  return out;
}

TEST(PaintRect, PaintsTheInclusiveClampedRectangleInColumnOrder) {
  struct Case {
    const char* name;
    std::uint32_t x0, y0, x1, y1;
    std::uint32_t count;
    Cells first_cells;
  };
  // The count follows from sorting the corners and then clamping them to 0..9. Corners (5,5) and
  // (2,3) span columns 2 to 5 and rows 3 to 5, so 4 x 3 = 12 cells; (8,9) and (50,0) become
  // columns 8 to 9 and rows 0 to 9, so 20.
  const Case cases[] = {
      {"corners in any order", 5, 5, 2, 3, 12, {{2, 3}, {2, 4}, {2, 5}, {3, 3}, {3, 4}}},
      {"both corners beyond the chart", 100, 100, 100, 100, 1, {{9, 9}}},
      {"one corner beyond the chart", 8, 9, 50, 0, 20, {{8, 0}, {8, 1}}},
      {"single cell", 0, 0, 0, 0, 1, {{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChartFile file(blank_chart(10, 10));
    auto painted = paint_rect(file.path, c.x0, c.y0, c.x1, c.y1, 2);
    ASSERT_TRUE(painted.ok()) << painted.error();
    EXPECT_EQ(*painted, c.count);
    const Chart after = read_chart(file.path);
    ASSERT_EQ(after.fullstitches.stitch.size(), c.count);
    // Comparing just the start of the list is enough to pin the order: down a column first, then
    // on to the next. The size assertion above keeps begin() + first_cells.size() within the list.
    const Cells cells = cells_of(after);
    EXPECT_EQ(Cells(cells.begin(), cells.begin() + c.first_cells.size()), c.first_cells);
    for (const FullStitch& s : after.fullstitches.stitch) {
      EXPECT_EQ(s.palindex, 2u);
      EXPECT_FALSE(s.marked);
    }
  }
}

TEST(PaintRect, RecoloursEveryStitchInsideKeepingMarksAndAddsOnlyEmptyCells) {
  Chart chart = blank_chart(4, 4);
  chart.fullstitches.stitch = {full(1, 1, 1, true), full(1, 1, 1), full(3, 3, 1), full(0, 0, 1)};
  ChartFile file(chart);
  auto painted = paint_rect(file.path, 0, 0, 1, 1, 2);
  ASSERT_TRUE(painted.ok()) << painted.error();
  // Two duplicates at (1, 1) and (0, 0) recoloured, (0, 1) and (1, 0) added.
  EXPECT_EQ(*painted, 5u);
  // Recoloured stitches keep their place and their mark; new ones are appended in column order, so
  // (0,1) comes before (1,0). The answer counts stitches, which is why four cells give five.
  const std::vector<FullStitch> expected = {full(1, 1, 2, true), full(1, 1, 2), full(3, 3, 1),
                                            full(0, 0, 2),       full(0, 1, 2), full(1, 0, 2)};
  EXPECT_EQ(read_chart(file.path).fullstitches.stitch, expected);
}

TEST(PaintRect, RefusesWithoutWritingWhenTheIndexOrSizeIsWrong) {
  Chart no_size = blank_chart(0, 5);
  // Clamping does not help here, as the chart itself is this large: 4,000,000,000 squared is
  // 1.6e19 cells, far beyond 32 bits and just below the 64-bit limit of about 1.8e19. The refusal
  // has to come before cells are visited or stored.
  Chart huge = blank_chart(4'000'000'000u, 4'000'000'000u);
  struct Case {
    const char* name;
    Chart chart;
    std::uint32_t palindex;
    std::string error;
  };
  const Case cases[] = {
      {"index missing", blank_chart(10, 10), 7, "palette has no index 7"},
      {"no width", no_size, 1, "chart has no dimensions; cannot paint"},
      {"area of billions of cells", huge, 1, "[too_large]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChartFile file(c.chart);
    // The same far corner serves all cases. On the 10x10 chart it would clamp to 100 cells, so
    // there the missing index is the one reason to refuse.
    auto painted = paint_rect(file.path, 0, 0, 4'000'000'000u, 4'000'000'000u, c.palindex);
    ASSERT_FALSE(painted.ok());
    // rfind with position 0 tests for a prefix, so the [too_large] case need not spell out the
    // rest of its message.
    EXPECT_EQ(painted.error().rfind(c.error, 0), 0u) << painted.error();
    EXPECT_TRUE(file.untouched());
  }
}

TEST(PaintRect, PaintsALongRowOfAWideChart) {
  ChartFile file(blank_chart(10'000, 2));
  // Column 20,000 clamps to 9,999 and both rows are 1, which leaves one row of 10,000 cells.
  auto painted = paint_rect(file.path, 0, 1, 20'000, 1, 1);
  ASSERT_TRUE(painted.ok()) << painted.error();
  EXPECT_EQ(*painted, 10'000u);
}

TEST(FloodFill, RecoloursOnlyTheFourConnectedAreaOfTheSeed) {
  // 1 1 .      the seed area {(0,0),(1,0),(0,1)} touches the area {(1,2),
  // 1 . 2      (2,2)} only at a corner; the 2 at (2,1) bounds it too.
  // . 1 1
  Chart chart = blank_chart(3, 3);
  chart.fullstitches.stitch = {full(0, 0, 1), full(1, 0, 1, true), full(0, 1, 1), full(2, 1, 2),
                               full(1, 2, 1), full(2, 2, 1)};
  ChartFile file(chart);
  auto filled = flood_fill(file.path, 0, 0, 0);
  ASSERT_TRUE(filled.ok()) << filled.error();
  EXPECT_EQ(*filled, 3u);
  // The fill changes colours in place, so order and the mark at (1,0) survive. Index 0 is a valid
  // target as long as the palette has it.
  const std::vector<FullStitch> expected = {full(0, 0, 0), full(1, 0, 0, true), full(0, 1, 0), full(2, 1, 2),
                                            full(1, 2, 1), full(2, 2, 1)};
  EXPECT_EQ(read_chart(file.path).fullstitches.stitch, expected);
}

TEST(FloodFill, LooksOnlyAtTheLastStitchOfACell) {
  Chart chart = blank_chart(2, 1);
  // Cell (0,0) holds index 2 and then index 1. The last stitch makes the seed colour 1, so the
  // fill spreads to (1,0) and changes two stitches. Judged by the first stitch, the seed would
  // already have index 2 and nothing would change.
  chart.fullstitches.stitch = {full(0, 0, 2), full(0, 0, 1), full(1, 0, 1)};
  ChartFile file(chart);
  auto filled = flood_fill(file.path, 0, 0, 2);
  ASSERT_TRUE(filled.ok()) << filled.error();
  EXPECT_EQ(*filled, 2u);
  const std::vector<FullStitch> expected = {full(0, 0, 2), full(0, 0, 2), full(1, 0, 2)};
  EXPECT_EQ(read_chart(file.path).fullstitches.stitch, expected);
}

TEST(FloodFill, OneCellChartRecoloursItsStitch) {
  Chart chart = blank_chart(1, 1);
  // The seed has no neighbour on any side, so the fill must stop at both the zero edge and the far
  // edge at once.
  chart.fullstitches.stitch = {full(0, 0, 1)};
  ChartFile file(chart);
  auto filled = flood_fill(file.path, 0, 0, 2);
  ASSERT_TRUE(filled.ok()) << filled.error();
  EXPECT_EQ(*filled, 1u);
  EXPECT_TRUE(file.rewritten());
}

TEST(FloodFill, LeavesTheFileUntouchedWhenNothingChanges) {
  Chart chart = blank_chart(3, 3);
  chart.fullstitches.stitch = {full(1, 1, 1)};
  struct Case {
    const char* name;
    std::uint32_t x, y, palindex;
  };
  // Both cases are successes with the answer 0, not errors, and they skip the write. reassign_cell
  // and unset_cell differ: they rewrite the file even when nothing changes.
  const Case cases[] = {{"seed without stitch", 0, 0, 2}, {"seed already has the index", 1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChartFile file(chart);
    auto filled = flood_fill(file.path, c.x, c.y, c.palindex);
    ASSERT_TRUE(filled.ok()) << filled.error();
    EXPECT_EQ(*filled, 0u);
    EXPECT_TRUE(file.untouched());
  }
}

TEST(FloodFill, RefusesBadArgumentsInOrder) {
  Chart one = blank_chart(1, 1);
  one.fullstitches.stitch = {full(0, 0, 1)};
  struct Case {
    const char* name;
    Chart chart;
    std::uint32_t x, y, palindex;
    const char* error;
  };
  // The first case breaks both the palette and the size rule, and the palette message wins.
  // Coordinates are zero-based, so x = 1 is already outside a chart of width 1.
  const Case cases[] = {
      {"index missing before size", blank_chart(0, 0), 0, 0, 9, "palette has no index 9"},
      {"no dimensions", blank_chart(4, 0), 0, 0, 1, "chart has no dimensions; cannot flood-fill"},
      {"seed at the width", one, 1, 0, 2, "seed (1,0) is outside chart bounds (1x1)"},
      {"seed below the chart", one, 0, 5, 2, "seed (0,5) is outside chart bounds (1x1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChartFile file(c.chart);
    auto filled = flood_fill(file.path, c.x, c.y, c.palindex);
    ASSERT_FALSE(filled.ok());
    EXPECT_EQ(filled.error(), c.error);
    EXPECT_TRUE(file.untouched());
  }
}

TEST(FloodFill, FillsALargeAreaWithoutRecursion) {
  // A serpentine one-cell path: the deepest possible fill for its size.
  const std::uint32_t side = 401;
  Chart chart = blank_chart(side, side);
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      // Even rows are open. Rows 1, 5, 9 have their gap at the right edge and rows 3, 7, 11 at the
      // left, so the path runs right, drops, runs left and drops again. That gives 201 open rows
      // of 401 cells plus 200 gaps, 80,801 cells in all.
      const bool wall = (y % 2 == 1) && (y % 4 == 1 ? x != side - 1 : x != 0);
      chart.fullstitches.stitch.push_back(full(x, y, wall ? 2 : 1));
    }
  }
  std::uint32_t path_cells = 0;
  for (const FullStitch& s : chart.fullstitches.stitch) path_cells += s.palindex == 1;
  auto filled = flood_fill_in_chart(chart, 0, 0, 0);
  ASSERT_TRUE(filled.ok()) << filled.error();
  EXPECT_EQ(*filled, path_cells);

  // The same fill on a chart far larger than its stitches (sparse index).
  Chart sparse = blank_chart(1'000'000, 1'000'000);
  // The run covers columns 500,000 to 500,999 and the seed is its right end, so the fill works
  // leftwards. The chart has 10^12 cells but 1000 stitches; an array with an entry for each cell
  // would not be practical.
  for (std::uint32_t x = 0; x < 1000; ++x) sparse.fullstitches.stitch.push_back(full(500'000 + x, 7, 1));
  auto sparse_filled = flood_fill_in_chart(sparse, 500'999, 7, 2);
  ASSERT_TRUE(sparse_filled.ok()) << sparse_filled.error();
  EXPECT_EQ(*sparse_filled, 1000u);
}

TEST(ReassignCell, RecoloursTheFirstStitchOrAppendsOne) {
  Chart chart = blank_chart(5, 5);
  chart.fullstitches.stitch = {full(2, 2, 1, true), full(2, 2, 1)};
  struct Case {
    const char* name;
    std::uint32_t x, y, palindex;
    std::vector<FullStitch> expected;
  };
  // Unlike flood_fill, this edit takes the first stitch of a cell and leaves later duplicates
  // alone. It has no bounds check: (70,3) is appended to a 5x5 chart. A recoloured stitch keeps
  // its mark, an appended one starts without.
  const Case cases[] = {
      {"duplicates: first only", 2, 2, 2, {full(2, 2, 2, true), full(2, 2, 1)}},
      {"empty cell", 0, 4, 2, {full(2, 2, 1, true), full(2, 2, 1), full(0, 4, 2)}},
      {"outside the chart", 70, 3, 1, {full(2, 2, 1, true), full(2, 2, 1), full(70, 3, 1)}},
      {"the cloth", 2, 2, 0, {full(2, 2, 0, true), full(2, 2, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChartFile file(chart);
    auto done = reassign_cell(file.path, c.x, c.y, c.palindex);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(read_chart(file.path).fullstitches.stitch, c.expected);
  }
}

TEST(ReassignCell, RewritesEvenWhenTheIndexIsUnchanged) {
  Chart chart = blank_chart(5, 5);
  chart.fullstitches.stitch = {full(2, 2, 1)};
  ChartFile file(chart);
  // The stitch already has index 1, yet the write still happens; callers cannot take a rewritten
  // file as a sign of change.
  ASSERT_TRUE(reassign_cell(file.path, 2, 2, 1).ok());
  EXPECT_TRUE(file.rewritten());
}

TEST(CellEditing, RefusesAPaletteIndexThePaletteLacks) {
  Chart no_cloth = blank_chart(5, 5);
  // The first palette row is index 0. Without it, index 0 is refused like any other missing one,
  // so the cloth gets no special pass.
  no_cloth.palette.palette_item.erase(no_cloth.palette.palette_item.begin());
  no_cloth.fullstitches.stitch = {full(0, 0, 1)};
  ChartFile a(no_cloth);
  auto reassigned = reassign_cell(a.path, 0, 0, 0);
  ASSERT_FALSE(reassigned.ok());
  EXPECT_EQ(reassigned.error(), "palette has no index 0");
  auto filled = flood_fill(a.path, 0, 0, 0);
  ASSERT_FALSE(filled.ok());
  EXPECT_EQ(filled.error(), "palette has no index 0");
  EXPECT_TRUE(a.untouched());
}

TEST(UnsetCell, RemovesEveryFullStitchAtTheCellOnly) {
  Chart chart = blank_chart(5, 5);
  chart.fullstitches.stitch = {full(1, 1, 1), full(3, 0, 2), full(1, 1, 2, true)};
  // A part stitch shares cell (1,1) with the two full stitches, to show that unset_cell clears
  // full stitches alone.
  chart.partstitches.emplace();
  PartStitch part;
  part.x = 1;
  part.y = 1;
  part.palindex1 = 1;
  part.direction = 1;
  chart.partstitches->partstitch.push_back(part);
  ChartFile file(chart);
  ASSERT_TRUE(unset_cell(file.path, 1, 1).ok());
  const Chart after = read_chart(file.path);
  EXPECT_EQ(after.fullstitches.stitch, std::vector<FullStitch>{full(3, 0, 2)});
  EXPECT_EQ(after.partstitches, chart.partstitches);
}

TEST(UnsetCell, RewritesAnEmptyCellUnchanged) {
  Chart chart = blank_chart(5, 5);
  chart.fullstitches.stitch = {full(3, 0, 2)};
  ChartFile file(chart);
  ASSERT_TRUE(unset_cell(file.path, 4, 4).ok());
  EXPECT_TRUE(file.rewritten());
  // The whole chart is compared, so the rewrite must carry over everything the chart holds and not
  // just the stitches.
  EXPECT_EQ(read_chart(file.path), chart);
}

TEST(CellEditing, AcceptsOnlyOxsFiles) {
  ChartFile upper(blank_chart(3, 3), "ROSE.OXS");
  EXPECT_TRUE(paint_rect(upper.path, 0, 0, 0, 0, 1).ok());

  const std::string refusal =
      "editor APIs require an .oxs file (got '.pdf'). Run convert_to_oxs first to materialise an editable copy.";
  // Both files start from the same blank chart, so the name alone decides. The message shows the
  // extension in lower case although the name has .PDF.
  ChartFile pdf(blank_chart(3, 3), "rose.PDF");
  EXPECT_EQ(paint_rect(pdf.path, 0, 0, 0, 0, 1).error(), refusal);
  EXPECT_EQ(flood_fill(pdf.path, 0, 0, 1).error(), refusal);
  EXPECT_EQ(reassign_cell(pdf.path, 0, 0, 1).error(), refusal);
  EXPECT_EQ(unset_cell(pdf.path, 0, 0).error(), refusal);
  EXPECT_TRUE(pdf.untouched());
}

TEST(CellEditing, ReportsAMissingFileAsAParseFailure) {
  ScratchDir dir;
  const std::string path = dir.file("gone.oxs");
  auto painted = paint_rect(path, 0, 0, 0, 0, 1);
  ASSERT_FALSE(painted.ok());
  // The text after the prefix comes from the system, so it is left open here.
  EXPECT_EQ(painted.error().rfind("parsing OXS " + path + ": I/O error: ", 0), 0u) << painted.error();
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace velmorin
