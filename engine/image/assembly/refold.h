#pragma once
// Refolding a first chart's small thread entries that come only from mixed
// cells: each such cell's centre is sampled again with a smoothed mode and,
// when every cell of the entry lands near a much larger entry, the cells take
// that entry's colour.

#include <optional>

#include "engine/image/cells/chart_build.h"

namespace velmorin::image {

// The cell list with the folded cells recoloured, or none when no entry
// could be folded whole. `radius` is the colour tolerance (24 in the
// assembly). The input list is not changed. The only error is Timeout.
Result<std::optional<CellList>, ImageImportError> refold_cells(const RgbImage& image, const CellList& cells,
                                                               const CellLattice& lattice,
                                                               const std::optional<LatticeOverride>& override_geometry,
                                                               const ImageChart& first_chart, float radius,
                                                               const Deadline& deadline);

}  // namespace velmorin::image
