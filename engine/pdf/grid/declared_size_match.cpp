#include "engine/pdf/grid/declared_size_match.h"

namespace velmorin::pdf {

void apply_dimension_hints(std::vector<PageScan>&, std::uint32_t, std::uint32_t) {}

void match_declared_sizes(std::vector<PageScan>&, const std::vector<DeclaredSize>&) {}

void unify_occupied_extents(std::vector<OccupiedRange>&) {}

}  // namespace velmorin::pdf
