/*
 * Tolerant comparisons of pitches, coordinates and line ends, plus the sort that puts a list in
 * the order merge_sorted expects.
 */
#include "engine/pdf/grid/grid_numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/core/text.h"

namespace velmorin::pdf {

bool pitches_agree(float a, float b) {
  const float m = std::isnan(a) ? std::fabs(b) : (std::isnan(b) ? std::fabs(a) : std::max(std::fabs(a), std::fabs(b)));
  if (m == 0) return true;
  return std::fabs(a - b) / m <= 0.08f;  // a non-number quotient fails
}

void sort_total_order(std::vector<float>& values) {
  // Plain < is no strict weak ordering once a non-number is present, and std::sort requires one.
  std::sort(values.begin(), values.end(), [](float a, float b) { return total_order_less(a, b); });
}

std::vector<float> merge_sorted(const std::vector<float>& sorted, float tolerance) {
  std::vector<float> kept;
  // Distance counts from the last value kept, not the neighbour: with tolerance 1, the list 0,
  // 0.6, 1.2, 1.8 leaves 0 and 1.2.
  for (float value : sorted) {
    if (kept.empty() || std::fabs(value - kept.back()) > tolerance) kept.push_back(value);
  }
  return kept;
}

bool is_horizontal(const LineSegment& segment) { return std::fabs(segment.y0 - segment.y1) < 0.01f; }
bool is_vertical(const LineSegment& segment) { return std::fabs(segment.x0 - segment.x1) < 0.01f; }

}  // namespace velmorin::pdf
