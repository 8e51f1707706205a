#pragma once
// A lattice made of detected straight lines: the horizontal lines give the
// row lines and the vertical ones the column lines, each set fitted to an
// evenly spaced lattice.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/image/grid/lines.h"

namespace velmorin::image {

struct LinePairGrid {
  float first_x = 0;  // first and last column line
  float first_y = 0;  // first and last row line
  float last_x = 0;
  float last_y = 0;
  float pitch_x = 0;
  float pitch_y = 0;
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
  bool operator==(const LinePairGrid&) const = default;
};

// y1 of every line flatter than 1.5 px, in list order.
std::vector<float> horizontal_line_positions(std::span<const DetectedLine> lines);
// x1 of every line steeper than 1.5 px across, in list order.
std::vector<float> vertical_line_positions(std::span<const DetectedLine> lines);
// Sorted positions within 5 px of their group's running mean become that mean.
std::vector<float> merge_close_positions(std::span<const float> sorted);

// The lattice of the lines, or none when either direction has fewer than two
// lines or fits fewer than two lattice lines.
std::optional<LinePairGrid> line_pair_grid(std::span<const DetectedLine> lines);

}  // namespace velmorin::image
