/*
 * Judges whether tile rectangles make up a two-dimensional grid and how well two overlapping tiles
 * agree on their inked cells. The cover check runs from cheap to costly: tile count, distinct
 * starts, pairwise overlap, then a cell map of the whole grid. The seam check cuts the shared
 * strip out of both cell sets and counts the differences. Rectangle ends are exclusive, and cell
 * keys hold the row in the high 32 bits and the column in the low 32, so key order is row by row.
 */
#include "engine/pdf/raster/tile_seams.h"

#include <algorithm>
#include <cstdio>

namespace velmorin::pdf {

namespace {

std::uint32_t distinct_starts(std::vector<std::uint32_t> starts) {
  std::sort(starts.begin(), starts.end());
  std::uint32_t count = 0;
  std::uint32_t last = 0;
  for (std::uint32_t s : starts) {
    // Starts are measured from the last counted one, so 0, 5, 100, 107 give 2, while 0, 6, 12 also
    // give 2 because 12 is over 8 past 0.
    if (count == 0 || s > last + 8) {
      ++count;
      last = s;
    }
  }
  return count;
}

// The cells of `set` inside the strip.
std::vector<std::uint64_t> cells_inside(const TileCellSet& set, std::uint32_t c0, std::uint32_t c1, std::uint32_t r0,
                                        std::uint32_t r1) {
  std::vector<std::uint64_t> out;
  // Jumps to the first key at or after the strip's corner; this relies on the set being sorted.
  auto it = std::lower_bound(set.begin(), set.end(), cell_key(c0, r0));
  for (; it != set.end() && (*it >> 32) < r1; ++it) {
    const auto col = static_cast<std::uint32_t>(*it);
    // Between two rows of the strip the scan also passes cells left and right of it, which are
    // dropped here.
    if (col >= c0 && col < c1) out.push_back(*it);
  }
  return out;
}

}  // namespace

std::string to_string(const TileJoinError& error) {
  switch (error.kind) {
    case TileJoinError::Kind::TooFewTiles: return "TooFewTiles";
    case TileJoinError::Kind::NotTwoDimensional: return "NotTwoDimensional";
    case TileJoinError::Kind::Overlap: return "Overlap(" + std::to_string(error.overlap) + ")";
    case TileJoinError::Kind::Gap: {
      char text[48];
      std::snprintf(text, sizeof text, "Gap(%g)", static_cast<double>(error.covered));
      return text;
    }
  }
  return {};
}

std::variant<std::uint32_t, TileJoinError> check_tile_cover(const std::vector<TileRect>& tiles, std::uint32_t cols,
                                                            std::uint32_t rows) {
  if (tiles.size() < 2) return TileJoinError{TileJoinError::Kind::TooFewTiles};
  std::vector<std::uint32_t> col_starts, row_starts;
  for (const TileRect& t : tiles) {
    col_starts.push_back(t.col_start);
    row_starts.push_back(t.row_start);
  }
  if (distinct_starts(col_starts) < 2 || distinct_starts(row_starts) < 2) {
    return TileJoinError{TileJoinError::Kind::NotTwoDimensional};
  }
  std::uint32_t largest = 0;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    for (std::size_t j = i + 1; j < tiles.size(); ++j) {
      const TileRect& a = tiles[i];
      const TileRect& b = tiles[j];
      // Signed 64-bit arithmetic lets tiles that lie apart give a negative size instead of
      // wrapping to a huge one.
      const std::int64_t w = std::int64_t{std::min(a.col_end, b.col_end)} - std::max(a.col_start, b.col_start);
      const std::int64_t h = std::int64_t{std::min(a.row_end, b.row_end)} - std::max(a.row_start, b.row_start);
      if (w <= 0 || h <= 0) continue;
      // The shorter side is the depth of the overlap: a shared strip of 100 x 4 cells counts as 4
      // and passes, 100 x 7 is refused with 7.
      const auto overlap = static_cast<std::uint32_t>(std::min(w, h));
      if (overlap > 6) return TileJoinError{TileJoinError::Kind::Overlap, overlap};
      largest = std::max(largest, overlap);
    }
  }
  // Marking cells, rather than adding up areas, counts cells shared by several tiles once.
  std::vector<std::uint8_t> marked(std::size_t{cols} * rows, 0);
  for (const TileRect& t : tiles) {
    const std::uint32_t c1 = std::min(t.col_end, cols), r1 = std::min(t.row_end, rows);
    for (std::uint32_t r = t.row_start; r < r1; ++r) {
      if (t.col_start < c1) std::fill(&marked[std::size_t{r} * cols + t.col_start], &marked[std::size_t{r} * cols + c1], 1);
    }
  }
  const auto covered = static_cast<std::uint64_t>(std::count(marked.begin(), marked.end(), 1));
  const float share = static_cast<float>(covered) / static_cast<float>(std::uint64_t{cols} * rows);
  // On a 100 x 100 grid up to 200 cells may stay uncovered.
  if (share < 0.98f) return TileJoinError{TileJoinError::Kind::Gap, 0, share};
  return largest;
}

std::optional<SeamCheck> compare_tile_seam(const TileRect& a, const TileRect& b, const TileCellSet& inked_a,
                                           const TileCellSet& inked_b, float density) {
  std::uint32_t c0 = std::max(a.col_start, b.col_start), c1 = std::min(a.col_end, b.col_end);
  std::uint32_t r0 = std::max(a.row_start, b.row_start), r1 = std::min(a.row_end, b.row_end);
  if (c1 <= c0 || r1 <= r0) return std::nullopt;
  // Drops the outermost cells of the strip, but only where at least one remains: 3 columns become
  // 1, while 2 stay 2.
  if (c1 - c0 >= 3) {
    ++c0;
    --c1;
  }
  if (r1 - r0 >= 3) {
    ++r0;
    --r1;
  }
  const auto part_a = cells_inside(inked_a, c0, c1, r0, r1);
  const auto part_b = cells_inside(inked_b, c0, c1, r0, r1);
  std::vector<std::uint64_t> difference;
  // Both parts keep the sorted order of their sets, which this algorithm requires; a cell inked in
  // just one tile adds one mismatch.
  std::set_symmetric_difference(part_a.begin(), part_a.end(), part_b.begin(), part_b.end(),
                                std::back_inserter(difference));
  SeamCheck check;
  check.inner_cols = c1 - c0;
  check.inner_rows = r1 - r0;
  check.mismatches = static_cast<std::uint32_t>(difference.size());
  // Half the ink expected in the strip, but at least 2: density 0.2 over 2 x 100 cells allows 20.
  check.allowed = std::max(2.0f, density * static_cast<float>(check.inner_cols * check.inner_rows) * 0.5f);
  return check;
}

}  // namespace velmorin::pdf
