/*
 * Settles which colour counts as bare cloth by letting the cells vote. Colours are tallied by
 * packed value and one tie-broken winner is taken. One path compares the modal cell colour with
 * the colour around the frame. The other goes back to the pixels through probe boxes laid out from
 * a CellGeometry, lets cells that look blank vote with their ring colour, and leaves the modal
 * colour when enough of them agree. Both measure closeness against kClothTolerance.
 */
#include "engine/image/cells/cloth.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "engine/image/base/numeric.h"
#include "engine/image/base/trace.h"

namespace velmorin::image {
namespace {

constexpr float kGlyphOverFillShare = 1.0f / 3.0f;

unsigned channel_sum(Rgb c) { return unsigned{c.r} + c.g + c.b; }

// Larger count, then larger R + G + B, then larger (R, G, B): a total order,
// so the tally's iteration order never shows in the result.
bool beats(std::uint64_t count, Rgb colour, std::uint64_t best_count, Rgb best) {
  if (count != best_count) return count > best_count;
  // With equal counts, (100, 100, 100) beats (200, 50, 40), because 300 exceeds 290.
  if (channel_sum(colour) != channel_sum(best)) return channel_sum(colour) > channel_sum(best);
  return std::tie(colour.r, colour.g, colour.b) > std::tie(best.r, best.g, best.b);
}

Rgb top_of(const std::unordered_map<std::uint32_t, std::uint64_t>& tally, std::uint64_t* top_count) {
  Rgb best{255, 255, 255};
  std::uint64_t best_count = 0;
  for (const auto& [packed, count] : tally) {
    const Rgb colour = Rgb::from_packed(packed);
    // Tallied counts start at 1, so a best_count of 0 means nothing is taken yet and the white
    // start value never competes; an empty tally returns it with count 0.
    if (best_count == 0 || beats(count, colour, best_count, best)) {
      best = colour;
      best_count = count;
    }
  }
  if (top_count != nullptr) *top_count = best_count;
  return best;
}

}  // namespace

Rgb modal_cell_colour(const CellList& cells) {
  std::unordered_map<std::uint32_t, std::uint64_t> tally;
  for (const CellRead& cell : cells) {
    if (cell.inside) ++tally[cell.colour.packed()];
  }
  return top_of(tally, nullptr);
}

std::optional<Rgb> detect_fully_worked(const CellList& cells, Rgb surround) {
  // An empty list would otherwise pass the none_of test below and could report the surround with
  // no cell behind it.
  if (cells.empty()) return std::nullopt;
  const Rgb mode = modal_cell_colour(cells);
  bool fully_worked = false;
  if (rgb_distance(mode, surround) > kClothTolerance) {
    // A cell whose central half is more than a third other colours is a
    // glyph that outweighs its fill (a white symbol on a dark thread), not
    // a cell of bare cloth.
    fully_worked = std::none_of(cells.begin(), cells.end(), [&](const CellRead& cell) {
      // A missing off_mode_share counts as 0, so such a cell near the surround still rules out a
      // fully worked chart.
      return cell.inside && rgb_distance(cell.colour, surround) <= kClothTolerance &&
             !(cell.off_mode_share.value_or(0.0f) > kGlyphOverFillShare);
    });
  }
  if (debug_switch_on(kDebugRaster)) {
    write_trace("[cloth] surround=#" + colour_text(surround) + " mode=#" + colour_text(mode) +
                " fully_worked=" + (fully_worked ? "true" : "false"));
  }
  if (!fully_worked) return std::nullopt;
  return surround;
}

CellGeometry CellGeometry::of(const CellLattice& lattice, const std::optional<LatticeOverride>& override_geometry) {
  if (!override_geometry) return {lattice.x0, lattice.y0, lattice.pitch_x, lattice.pitch_y};
  // The override's offsets shift the lattice origin, while its pitches replace the lattice's own.
  return {lattice.x0 + override_geometry->offset_x, lattice.y0 + override_geometry->offset_y,
          override_geometry->pitch_x, override_geometry->pitch_y};
}

CellProbeBoxes cell_probe_boxes(const CellGeometry& g, std::uint32_t col, std::uint32_t row) {
  // The floor of 1 px takes over below a pitch of 10. At pitch 20 the inset is 2, so the outer box
  // spans 2 to 18 and the inner 5 to 15.
  const float ix = std::max(1.0f, 0.1f * g.pitch_x);
  const float iy = std::max(1.0f, 0.1f * g.pitch_y);
  const float x = static_cast<float>(col) * g.pitch_x + g.origin_x;
  const float y = static_cast<float>(row) * g.pitch_y + g.origin_y;
  return {{x + ix, y + iy, g.pitch_x - 2 * ix, g.pitch_y - 2 * iy},
          {x + 0.25f * g.pitch_x, y + 0.25f * g.pitch_y, 0.5f * g.pitch_x, 0.5f * g.pitch_y}};
}

Result<ClothCensus, ImageImportError> blank_cell_census(const RgbImage& image, const CellList& cells,
                                                        const CellGeometry& geometry, const Deadline& deadline,
                                                        CellRings* rings) {
  const Rgb mode = modal_cell_colour(cells);
  if (rings != nullptr) {
    rings->clear();
    rings->reserve(cells.size());
  }
  std::unordered_map<std::uint32_t, std::uint64_t> tally;
  std::optional<std::uint32_t> last_row;
  for (const CellRead& cell : cells) {
    if (!last_row || *last_row != cell.row) {
      if (auto late = deadline.check(); !late) return fail(std::move(late).error());
      last_row = cell.row;
    }
    const CellProbeBoxes boxes = cell_probe_boxes(geometry, cell.col, cell.row);
    auto ring = read_cell_ring_and_far(image, boxes.outer, boxes.inner, deadline);
    if (!ring) return fail(std::move(ring).error());
    if (rings != nullptr) {
      // Pushed before the skip below, so that rings stays index for index with cells even where a
      // ring is empty.
      rings->push_back(ring->has_value() ? std::optional<CellRingRead>((*ring)->ring) : std::nullopt);
    }
    if (!ring->has_value()) continue;
    const Rgb ring_colour = (*ring)->ring.ring_colour;
    const std::optional<ColourShare>& far = (*ring)->far;
    // A cell votes as blank when under 2 % of its box is far from the ring colour, or no far share
    // was found.
    if (!far || far->share < 0.02f) ++tally[ring_colour.packed()];
  }
  std::uint64_t total = 0;
  for (const auto& entry : tally) total += entry.second;
  // For 100 cells 5 % is 5, so the floor of 8 applies; 1000 cells need about 50 agreeing votes.
  const std::uint64_t threshold =
      std::max<std::uint64_t>(8, saturate_u64(static_cast<double>(0.05f * static_cast<float>(cells.size()))));
  std::uint64_t top_count = 0;
  const Rgb top = top_of(tally, &top_count);

  ClothCensus census{mode, false, false};
  if (total >= threshold && top_count >= threshold && rgb_distance(top, mode) > kClothTolerance) {
    census.cloth = top;
    census.cloth_moved = true;
  }
  // Tested after the cloth may have moved, so the answer refers to the final colour; cells outside
  // the picture pass.
  census.all_within_cloth = std::all_of(cells.begin(), cells.end(), [&](const CellRead& cell) {
    return !cell.inside || rgb_distance(cell.colour, census.cloth) <= kClothTolerance;
  });
  return census;
}

}  // namespace velmorin::image
