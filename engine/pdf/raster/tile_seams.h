#pragma once
// Whether placed image tiles form a two-dimensional tiling of a chart, and
// whether two overlapping tiles agree about the inked cells of their common
// strip. Pure functions of chart cell indices.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmorin::pdf {

// A tile's cells in the chart grid; ends exclusive.
struct TileRect {
  std::uint32_t col_start = 0;
  std::uint32_t col_end = 0;
  std::uint32_t row_start = 0;
  std::uint32_t row_end = 0;
  bool operator==(const TileRect&) const = default;
};

// Why tile rectangles do not form a chart.
struct TileJoinError {
  enum class Kind { TooFewTiles, NotTwoDimensional, Overlap, Gap };
  Kind kind = Kind::TooFewTiles;
  std::uint32_t overlap = 0;  // Overlap: the smaller side of the first intersection over 6 cells
  float covered = 0;          // Gap: the share of the chart covered
  bool operator==(const TileJoinError&) const = default;
};

// "TooFewTiles", "NotTwoDimensional", "Overlap(7)", "Gap(0.75)".
std::string to_string(const TileJoinError& error);

// The inked cells of one tile as (row << 32 | column) keys, ascending.
using TileCellSet = std::vector<std::uint64_t>;

inline std::uint64_t cell_key(std::uint32_t col, std::uint32_t row) { return std::uint64_t{row} << 32 | col; }

// The largest accepted overlap between two tiles (at most 6 cells), or why
// the rectangles are no tiling of a `cols` x `rows` chart: fewer than two,
// starts that do not spread over two tile columns and two tile rows, two
// tiles overlapping more than 6 cells each way, or less than 98% covered.
std::variant<std::uint32_t, TileJoinError> check_tile_cover(const std::vector<TileRect>& tiles, std::uint32_t cols,
                                                            std::uint32_t rows);

// How two tiles compare over their common strip, trimmed by a cell at each
// side where it spans three or more.
struct SeamCheck {
  std::uint32_t inner_cols = 0;
  std::uint32_t inner_rows = 0;
  std::uint32_t mismatches = 0;  // cells inked in one tile and not the other
  float allowed = 0;             // max(2, density * inner cells * 0.5)
};

// Nothing when the rectangles share no cell.
std::optional<SeamCheck> compare_tile_seam(const TileRect& a, const TileRect& b, const TileCellSet& inked_a,
                                           const TileCellSet& inked_b, float density);

}  // namespace velmorin::pdf
