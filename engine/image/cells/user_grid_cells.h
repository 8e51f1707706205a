#pragma once
// Cell reads on a grid the user placed by four corners: each cell is the
// quadrilateral between interpolated grid points, sampled at fixed fractions
// of the cell.

#include "engine/core/quad_grid.h"
#include "engine/image/cells/cells.h"

namespace velmorin::image {

// Per cell, the modal colour key of 25 point samples at the fractions 0.25 to
// 0.75 (the larger key on equal counts; samples off the picture skipped, so a
// cell wholly off it reads (248, 248, 248)). Row-major; the only error is
// Timeout, checked before each row of cells.
Result<CellList, ImageImportError> read_cells_on_user_grid(const RgbImage& image, const UserGrid& grid,
                                                           const Deadline& deadline);

// Per cell, the component-wise Lab median of 144 bilinear samples at the
// fractions 6/24 to 17/24 (samples off the picture read black).
Result<CellList, ImageImportError> read_cells_on_user_grid_lab(const RgbImage& image, const UserGrid& grid,
                                                               const Deadline& deadline);

}  // namespace velmorin::image
