#pragma once
// The chart on a grid the user placed: every cell read through the grid,
// the cloth settled from the paper around it, the chart built, and one
// repair for charts whose marks sit on cloth-coloured cells.

#include <optional>

#include "engine/core/quad_grid.h"
#include "engine/image/cells/chart_build.h"

namespace velmorin::image {

// Who placed the grid that a chart is read on: the user, or the recogniser
// itself (the border it found around a photographed chart). The chart's
// note names it.
enum class GridPlacer { User, Recogniser };

// The cloth colour of a fully worked chart, judged against the paper around
// the grid; none when the grid's corners are not finite numbers or the paper
// has no single colour.
std::optional<Rgb> user_grid_cloth(const RgbImage& image, const CellList& cells, const UserGrid& grid, float pitch);

// The surround band of a user grid of the given pitch, in px.
std::int64_t user_grid_band(float pitch);

// A nearly empty first chart whose re-read finds more marks: the marked
// cells that read as cloth take the marks' colour (or the thread entry
// within 24 of it) and the chart is built again. None when it does not apply.
Result<std::optional<ImageChart>, ImageImportError> recolour_marked_cells(
    const DecodedImage& image, CellList cells, std::uint32_t cols, std::uint32_t rows, float pitch,
    const ImageChart& first, const ImageImportOptions& options, std::optional<Rgb> cloth, const UserGrid& grid,
    GridPlacer placer, const Deadline& deadline);

// The chart on the grid with its binding rows.
Result<ImageChart, ImageImportError> assemble_on_user_grid(const DecodedImage& image, const UserGrid& grid,
                                                           const ImageImportOptions& options, GridPlacer placer,
                                                           const Deadline& deadline);

// assemble_on_user_grid's chart alone, on a grid the user placed.
Result<Chart, ImageImportError> assemble_user_grid_chart(const DecodedImage& image, const UserGrid& grid,
                                                         const ImageImportOptions& options, const Deadline& deadline);

}  // namespace velmorin::image
