#pragma once
// Cutting a sheet's symbol positions into blocks along empty bands, a few
// levels deep.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmorin::pdf {

struct GapPoint {
  float x = 0;
  float y = 0;
};

// Cut coordinates along one axis, ascending: the middles of runs of at least
// five sparse bins (fewer than 2 coordinates, bins `gap` wide) that have
// coordinates on both sides.
std::vector<float> gap_cuts(const std::vector<float>& coordinates, float gap);

// Appends to `blocks` the pieces of `group` (indices into `points`): cut
// along the axis with more cuts (y on a tie), each piece cut again with one
// level less, depth first, lower pieces first. A group of fewer than 200
// indices, or one at depth 0, is one block; nothing is added once `blocks`
// holds 7 or more.
void split_by_gaps(const std::vector<GapPoint>& points, const std::vector<std::size_t>& group, float gap_x,
                   float gap_y, std::uint32_t depth, std::vector<std::vector<std::size_t>>& blocks);

}  // namespace velmorin::pdf
