#include "engine/pdf/grid/edge_bars.h"

#include <algorithm>

namespace velmorin::pdf {

namespace {

float overlap(float a, float b, float c, float d) { return std::max(std::min(b, d) - std::max(a, c), 0.0f); }

bool is_dark(const FilledRect& rect) { return 0.299f * rect.r + 0.587f * rect.g + 0.114f * rect.b <= 0.35f; }

// Cells counted from one edge (then from the other, never past the first
// count) that the span lo..hi covers by at least 0.6 of a pitch.
struct EdgeCounts {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
};
EdgeCounts covered_edge_cells(float origin, float pitch, std::uint32_t cells, float end, float lo, float hi) {
  EdgeCounts counts;
  while (counts.low < cells) {
    const float a = origin + static_cast<float>(counts.low) * pitch;
    if (!(overlap(a, a + pitch, lo, hi) >= 0.6f * pitch)) break;
    ++counts.low;
  }
  while (counts.low + counts.high < cells) {
    const float b = end - static_cast<float>(counts.high) * pitch;
    if (!(overlap(b - pitch, b, lo, hi) >= 0.6f * pitch)) break;
    ++counts.high;
  }
  return counts;
}

}  // namespace

std::optional<PageLattice> trim_edge_bars(const PageLattice& input, const std::vector<FilledRect>& rects) {
  PageLattice lattice = input;
  for (bool changed = true; changed;) {
    changed = false;
    if (lattice.cols < 2 || lattice.rows < 2) return std::nullopt;
    for (const FilledRect& rect : rects) {
      if (!is_dark(rect)) continue;
      const float rx0 = rect.x, rx1 = rect.x + rect.width, ry0 = rect.y, ry1 = rect.y + rect.height;
      if (overlap(ry0, ry1, lattice.y0, lattice.y1) >= 0.85f * (lattice.y1 - lattice.y0) &&
          rect.width <= 3.5f * lattice.pitch_x) {
        const EdgeCounts c = covered_edge_cells(lattice.x0, lattice.pitch_x, lattice.cols, lattice.x1, rx0, rx1);
        if (c.low + c.high > 0) {
          lattice.x0 += static_cast<float>(c.low) * lattice.pitch_x;
          lattice.x1 -= static_cast<float>(c.high) * lattice.pitch_x;
          lattice.cols -= std::min(lattice.cols, c.low + c.high);
          changed = true;
        }
      }
      if (overlap(rx0, rx1, lattice.x0, lattice.x1) >= 0.85f * (lattice.x1 - lattice.x0) &&
          rect.height <= 3.5f * lattice.pitch_y) {
        const EdgeCounts c = covered_edge_cells(lattice.y0, lattice.pitch_y, lattice.rows, lattice.y1, ry0, ry1);
        if (c.low + c.high > 0) {
          lattice.y0 += static_cast<float>(c.low) * lattice.pitch_y;
          lattice.y1 -= static_cast<float>(c.high) * lattice.pitch_y;
          lattice.rows -= std::min(lattice.rows, c.low + c.high);
          changed = true;
        }
      }
      if (lattice.cols < 2 || lattice.rows < 2) return std::nullopt;
    }
  }
  return lattice;
}

}  // namespace velmorin::pdf
