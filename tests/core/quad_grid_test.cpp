/*
 * Checks the mapping between positions in a four-cornered grid and points in the plane, in both
 * directions. grid_point_at turns a column and row position into a point, cell_contains_point
 * tests one cell, and find_cell_at_point searches for the first cell holding a point.
 * Hand-computed cases on three small grids come first, then zero counts, collapsed grids,
 * non-finite input and a very large grid. The final test draws random grids and points and demands
 * the same answer from the search as from a plain scan over the cells, which serves as the
 * reference.
 */
#include "engine/core/quad_grid.h"

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Takes the corners in the order top left, top right, bottom right, bottom left, so indices 0 and
// 2 are opposite each other. Mixing up the last two would give a bow-tie.
UserGrid grid_of(GridPoint tl, GridPoint tr, GridPoint br, GridPoint bl, std::uint32_t cols,
                 std::uint32_t rows) {
  return UserGrid{{tl, tr, br, bl}, cols, rows};
}

// Three grids of 4 x 4 cells. In the square each cell is 10 units wide and high; in the skewed one
// the bottom edge is moved 8 units right, so each row line starts 2 further right; in the mirrored
// one column 0 lies at x = 30 to 40 and the corners run the other way round.
const UserGrid kSquare = grid_of({0, 0}, {40, 0}, {40, 40}, {0, 40}, 4, 4);
const UserGrid kSkewed = grid_of({0, 0}, {40, 0}, {48, 40}, {8, 40}, 4, 4);
const UserGrid kMirrored = grid_of({40, 0}, {0, 0}, {0, 40}, {40, 40}, 4, 4);

// Gives the cell as text so that failures are readable. Both indices are included, so equal texts
// mean equal results.
std::string describe(const std::optional<GridCell>& cell) {
  if (!cell) return "none";
  return "(" + std::to_string(cell->col) + ", " + std::to_string(cell->row) + ")";
}

// The comparison is exact: interpolation must not leave a rounding error at the corners.
TEST(GridPointAt, CornerPositionsGiveTheCornersExactly) {
  for (const UserGrid& grid : {kSquare, kSkewed}) {
    const float c = static_cast<float>(grid.cols);
    const float r = static_cast<float>(grid.rows);
    EXPECT_EQ(grid_point_at(grid, 0, 0), grid.corners[0]);
    EXPECT_EQ(grid_point_at(grid, c, 0), grid.corners[1]);
    EXPECT_EQ(grid_point_at(grid, c, r), grid.corners[2]);
    EXPECT_EQ(grid_point_at(grid, 0, r), grid.corners[3]);
  }
}

// Halfway across the skewed grid in both directions is the mean of its corners: x = (0 + 40 + 48 +
// 8) / 4 = 24 and y = 20. Positions outside 0 to 4 are clamped first, infinities included, so (7,
// 7) gives the corner (40, 40).
TEST(GridPointAt, InterpolatesAndClampsToTheBorder) {
  struct Case {
    const UserGrid* grid;
    float u, v;
    GridPoint expected;
  };
  const Case cases[] = {
      {&kSkewed, 2, 2, {24, 20}},
      {&kSquare, 1, 3, {10, 30}},
      {&kSquare, 0.5f, 0.5f, {5, 5}},
      {&kSquare, -1, 0, {0, 0}},
      {&kSquare, 7, 7, {40, 40}},
      {&kSquare, 2, -kInf, {20, 0}},
      {&kSquare, kInf, 2, {40, 20}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grid_point_at(*c.grid, c.u, c.v), c.expected) << c.u << ", " << c.v;
  }
}

// Only u is NaN, and y on the square does not depend on it, yet both coordinates must become NaN.
TEST(GridPointAt, NotANumberPositionGivesNotANumberPoint) {
  const GridPoint p = grid_point_at(kSquare, kNaN, 1);
  EXPECT_TRUE(std::isnan(p.x));
  EXPECT_TRUE(std::isnan(p.y));
}

// With one column and one row, position (0.5, 0.25) is half of 40 across and a quarter of 40 down:
// (20, 10). The single cell then covers the whole square.
TEST(GridPointAt, ZeroCountsCountAsOne) {
  const UserGrid grid = grid_of({0, 0}, {40, 0}, {40, 40}, {0, 40}, 0, 0);
  EXPECT_EQ(grid_point_at(grid, 0.5f, 0.25f), (GridPoint{20, 10}));
  EXPECT_TRUE(cell_contains_point(grid, 0, 0, 30, 30));
  EXPECT_FALSE(cell_contains_point(grid, 0, 0, 41, 30));
}

