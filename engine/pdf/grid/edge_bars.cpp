/*
 * Shrinks a page lattice from its sides where a long, thin, dark rectangle lies over the outermost
 * cells. Upright bars take columns and lying bars take rows, each measured against the lattice as
 * trimmed so far. Passes over the rectangles repeat until one changes nothing, since a trim can
 * bring another bar to the edge.
 */
#include "engine/pdf/grid/edge_bars.h"

#include <algorithm>

namespace velmorin::pdf {

namespace {

float overlap(float a, float b, float c, float d) { return std::max(std::min(b, d) - std::max(a, c), 0.0f); }

// Weighs the channels by perceived brightness, limit included: pure red (0.299) and pure blue
// (0.114) are dark, pure green (0.587) is not.
bool is_dark(const FilledRect& rect) { return 0.299f * rect.r + 0.587f * rect.g + 0.114f * rect.b <= 0.35f; }

// Cells counted from one edge (then from the other, never past the first
// count) that the span lo..hi covers by at least 0.6 of a pitch.
struct EdgeCounts {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
};
EdgeCounts covered_edge_cells(float origin, float pitch, std::uint32_t cells, float end, float lo, float hi) {
  EdgeCounts counts;
  // With origin 0, pitch 10 and a span of -2..17, the first cell is covered by 10 and the second
  // by 7, both at least 6, the third by 0: low ends at 2.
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

// Moves one axis of the lattice inwards past the edge cells that lo..hi
// covers; whether anything moved.
bool trim_axis(float& low_edge, float& high_edge, float pitch, std::uint32_t& cells, float lo, float hi) {
  const EdgeCounts c = covered_edge_cells(low_edge, pitch, cells, high_edge, lo, hi);
  if (c.low + c.high == 0) return false;
  low_edge += static_cast<float>(c.low) * pitch;
  high_edge -= static_cast<float>(c.high) * pitch;
  cells -= std::min(cells, c.low + c.high);
  return true;
}

}  // namespace

std::optional<PageLattice> trim_edge_bars(const PageLattice& input, const std::vector<FilledRect>& rects) {
  PageLattice lattice = input;
  // Terminates because a pass counts as changed only when at least one column or row was removed.
  for (bool changed = true; changed;) {
    changed = false;
    if (lattice.cols < 2 || lattice.rows < 2) return std::nullopt;
    for (const FilledRect& rect : rects) {
      if (!is_dark(rect)) continue;
      const float rx0 = rect.x, rx1 = rect.x + rect.width, ry0 = rect.y, ry1 = rect.y + rect.height;
      if (overlap(ry0, ry1, lattice.y0, lattice.y1) >= 0.85f * (lattice.y1 - lattice.y0) &&
          rect.width <= 3.5f * lattice.pitch_x) {
        // The call stands before || so that it runs even when changed is already true.
        changed = trim_axis(lattice.x0, lattice.x1, lattice.pitch_x, lattice.cols, rx0, rx1) || changed;
      }
      if (overlap(rx0, rx1, lattice.x0, lattice.x1) >= 0.85f * (lattice.x1 - lattice.x0) &&
          rect.height <= 3.5f * lattice.pitch_y) {
        changed = trim_axis(lattice.y0, lattice.y1, lattice.pitch_y, lattice.rows, ry0, ry1) || changed;
      }
      if (lattice.cols < 2 || lattice.rows < 2) return std::nullopt;
    }
  }
  return lattice;
}

}  // namespace velmorin::pdf
