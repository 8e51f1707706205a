#pragma once
// Cheap measures of how chart-like an image looks under a lattice: distinct
// cell colours times flat cells (the chart likelihood score, also for a user
// grid), and the share of cells that carry any ink.

#include <cstdint>

#include "engine/core/quad_grid.h"
#include "engine/image/base/deadline.h"

namespace velmorin::image {

// diversity × uniformity in 0..1 for a uniform cols × rows lattice over the
// image; 0 for fewer than 4 cells a side or an image under 40 px a side.
Result<float, ImageImportError> chart_likelihood_score(const DecodedImage& image, std::uint32_t cols,
                                                       std::uint32_t rows, const Deadline& deadline);

// The same score for the user's grid (points outside the image skipped).
float user_grid_likelihood_score(const DecodedImage& image, const UserGrid& grid);

// The share of the lattice's cells whose central half holds any ink pixel.
Result<float, ImageImportError> inked_cell_share(const DecodedImage& image, std::uint32_t cols, std::uint32_t rows,
                                                 const Deadline& deadline);

}  // namespace velmorin::image
