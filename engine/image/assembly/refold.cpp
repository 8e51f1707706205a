#include "engine/image/assembly/refold.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "engine/image/base/numeric.h"
#include "engine/image/cells/cells.h"
#include "engine/image/cells/cloth.h"

namespace velmorin::image {

namespace {

using Position = std::pair<std::uint32_t, std::uint32_t>;  // (col, row)

// The colour of a palette entry's text; leading "#" characters are allowed.
std::optional<Rgb> palette_colour(const Chart& chart, std::uint32_t palindex) {
  const PaletteItem* item = find_palette_item(chart.palette, palindex);
  if (item == nullptr) return std::nullopt;
  std::string_view text = item->color;
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  return parse_colour_text(text);
}

// A pixel box, ends exclusive.
struct SampleBox {
  std::uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

// The modal 5-bit key of the box less the `hole` box, smoothed over each
// key's 27 neighbours (ties: the larger own count, then the smaller key);
// black when no pixel is left.
Rgb smoothed_mode(const RgbImage& image, const SampleBox& box, const SampleBox& hole = {}) {
  std::map<ColourKey, std::uint64_t> counts;
  for (std::uint32_t y = box.y0; y < box.y1; ++y) {
    const bool hole_row = y >= hole.y0 && y < hole.y1;
    for (std::uint32_t x = box.x0; x < box.x1; ++x) {
      if (hole_row && x >= hole.x0 && x < hole.x1) continue;
      const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 3];
      ++counts[colour_key(p[0], p[1], p[2])];
    }
  }
  if (counts.empty()) return Rgb{0, 0, 0};
  ColourKey best_key = 0;
  std::uint64_t best_near = 0, best_own = 0;
  bool have = false;
  for (const auto& [key, own] : counts) {
    const int r = (key >> 10) & 31, g = (key >> 5) & 31, b = key & 31;
    std::uint64_t near = 0;
    for (int dr = -1; dr <= 1; ++dr)
      for (int dg = -1; dg <= 1; ++dg)
        for (int db = -1; db <= 1; ++db) {
          const int nr = r + dr, ng = g + dg, nb = b + db;
          if (nr < 0 || ng < 0 || nb < 0 || nr > 31 || ng > 31 || nb > 31) continue;
          const auto it = counts.find(static_cast<ColourKey>(nr << 10 | ng << 5 | nb));
          if (it != counts.end()) near += it->second;
        }
    // Keys come in ascending order, so only a strictly better key replaces.
    if (!have || near > best_near || (near == best_near && own > best_own)) {
      have = true;
      best_key = key;
      best_near = near;
      best_own = own;
    }
  }
  return decode_colour_key(best_key);
}

// Black, white or grey: the colour of a chart's symbols and rules.
bool is_neutral(Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) <= 24; }

// Of the candidate fills other than black, white and grey, the one whose
// colour gathers the largest share of the cell's ring (the first of equal
// shares), when that share is at least a fifth and the pixels near `own`
// make up less than half the ring.
std::optional<Rgb> fill_gathered_round(const RgbImage& image, const CellProbeBoxes& boxes,
                                       const std::vector<Rgb>& candidates, Rgb own) {
  std::optional<Rgb> best;
  float best_share = 0;
  for (const Rgb& candidate : candidates) {
    if (is_neutral(candidate)) continue;  // the rules' colours tell no thread
    const auto gathered = ring_colour_near(image, boxes.outer, boxes.inner, candidate);
    if (gathered && gathered->share > best_share) {
      best = candidate;
      best_share = gathered->share;
    }
  }
  const auto own_share = ring_colour_near(image, boxes.outer, boxes.inner, own);
  if (!best || !(best_share >= 0.2f)) return std::nullopt;
  if (own_share && !(own_share->share < 0.5f)) return std::nullopt;
  return best;
}

}  // namespace