// Cells include their borders, so a shared edge or corner has several holders and the first one
// wins. In the mirrored grid x = 15 lies in column 2, which runs from 20 down to 10. In the skewed
// grid (1, 39) is outside, because at that height the left edge is at x = 7.8.
TEST(FindCellAtPoint, FindsTheFirstCellHoldingThePoint) {
  struct Case {
    const UserGrid* grid;
    float x, y;
    std::optional<GridCell> expected;
  };
  const Case cases[] = {
      {&kSquare, 10, 5, GridCell{0, 0}},
      {&kSquare, 10, 10, GridCell{0, 0}},  // a corner of four cells: the first one
      {&kSquare, 40, 40, GridCell{3, 3}},
      {&kSquare, 15, 25, GridCell{1, 2}},
      {&kSquare, 20, 0, GridCell{1, 0}},  // on the edge shared by (1, 0) and (2, 0)
      {&kSquare, 41, 20, std::nullopt},
      {&kSquare, 20, -1, std::nullopt},
      {&kMirrored, 15, 25, GridCell{2, 2}},
      {&kMirrored, 41, 20, std::nullopt},
      {&kMirrored, -0.5f, 20, std::nullopt},
      {&kSkewed, 24, 20, GridCell{1, 1}},
      {&kSkewed, 1, 39, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(find_cell_at_point(*c.grid, c.x, c.y)), describe(c.expected))
        << c.x << ", " << c.y;
  }
}

// Cell (0, 0) spans x = 0 to 10, and (20, 0) lies on the extension of its top edge. Being on the
// line is not enough; the point must also fall within the edge's length.
TEST(CellContainsPoint, PointOnAnEdgeLineOutsideTheCellIsNotInIt) {
  EXPECT_FALSE(cell_contains_point(kSquare, 0, 0, 20, 0));
  EXPECT_TRUE(cell_contains_point(kSquare, 1, 0, 20, 0));
  EXPECT_TRUE(cell_contains_point(kSquare, 2, 0, 20, 0));
}

TEST(CellContainsPoint, IndexBeyondTheCountTestsACellSqueezedOntoTheFarEdge) {
  // Columns 4 and beyond collapse onto the right edge x = 40.
  EXPECT_TRUE(cell_contains_point(kSquare, 4, 0, 40, 5));
  EXPECT_TRUE(cell_contains_point(kSquare, 9, 1, 40, 15));
  EXPECT_FALSE(cell_contains_point(kSquare, 4, 0, 30, 5));
  // Even the largest 32-bit index is clamped to the far corner.
  EXPECT_TRUE(cell_contains_point(kSquare, 0xFFFFFFFFu, 0xFFFFFFFFu, 40, 40));
}

// Here a zero count means no cells at all, unlike in grid_point_at and cell_contains_point, where
// it counts as one.
TEST(FindCellAtPoint, ZeroCountsFindNothing) {
  for (auto [cols, rows] : {std::pair{0u, 4u}, std::pair{4u, 0u}, std::pair{0u, 0u}}) {
    UserGrid grid = kSquare;
    grid.cols = cols;
    grid.rows = rows;
    EXPECT_EQ(find_cell_at_point(grid, 5, 5), std::nullopt);
  }
}

// A cell without any extent accepts all finite points, however distant, so the first cell must be
// returned and a quick rejection by distance would be wrong.
TEST(FindCellAtPoint, GridCollapsedToOnePointHoldsEveryFinitePointInTheFirstCell) {
  const UserGrid grid = grid_of({7, 7}, {7, 7}, {7, 7}, {7, 7}, 100, 100);
  for (auto [x, y] : {std::pair{7.0f, 7.0f}, std::pair{-1e30f, 3.0f}, std::pair{0.0f, 1e9f}}) {
    EXPECT_EQ(find_cell_at_point(grid, x, y), (GridCell{0, 0}));
  }
}

