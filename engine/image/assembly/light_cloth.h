#pragma once
// Marks printed on a light cloth in a pale thread: cells read as cloth whose
// re-read ink lies above the noise of the other cloth cells are read again
// and added to the chart, in the entry of a matching symbol nearby or in one
// new entry.

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "engine/image/cells/chart_build.h"
#include "engine/image/glyphs/recovered_marks.h"

namespace velmorin::image {

using CellPositionSet = std::set<std::pair<std::uint32_t, std::uint32_t>>;  // (col, row)

// Cells whose colour lies within 24 of the cloth and that no glyph re-read
// rewrote.
CellPositionSet collect_cloth_cells(const CellList& cells, Rgb cloth);

// Ink shares of the unmarked re-read cells in the set, in mark order.
std::vector<float> cloth_ink_shares(const std::vector<CellMark>& marks, const CellPositionSet& cloth_cells);

// The cloth cells, in cell-list order, whose re-read is marked with an ink
// share above the cloth cells' robust noise bound. A mark whose ink lies
// within 24 of one of `thread_inks` (the chart's thread colours) is a part
// stitch or a back stitch of that thread crossing the cloth, and is left out
// unless there are many such marks that nearly all carry one symbol (a white
// thread's symbols printed in a dark thread's ink); so is a mark whose ink lies on the cell's inset frame (a back stitch or a
// knot of any thread reaching in from outside the cell).
// The only error is Timeout.
Result<std::vector<MarkCandidate>, ImageImportError> find_inked_cloth_cells(const RgbImage& image,
                                                                            const CellList& cells,
                                                                            const CellLattice& lattice, Rgb cloth,
                                                                            const Deadline& deadline,
                                                                            const std::vector<Rgb>& thread_inks = {});

// Adds the marks found on a light cloth (entry 0 at least 200 in every
// channel, reading pitch at least 11.88 px) to the chart, in place. The only
// error is Timeout.
Result<void, ImageImportError> recover_light_cloth_marks(const RgbImage& image, const CellList& cells,
                                                         const CellLattice& lattice,
                                                         const std::optional<LatticeOverride>& override_geometry,
                                                         const std::string& brand, ImageChart& chart,
                                                         const Deadline& deadline);

// The diagnostic census of cloth cells behind the two "rule_b" trace lines;
// changes nothing. The only error is Timeout.
Result<void, ImageImportError> trace_background_census(const RgbImage& image, const CellList& cells,
                                                       const CellLattice& lattice,
                                                       const std::optional<LatticeOverride>& override_geometry,
                                                       const ImageChart& first_chart, const Deadline& deadline);

}  // namespace velmorin::image
