/*
 * Builds a chart lattice from detected lines. Nearly level lines give row positions and nearly
 * upright ones column positions; each set is sorted, close positions are merged, and the rest is
 * fitted to even spacing. Both directions must succeed or there is no grid.
 */
#include "engine/image/grid/line_pair_grid.h"

#include <algorithm>
#include <cmath>

#include "engine/image/grid/rule_lattice.h"

namespace velmorin::image {

std::vector<float> horizontal_line_positions(std::span<const DetectedLine> lines) {
  std::vector<float> out;
  for (const DetectedLine& line : lines) {
    if (std::fabs(line.y1 - line.y2) < 1.5f) out.push_back(line.y1);
  }
  return out;
}

std::vector<float> vertical_line_positions(std::span<const DetectedLine> lines) {
  std::vector<float> out;
  for (const DetectedLine& line : lines) {
    if (std::fabs(line.x1 - line.x2) < 1.5f) out.push_back(line.x1);
  }
  return out;
}

// Needs ascending input, because a position is compared only with the group being built. The mean
// moves as positions join: 10 and 14 average 12, so 18 is 6 away and starts a new group, giving 12
// and 18.
std::vector<float> merge_close_positions(std::span<const float> sorted) {
  std::vector<float> out;
  float sum = 0;
  std::uint32_t count = 0;
  for (const float position : sorted) {
    if (count > 0) {
      const float mean = sum / static_cast<float>(count);
      if (std::fabs(position - mean) <= 5.0f) {
        sum += position;
        ++count;
        continue;
      }
      out.push_back(mean);
    }
    sum = position;
    count = 1;
  }
  if (count > 0) out.push_back(sum / static_cast<float>(count));
  return out;
}

std::optional<LinePairGrid> line_pair_grid(std::span<const DetectedLine> lines) {
  std::vector<float> rows = horizontal_line_positions(lines);
  std::vector<float> cols = vertical_line_positions(lines);
  if (rows.size() < 2 || cols.size() < 2) return std::nullopt;
  std::stable_sort(rows.begin(), rows.end());
  std::stable_sort(cols.begin(), cols.end());
  const std::vector<float> row_lattice = fit_rule_lattice(merge_close_positions(rows), {});
  const std::vector<float> col_lattice = fit_rule_lattice(merge_close_positions(cols), {});
  if (row_lattice.size() < 2 || col_lattice.size() < 2) return std::nullopt;
  LinePairGrid g;
  g.first_x = col_lattice.front();
  g.last_x = col_lattice.back();
  g.first_y = row_lattice.front();
  g.last_y = row_lattice.back();
  // Counts are gaps between lines, so five lines make four columns. The size check above keeps
  // both divisors at one or more.
  g.cols = static_cast<std::uint32_t>(col_lattice.size() - 1);
  g.rows = static_cast<std::uint32_t>(row_lattice.size() - 1);
  g.pitch_x = (g.last_x - g.first_x) / static_cast<float>(g.cols);
  g.pitch_y = (g.last_y - g.first_y) / static_cast<float>(g.rows);
  return g;
}

}  // namespace velmorin::image
