#pragma once
// Thin forms of three stages that grid adoption and the user-grid assembly
// call and whose full readers are still to come: the chart assembly on an
// adopted lattice (cells read and built into a chart, nothing re-read), the
// flat-render reading of a refused frame (the degenerate reading, so nothing
// is rescued) and the mark re-read of a user grid (no marks).

#include <optional>
#include <vector>

#include "engine/image/chart_build.h"
#include "engine/image/grid_frame.h"

namespace velmorin::image {

// What a refused frame looks like as a flat rendering.
struct FlatRenderReading {
  std::uint64_t colours = 0;
  float off_palette = 1.0f;
  float second_share = 0.0f;
};

Result<FlatRenderReading, ImageImportError> read_flat_render(const DecodedImage& frame, std::uint32_t cols,
                                                             std::uint32_t rows, const Deadline& deadline);

// The chart of the cells of an adopted lattice over the image.
Result<ImageChart, ImageImportError> assemble_chart(const DecodedImage& image, const CellLattice& lattice,
                                                    const ImageImportOptions& options, const Deadline& deadline,
                                                    GridCandidateKind kind,
                                                    const std::optional<InkReference>& ink_reference,
                                                    const std::optional<LatticeOverride>& override_geometry,
                                                    std::optional<Rgb> surround);

// A cell of a user grid whose re-read found a mark, with the mark's mean colour.
struct MarkedCell {
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  Rgb colour;
};

Result<std::vector<MarkedCell>, ImageImportError> reread_user_grid_cells(const DecodedImage& image,
                                                                         std::uint32_t cols, std::uint32_t rows,
                                                                         const UserGrid& grid,
                                                                         const Deadline& deadline);

}  // namespace velmorin::image