TEST(FindCellAtPoint, PointWithANonFiniteCoordinateLiesInNoCell) {
  // The collapsed grid is the hardest case here, since its cells accept all finite points and only
  // the check for finite coordinates can refuse these.
  const UserGrid collapsed = grid_of({7, 7}, {7, 7}, {7, 7}, {7, 7}, 3, 3);
  const std::pair<float, float> points[] = {
      {kNaN, 5}, {5, kNaN}, {kNaN, kNaN}, {kInf, 5}, {5, -kInf}, {-kInf, kInf}};
  for (const UserGrid& grid : {kSquare, kSkewed, collapsed}) {
    for (auto [x, y] : points) {
      EXPECT_EQ(find_cell_at_point(grid, x, y), std::nullopt) << x << ", " << y;
      EXPECT_FALSE(cell_contains_point(grid, 0, 0, x, y)) << x << ", " << y;
      EXPECT_FALSE(cell_contains_point(grid, 1, 2, x, y)) << x << ", " << y;
    }
  }
}

TEST(FindCellAtPoint, LargeGridAnswersWithoutScanningEveryCell) {
  // 8192 x 8192 cells of 0.5 units: a full scan would take 67 million tests.
  const UserGrid grid = grid_of({0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}, 8192, 8192);
  // Dividing by the cell size of 0.5 gives the indices: 1000.25 is position 2000.5, in column
  // 2000. Exactly 1000 is position 2000, the border between columns 1999 and 2000, and the lower
  // one is returned.
  EXPECT_EQ(find_cell_at_point(grid, 4095.9f, 4095.9f), (GridCell{8191, 8191}));
  EXPECT_EQ(find_cell_at_point(grid, 1000.25f, 3000.75f), (GridCell{2000, 6001}));
  EXPECT_EQ(find_cell_at_point(grid, 1000.0f, 3000.0f), (GridCell{1999, 5999}));
  EXPECT_EQ(find_cell_at_point(grid, 4096.5f, 10), std::nullopt);
  EXPECT_EQ(find_cell_at_point(grid, 1e30f, -1e30f), std::nullopt);
}

