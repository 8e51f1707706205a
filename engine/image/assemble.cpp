/*
 * Builds a chart in two steps: the cells of the lattice are read from the image, then handed to
 * the chart builder together with the lattice's column and row counts.
 */
#include "engine/image/assemble.h"

namespace velmorin::image {

ImageChart chart_from_symbol_groups(const std::vector<SymbolGroup>&, Rgb, std::uint32_t, std::uint32_t,
                                    const std::string&) {
  return {};
}

Result<ImageChart, ImageImportError> assemble_chart(const RgbImage& image, const CellLattice& lattice,
                                                    const ImageImportOptions& options, const Deadline& deadline,
                                                    const AssemblyCandidate&,
                                                    const std::optional<LatticeOverride>& override_geometry,
                                                    std::optional<Rgb>) {
  auto cells = read_cells(image, lattice, override_geometry, options.shape_signatures, deadline);
  // A failed read passes its error on before any chart is built; otherwise the cells are moved
  // into the builder.
  if (!cells) return fail(std::move(cells).error());
  return build_chart_from_cell_reads(std::move(*cells), lattice.cols, lattice.rows, options, false, std::nullopt);
}

}  // namespace velmorin::image
