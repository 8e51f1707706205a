/*
 * Answers the light-cloth queries with empty results and success: no cloth cells, no ink shares
 * and no mark candidates. The picture, lattice and deadline are not looked at, so no call here can
 * end in TimeBudget.
 */
#include "engine/image/light_cloth.h"

namespace velmorin::image {

CellPositionSet collect_cloth_cells(const CellList&, Rgb) { return {}; }

// The list is empty however many marks come in, so it must not be indexed by mark.
std::vector<float> cloth_ink_shares(const std::vector<CellMark>&, const CellPositionSet&) { return {}; }

Result<std::vector<MarkCandidate>, ImageImportError> find_inked_cloth_cells(const RgbImage&, const CellList&,
                                                                            const CellLattice&, Rgb,
                                                                            const Deadline&) {
  return std::vector<MarkCandidate>{};
}

// Success leaves the chart exactly as it was passed in.
Result<void, ImageImportError> recover_light_cloth_marks(const RgbImage&, const CellList&, const CellLattice&,
                                                         const std::optional<LatticeOverride>&, const std::string&,
                                                         ImageChart&, const Deadline&) {
  return {};
}

Result<void, ImageImportError> trace_background_census(const RgbImage&, const CellList&, const CellLattice&,
                                                       const std::optional<LatticeOverride>&, const ImageChart&,
                                                       const Deadline&) {
  return {};
}

}  // namespace velmorin::image