// The search must give exactly the full scan's answer, on any grid.
class Differential {
 public:
  // A fixed seed repeats the same cases on the same standard library. All draws share one
  // generator, so adding or reordering a draw changes the cases after it.
  explicit Differential(unsigned seed) : m_rng(seed) {}

  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_rng); }
  std::uint32_t count(std::uint32_t lo, std::uint32_t hi) {
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(m_rng);
  }
  GridPoint point(float scale, float offset) {
    return {offset + uniform(-scale, scale), offset + uniform(-scale, scale)};
  }

  // Grids of many shapes: ordinary, turned, perspective, bow-tie, mirrored,
  // and degenerate ones (collapsed to a point or a line, repeated corners),
  // at small, ordinary, large and offset scales.
  UserGrid grid() {
    const float scales[] = {1e-30f, 1e-3f, 1.0f, 100.0f, 1e4f, 1e7f};
    const float scale = scales[count(0, 5)];
    // One grid in four is moved away from the origin by 1000 times its scale, where floats are
    // coarser relative to the cells: near 1000 they are about 0.00006 apart.
    const float offset = count(0, 3) == 0 ? scale * 1000.0f : 0.0f;
    UserGrid g;
    g.cols = count(1, 3) == 0 ? count(1, 4) : count(1, 30);
    g.rows = count(1, 3) == 0 ? count(1, 4) : count(1, 30);
    // At most one direction is made long, which keeps the reference scan to 400 x 30 = 12,000
    // cells.
    if (count(0, 9) == 0) g.cols = count(100, 400);  // long thin grids
    else if (count(0, 9) == 0) g.rows = count(100, 400);
    switch (count(0, 7)) {
      case 0:  // an axis-aligned rectangle
      case 1: {
        const GridPoint a = point(scale, offset);
        const float w = uniform(0, scale), h = uniform(0, scale);
        // Corners that share a side reuse the same sum, so the edges are exactly axis-aligned even
        // after rounding.
        g.corners = {a, GridPoint{a.x + w, a.y}, GridPoint{a.x + w, a.y + h}, GridPoint{a.x, a.y + h}};
        break;
      }
      case 2: {  // collapsed to one point
        const GridPoint a = point(scale, offset);
        g.corners = {a, a, a, a};
        break;
      }
      case 3: {  // all corners on one line, often along an axis
        const GridPoint a = point(scale, offset);
        GridPoint d{uniform(-1, 1), uniform(-1, 1)};
        if (count(0, 1) == 0) d = count(0, 1) ? GridPoint{1, 0} : GridPoint{0, 1};
        for (auto& c : g.corners) {
          // The four distances are drawn without sorting, so the edges may run back over each
          // other.
          const float k = uniform(-scale, scale);
          c = {a.x + k * d.x, a.y + k * d.y};
        }
        break;
      }
      case 4: {  // top and bottom edges, or left and right, coincide
        const GridPoint a = point(scale, offset), b = point(scale, offset);
        // {a, b, b, a} puts the bottom edge on the top one, leaving no height; {a, a, b, b} puts
        // the right edge on the left one, leaving no width.
        g.corners = count(0, 1) ? std::array<GridPoint, 4>{a, b, b, a}
                                : std::array<GridPoint, 4>{a, a, b, b};
        break;
      }
      case 5: {  // a repeated corner
        for (auto& c : g.corners) c = point(scale, offset);
        g.corners[count(0, 3)] = g.corners[count(0, 3)];
        break;
      }
      default:  // any four points: turned, skewed, perspective, bow-tie
        for (auto& c : g.corners) c = point(scale, offset);
        break;
    }
    return g;
  }

  // Points that stress the boundaries: lattice points, points on edges and
  // one float step away from them, random points near the grid, far away.
  std::pair<float, float> point_for(const UserGrid& g) {
    switch (count(0, 5)) {
      case 0: {
        // The upper bounds are included, so the far border and its corners are drawn too.
        const GridPoint p = grid_point_at(g, float(count(0, g.cols)), float(count(0, g.rows)));
        return {p.x, p.y};
      }
      case 1: {
        const GridPoint p = grid_point_at(g, float(count(0, g.cols)), uniform(0, float(g.rows)));
        return {p.x, p.y};
      }
      case 2: {
        GridPoint p = grid_point_at(g, float(count(0, g.cols)), float(count(0, g.rows)));
        const float dirs[] = {-kInf, kInf};
        // Each coordinate moves by one representable float, up or down independently, to land just
        // beside a lattice point.
        p.x = std::nextafter(p.x, dirs[count(0, 1)]);
        p.y = std::nextafter(p.y, dirs[count(0, 1)]);
        return {p.x, p.y};
      }
      case 3: {
        // grid_point_at clamps, so positions up to half a cell outside the range land on the
        // border, not beyond it.
        const GridPoint p = grid_point_at(g, uniform(-0.5f, float(g.cols) + 0.5f),
                                          uniform(-0.5f, float(g.rows) + 0.5f));
        return {p.x, p.y};
      }
      case 4: {
        const GridPoint a = grid_point_at(g, 0, 0), b = grid_point_at(g, float(g.cols), float(g.rows));
        const float k = uniform(-3, 3);
        return {a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * uniform(-3, 3)};
      }
      default: {
        // Multiplied by an edge of more than 2 units, 3e38 passes the largest float, so these
        // points try the arithmetic under overflow.
        const float far[] = {1e10f, -1e15f, 1e20f, 3e38f};
        return {far[count(0, 3)], uniform(-1e6f, 1e6f)};
      }
    }
  }

 private:
  std::mt19937 m_rng;
};

TEST(FindCellAtPoint, GivesExactlyTheFullScansAnswerOnRandomGridsAndPoints) {
  Differential gen(20261215);
  int compared = 0;
  for (int g = 0; g < 400; ++g) {
    const UserGrid grid = gen.grid();
    for (int i = 0; i < 25; ++i) {
      const auto [x, y] = gen.point_for(grid);
      const auto fast = find_cell_at_point(grid, x, y);
      const auto scan = detail::find_cell_at_point_by_scan(grid, x, y);
      // Stops at the first difference and prints the complete grid and point, enough to build a
      // fixed case from it.
      ASSERT_EQ(describe(fast), describe(scan))
          << "grid (" << grid.corners[0].x << ", " << grid.corners[0].y << ") ("
          << grid.corners[1].x << ", " << grid.corners[1].y << ") (" << grid.corners[2].x << ", "
          << grid.corners[2].y << ") (" << grid.corners[3].x << ", " << grid.corners[3].y
          << ") " << grid.cols << "x" << grid.rows << ", point " << x << ", " << y;
      ++compared;
    }
  }
  // Confirms that all 10,000 comparisons were made.
  EXPECT_EQ(compared, 400 * 25);
}

}  // namespace
}  // namespace velmorin
