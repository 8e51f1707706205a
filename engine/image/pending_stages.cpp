#include "engine/image/pending_stages.h"

#include "engine/image/cloth.h"
#include "engine/image/pixels.h"

namespace velmorin::image {

Result<FlatRenderReading, ImageImportError> read_flat_render(const DecodedImage&, std::uint32_t, std::uint32_t,
                                                             const Deadline& deadline) {
  if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
  return FlatRenderReading{};
}

Result<ImageChart, ImageImportError> assemble_chart(const DecodedImage& image, const CellLattice& lattice,
                                                    const ImageImportOptions& options, const Deadline& deadline,
                                                    GridCandidateKind kind,
                                                    const std::optional<InkReference>& ink_reference,
                                                    const std::optional<LatticeOverride>& override_geometry,
                                                    std::optional<Rgb> surround) {
  if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
  const RgbImage rgb = to_rgb8(image);
  auto cells = kind == GridCandidateKind::InkLattice && ink_reference
                   ? measure_cells(rgb, lattice, *ink_reference, deadline)
                   : read_cells(rgb, lattice, override_geometry, options.shape_signatures, deadline);
  if (!cells) return fail(std::move(cells).error());
  std::optional<Rgb> cloth;
  if (surround) cloth = detect_fully_worked(*cells, *surround);
  return build_chart_from_cell_reads(std::move(*cells), lattice.cols, lattice.rows, options, false, cloth);
}

Result<std::vector<MarkedCell>, ImageImportError> reread_user_grid_cells(const DecodedImage&, std::uint32_t,
                                                                         std::uint32_t, const UserGrid&,
                                                                         const Deadline& deadline) {
  if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
  return std::vector<MarkedCell>{};
}

}  // namespace velmorin::image