Result<std::optional<CellList>, ImageImportError> refold_cells(const RgbImage& image, const CellList& cells,
                                                               const CellLattice& lattice,
                                                               const std::optional<LatticeOverride>& override_geometry,
                                                               const ImageChart& first_chart, float radius,
                                                               const Deadline& deadline) {
  std::map<std::uint32_t, std::vector<Position>> groups;
  for (const FullStitch& s : first_chart.chart.fullstitches.stitch) groups[s.palindex].push_back({s.x, s.y});
  std::map<Position, std::size_t> cell_index;
  for (std::size_t i = 0; i < cells.size(); ++i) cell_index.emplace(Position{cells[i].col, cells[i].row}, i);

  float ox = lattice.x0, oy = lattice.y0, px = lattice.pitch_x, py = lattice.pitch_y;
  if (override_geometry) {
    ox += override_geometry->offset_x;
    oy += override_geometry->offset_y;
    px = override_geometry->pitch_x;
    py = override_geometry->pitch_y;
  }

  const CellGeometry geometry = CellGeometry::of(lattice, override_geometry);
  std::vector<std::pair<std::size_t, Rgb>> folded;
  for (const auto& [palindex, stitches] : groups) {
    const std::uint64_t n = stitches.size();
    std::vector<Rgb> candidates;
    if (n <= UINT64_MAX / 20) {
      for (const auto& [other, other_stitches] : groups) {
        if (other == palindex || other_stitches.size() < 20 * n) continue;
        if (const auto colour = palette_colour(first_chart.chart, other)) candidates.push_back(*colour);
      }
    }
    if (candidates.empty()) continue;

    std::vector<std::size_t> members;
    members.reserve(stitches.size());
    for (const Position& at : stitches) {
      const auto it = cell_index.find(at);
      if (it == cell_index.end()) break;
      const CellRead& cell = cells[it->second];
      // A mixed read; or a black, white or grey one, which may be the
      // symbol of a cell whose fill shows only round it (checked below).
      const bool mixed = cell.off_mode_share && *cell.off_mode_share > 0.75f;
      if (!mixed && !is_neutral(cell.colour)) break;
      members.push_back(it->second);
    }
    if (members.size() != stitches.size()) continue;

    std::vector<std::pair<std::size_t, Rgb>> records;
    for (std::size_t member : members) {
      // Each sample reads a box of the picture.
      if (auto late = deadline.check(); !late) return fail(std::move(late).error());
      const CellRead& cell = cells[member];
      const float cx = ox + (static_cast<float>(cell.col) + 0.5f) * px - 0.25f * px;
      const float cy = oy + (static_cast<float>(cell.row) + 0.5f) * py - 0.25f * py;
      const std::uint32_t x0 = std::min(saturate_u32(cx), image.width);
      const std::uint32_t x1 = std::min(saturate_u32(cx + 0.5f * px), image.width);
      const std::uint32_t y0 = std::min(saturate_u32(cy), image.height);
      const std::uint32_t y1 = std::min(saturate_u32(cy + 0.5f * py), image.height);
      const auto nearest = [&](Rgb sample) {
        std::optional<Rgb> chosen;
        float chosen_distance = 0;
        for (const Rgb& candidate : candidates) {
          const float d = rgb_distance(sample, candidate);
          if (d <= radius && (!chosen || d < chosen_distance)) {
            chosen = candidate;
            chosen_distance = d;
          }
        }
        return chosen;
      };
      const Rgb middle = smoothed_mode(image, SampleBox{x0, x1, y0, y1});
      // A cell read plainly (not mixed) folds only by the fill round its
      // symbol.
      const bool mixed = cell.off_mode_share && *cell.off_mode_share > 0.75f;
      std::optional<Rgb> chosen = mixed ? nearest(middle) : std::nullopt;
      if (!chosen && is_neutral(middle)) {
        // A black or white symbol as large as the cell's middle (web
        // pattern makers draw them so) hides the fill there: a coloured fill
        // around it, in the ring between the cell's outer box and its
        // middle, tells the thread.
        const CellProbeBoxes boxes = cell_probe_boxes(geometry, cell.col, cell.row);
        const auto edge = [](float v, std::uint32_t size) { return std::min(saturate_u32(std::max(0.0f, v)), size); };
        const SampleBox outer{edge(boxes.outer.x, image.width), edge(boxes.outer.x + boxes.outer.w, image.width),
                             edge(boxes.outer.y, image.height), edge(boxes.outer.y + boxes.outer.h, image.height)};
        const SampleBox inner{edge(boxes.inner.x, image.width), edge(boxes.inner.x + boxes.inner.w, image.width),
                             edge(boxes.inner.y, image.height), edge(boxes.inner.y + boxes.inner.h, image.height)};
        const Rgb ring = smoothed_mode(image, outer, inner);
        if (!is_neutral(ring)) chosen = nearest(ring);
        // The ring's commonest colour may be neither fill nor symbol but
        // their blends with the rules (a lattice a pixel off at a small
        // pitch): the candidate fill gathering the most of the ring, at least
        // a fifth of it, is the fill then, unless the cell's own colour
        // holds half the ring as a fill of its own would.
        if (!chosen) chosen = fill_gathered_round(image, boxes, candidates, cell.colour);
      }
      if (!chosen) break;
      records.push_back({member, *chosen});
    }
    if (records.size() == members.size()) folded.insert(folded.end(), records.begin(), records.end());
  }
  if (folded.empty()) return std::optional<CellList>{};
  CellList result = cells;
  for (const auto& [member, colour] : folded) result[member].colour = colour;
  return std::optional<CellList>{std::move(result)};
}

}  // namespace velmorin::image
