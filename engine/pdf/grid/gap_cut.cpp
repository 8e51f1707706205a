#include "engine/pdf/grid/gap_cut.h"

namespace velmorin::pdf {

std::vector<float> gap_cuts(const std::vector<float>&, float) { return {}; }

void split_by_gaps(const std::vector<GapPoint>&, const std::vector<std::size_t>& group, float, float,
                   std::uint32_t, std::vector<std::vector<std::size_t>>& blocks) {
  if (blocks.size() < 7) blocks.push_back(group);
}

}  // namespace velmorin::pdf
