/*
 * Checks that dark bars along a lattice's edges take the columns or rows under them away, that
 * lighter, shorter, wider, thinner or inner bars change nothing, and that too few columns give no
 * lattice.
 */
#include "engine/pdf/grid/edge_bars.h"

#include <gtest/gtest.h>

#include "tests/pdf/grid_builders.h"

namespace velmorin::pdf {
namespace {

using test_support::filled_rect;
using test_support::lattice_of;

TEST(TrimEdgeBars, BarsAtTheEdges) {
  const PageLattice lattice = lattice_of(0, 0, 5, 5, 8, 6);  // 40 x 30
  struct Case {
    const char* name;
    std::vector<FilledRect> rects;
    std::optional<PageLattice> expected;
  } cases[] = {
      {"black bar over two columns", {filled_rect(-2, 0, 12, 30)}, lattice_of(10, 0, 5, 5, 6, 6)},
      {"light grey bar", {filled_rect(-2, 0, 12, 30, 0.6f)}, lattice},
      {"80% of the height", {filled_rect(-2, 0, 12, 24)}, lattice},
      {"wider than 3.5 pitches", {filled_rect(-2, 0, 18, 30)}, lattice},
      {"half a pitch", {filled_rect(-2, 0, 4.5f, 30)}, lattice},
      {"middle column", {filled_rect(20, 0, 5, 30)}, lattice},
      {"frame",
       {filled_rect(0, 0, 5, 30), filled_rect(35, 0, 5, 30), filled_rect(0, 0, 40, 5), filled_rect(0, 25, 40, 5)},
       PageLattice{5, 5, 35, 25, 5, 5, 6, 4}},
  };
  // In the first case the bar ends at x = -2 + 12 = 10, two columns of 5, so eight columns become
  // six starting at 10.
  for (const Case& c : cases) EXPECT_EQ(trim_edge_bars(lattice, c.rects), c.expected) << c.name;
}

TEST(TrimEdgeBars, GivesUpBelowTwoColumns) {
  // The bar covers two of three columns, and the one left is too few.
  EXPECT_FALSE(trim_edge_bars(lattice_of(0, 0, 5, 5, 3, 6), {filled_rect(0, 0, 10, 30)}));
  EXPECT_FALSE(trim_edge_bars(lattice_of(0, 0, 5, 5, 1, 6), {}));
}

}  // namespace
}  // namespace velmorin::pdf
