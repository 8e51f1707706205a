/*
 * Declines to refold whatever the input, giving no replacement cell list.
 */
#include "engine/image/refold.h"

namespace velmorin::image {

std::optional<CellList> refold_cells(const RgbImage&, const CellList&, const CellLattice&,
                                     const std::optional<LatticeOverride>&, const ImageChart&, float) {
  return std::nullopt;
}

}  // namespace velmorin::image
