#pragma once
// The chart assembly on an adopted grid: read the cells, settle the cloth,
// re-read glyphs, build a first chart, then try in turn a chart from symbol
// groups, marks on an almost empty chart, a refold and light-cloth marks.

#include <optional>

#include "engine/image/cells/chart_build.h"
#include "engine/image/glyphs/symbols.h"
#include "engine/image/grid/grid_frame.h"

namespace velmorin::image {

// What the assembly needs of the adopted candidate: its kind and, for an ink
// lattice, its ink reference.
struct AssemblyCandidate {
  GridCandidateKind kind = GridCandidateKind::Frame;
  std::optional<InkReference> ink_reference;  // set for InkLattice

  static AssemblyCandidate of(const GridCandidate& candidate) {
    return {candidate.kind, candidate.ink_reference};
  }
};

// One palette entry per symbol group (after the cloth entry 0) and one full
// stitch per grouped cell, sorted by row then column.
ImageChart chart_from_symbol_groups(const std::vector<SymbolGroup>& groups, Rgb cloth, std::uint32_t cols,
                                    std::uint32_t rows, const std::string& brand);

// The chart of the picture under the lattice. `surround` is the colour of the
// band around the frame, when known. The only error is Timeout.
Result<ImageChart, ImageImportError> assemble_chart(const RgbImage& image, const CellLattice& lattice,
                                                    const ImageImportOptions& options, const Deadline& deadline,
                                                    const AssemblyCandidate& candidate,
                                                    const std::optional<LatticeOverride>& override_geometry,
                                                    std::optional<Rgb> surround);

// The same on a decoded picture in any layout, the candidate given by its
// kind and ink reference.
Result<ImageChart, ImageImportError> assemble_chart(const DecodedImage& image, const CellLattice& lattice,
                                                    const ImageImportOptions& options, const Deadline& deadline,
                                                    GridCandidateKind kind,
                                                    const std::optional<InkReference>& ink_reference,
                                                    const std::optional<LatticeOverride>& override_geometry,
                                                    std::optional<Rgb> surround);

}  // namespace velmorin::image
