#pragma once
// A chart area given by four corner points and a column and row count, as a
// user marks it on a page or an image: any four-sided figure (turned, skewed,
// seen in perspective or mirrored). Positions inside it are found by bilinear
// interpolation, in 32-bit floating point.

#include <array>
#include <cstdint>
#include <optional>

namespace velmorin {

// A point in the source's own units (image pixels or page units).
struct GridPoint {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const GridPoint&) const = default;
};

// A cell of a grid: 0-based column and row.
struct GridCell {
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  bool operator==(const GridCell&) const = default;
};

// Four corners in the order top-left, top-right, bottom-right, bottom-left
// (top-left is where column 0 and row 0 meet), with the column and row counts.
struct UserGrid {
  std::array<GridPoint, 4> corners{};
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;

  bool operator==(const UserGrid&) const = default;
};

// The point at the fractional position (u, v) in cell units, (0, 0) being the
// top-left corner and (cols, rows) the bottom-right one. Positions outside the
// grid give the nearest point of its border along each axis; a count of 0
// counts as 1; a NaN position gives a NaN point.
GridPoint grid_point_at(const UserGrid& grid, float u, float v);

// Whether (x, y) lies inside cell (col, row): on the same side of all four of
// the cell's edges, a point on an edge or corner counting as inside. A point
// with a coordinate that is not finite lies in no cell. Indices at or beyond
// the counts test a cell squeezed onto the grid's far edge.
bool cell_contains_point(const UserGrid& grid, std::uint32_t col, std::uint32_t row, float x,
                         float y);

// The first cell, in row-major order, that contains (x, y), or nothing when no
// cell does or when either count is 0. Gives exactly the answer of testing
// every cell in that order, but skips cells that provably cannot contain the
// point, so queries on large grids stay fast.
std::optional<GridCell> find_cell_at_point(const UserGrid& grid, float x, float y);

namespace detail {

// find_cell_at_point by testing every cell in row-major order.
std::optional<GridCell> find_cell_at_point_by_scan(const UserGrid& grid, float x, float y);

}  // namespace detail
}  // namespace velmorin
