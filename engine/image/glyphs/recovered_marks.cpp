/*
 * Judges marks by how much they resemble each other: each cell box is reduced to an 8 by 8 grid of
 * ink shares, and grids are compared by their summed difference. Filtering groups candidates that
 * lie close together on the lattice and keeps or drops each group as a whole, while the alike
 * share is one figure over all candidates. Both rest on the same matching routine, which builds
 * the ink mask and one reference grid per candidate before comparing. Separately, a resumable scan
 * hands out the grids of labelled cells around a base cell, one per call, with its position held
 * by the caller.
 */
#include "engine/image/glyphs/recovered_marks.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <map>

namespace velmorin::image {

InkMask image_ink_mask(const RgbImage& image) {
  InkMask mask;
  mask.width = image.width;
  mask.height = image.height;
  mask.bits.resize(std::size_t{image.width} * image.height);
  // The image must hold three bytes per pixel. Storing exactly 0 or 1 lets box_ink_grid count ink
  // by adding bytes.
  for (std::size_t i = 0; i < mask.bits.size(); ++i)
    mask.bits[i] = is_ink_pixel(image.pixels[3 * i], image.pixels[3 * i + 1], image.pixels[3 * i + 2]) ? 1 : 0;
  return mask;
}

InkGrid box_ink_grid(const InkMask& mask, const SignedBox& box, std::int64_t dx, std::int64_t dy) {
  InkGrid grid{};
  const std::int64_t xs = std::max<std::int64_t>(0, box.left + dx);
  const std::int64_t xe = std::min<std::int64_t>(mask.width, box.right + dx);
  const std::int64_t ys = std::max<std::int64_t>(0, box.top + dy);
  const std::int64_t ye = std::min<std::int64_t>(mask.height, box.bottom + dy);
  // The shifted box is clipped to the mask, and the 8 by 8 division applies to what remains, not
  // to the full box. A box entirely outside gives an all-zero grid; past this point both sides are
  // at least 1.
  if (xs >= xe || ys >= ye) return grid;
  // Band k covers [floor(k n / 8), max(floor((k + 1) n / 8), that + 1)),
  // capped at n: at least one pixel, repeating pixels when n < 8.
  auto band = [](std::int64_t n, std::int64_t k) {
    // For n = 20, band 0 covers pixels 0 to 1 and band 1 pixels 2 to 4. For n = 4, bands 0 and 1
    // both cover pixel 0, so the area divided by below is not zero.
    const std::int64_t start = k * n / 8;
    return std::pair{start, std::min(n, std::max((k + 1) * n / 8, start + 1))};
  };
  const std::int64_t nx = xe - xs, ny = ye - ys;
  for (std::int64_t by = 0; by < 8; ++by) {
    const auto [y0, y1] = band(ny, by);
    for (std::int64_t bx = 0; bx < 8; ++bx) {
      const auto [x0, x1] = band(nx, bx);
      std::uint64_t ink = 0;
      for (std::int64_t y = ys + y0; y < ys + y1; ++y) {
        const std::uint8_t* row = &mask.bits[static_cast<std::size_t>(y) * mask.width];
        for (std::int64_t x = xs + x0; x < xs + x1; ++x) ink += row[x];
      }
      grid[static_cast<std::size_t>(by * 8 + bx)] =
          static_cast<float>(ink) / static_cast<float>((x1 - x0) * (y1 - y0));
    }
  }
  return grid;
}

std::vector<InkGrid> shifted_box_descriptors(const SignedBox& box, const InkMask& mask,
                                             const std::vector<std::pair<std::int64_t, std::int64_t>>& shifts) {
  std::vector<InkGrid> grids;
  grids.reserve(shifts.size());
  for (const auto& [dx, dy] : shifts) grids.push_back(box_ink_grid(mask, box, dx, dy));
  return grids;
}

std::optional<NeighbourMark> neighbour_reference(const NeighbourLookup& lookup, std::int64_t dx, std::int64_t dy) {
  // The sums are made in signed 64 bits so that a neighbour left of or above the lattice shows as
  // negative instead of wrapping to a valid-looking cell.
  const std::int64_t c = std::int64_t{lookup.base_col} + dx, r = std::int64_t{lookup.base_row} + dy;
  if (c < 0 || r < 0 || c > UINT32_MAX || r > UINT32_MAX) return std::nullopt;
  const std::pair<std::uint32_t, std::uint32_t> cell{static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r)};
  const auto it = lookup.labels->find(cell);
  if (it == lookup.labels->end()) return std::nullopt;
  const auto count = lookup.label_counts->find(it->second);
  // The label must occur more than min_count times: with min_count = 2, three occurrences are
  // needed.
  if (count == lookup.label_counts->end() || count->second <= lookup.min_count) return std::nullopt;
  return NeighbourMark{box_ink_grid(*lookup.mask, lattice_inset_box(*lookup.lattice, cell.first, cell.second), 0, 0),
                       it->second};
}

std::optional<NeighbourMark> next_neighbour_reference(const NeighbourLookup& lookup, NeighbourScan& scan) {
  if (!scan.started) {
    scan.started = true;
    scan.next_dy = scan.d0;
    scan.next_dx = -scan.w;
  }
  while (!scan.exhausted) {
    if (scan.next_dy > scan.d1) {
      scan.exhausted = true;
      break;
    }
    const std::int64_t dy = scan.next_dy, dx = scan.next_dx;
    // The position advances before the cell is tested, so a return leaves the scan on the
    // following cell and the next call does not find the same neighbour again. Cells go row by row
    // from d0 to d1, each from -w to w.
    if (++scan.next_dx > scan.w) {
      scan.next_dx = -scan.w;
      ++scan.next_dy;
    }
    if (auto found = neighbour_reference(lookup, dx, dy)) return found;
  }
  return std::nullopt;
}

namespace {

float grid_total(const InkGrid& grid) {
  float total = 0;
  for (float v : grid) total += v;
  return total;
}

// Whether g looks like the reference r: their summed absolute difference is
// at most 5 % of their summed ink (two empty grids match).
bool grids_match(const InkGrid& g, const InkGrid& r) {
  float diff = 0, sum = 0;
  for (std::size_t i = 0; i < g.size(); ++i) {
    diff += std::fabs(g[i] - r[i]);
    sum += g[i] + r[i];
  }
  // For totals of 10 and 10.5, a difference of 1 gives 1 / 20.5, about 0.049, and matches. The
  // first test avoids dividing by zero.
  return sum <= 1.1920929e-7f || diff / sum <= 0.05f;
}

// For every candidate that `examine` selects (by index), whether one of the
// nine shifted grids of its inset box matches another candidate's unshifted
// grid; 0 for the others.
template <class Examine>
Result<std::vector<std::uint8_t>, ImageImportError> match_candidate_marks(const RgbImage& image,
                                                                          const std::vector<MarkCandidate>& candidates,
                                                                          const CellLattice& lattice,
                                                                          const Deadline& deadline, Examine examine) {
  const std::size_t n = candidates.size();
  const InkMask mask = image_ink_mask(image);
  // References are built for every candidate, including those not examined, because they can still
  // serve as the partner of one that is.
  std::vector<InkGrid> references(n);
  std::vector<float> totals(n);
  for (std::size_t i = 0; i < n; ++i) {
    references[i] = box_ink_grid(mask, lattice_inset_box(lattice, candidates[i].col, candidates[i].row), 0, 0);
    totals[i] = grid_total(references[i]);
  }
  std::vector<std::size_t> by_total(n);
  for (std::size_t i = 0; i < n; ++i) by_total[i] = i;
  std::stable_sort(by_total.begin(), by_total.end(), [&](std::size_t a, std::size_t b) {
    return std::strong_order(totals[a], totals[b]) < 0;
  });

  const std::vector<std::pair<std::int64_t, std::int64_t>> shifts(kMarkShifts.begin(), kMarkShifts.end());
  std::vector<std::uint8_t> matched(n, 0);
  for (std::size_t j = 0; j < n; ++j) {
    if (!examine(j)) continue;
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    const std::vector<InkGrid> grids =
        shifted_box_descriptors(lattice_inset_box(lattice, candidates[j].col, candidates[j].row), mask, shifts);
    for (const InkGrid& g : grids) {
      const float total = grid_total(g);
      // Totals differ by no more than the summed difference, so a match within 5 % needs a
      // reference total between these bounds. A total of 20 gives about 18.1 to 22.1, and the
      // sorted order lets the search visit only that stretch.
      const float lo = total * 0.95f / 1.05f;
      const float hi = total * 1.05f / 0.95f;
      auto it = std::partition_point(by_total.begin(), by_total.end(),
                                     [&](std::size_t o) { return totals[o] < lo; });
      for (; it != by_total.end() && totals[*it] <= hi; ++it) {
        // A candidate's own reference is skipped, since its grid would match itself and a lone
        // mark would count as repeated.
        if (*it == j) continue;
        if (grids_match(g, references[*it])) {
          matched[j] = 1;
          break;
        }
      }
      if (matched[j] != 0) break;
    }
  }
  return matched;
}

}  // namespace

Result<float, ImageImportError> alike_mark_share(const RgbImage& image, const std::vector<MarkCandidate>& candidates,
                                                 const CellLattice& lattice, const Deadline& deadline) {
  if (candidates.empty()) return 0.0f;
  auto matched = match_candidate_marks(image, candidates, lattice, deadline, [](std::size_t) { return true; });
  if (!matched) return fail(std::move(matched).error());
  const auto alike = std::count(matched->begin(), matched->end(), std::uint8_t{1});
  return static_cast<float>(alike) / static_cast<float>(candidates.size());
}

Result<std::vector<MarkCandidate>, ImageImportError> filter_recovered_marks(const RgbImage& image,
                                                                            std::vector<MarkCandidate> candidates,
                                                                            const CellLattice& lattice,
                                                                            const Deadline& deadline) {
  const std::size_t n = candidates.size();
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> index;
  // If two candidates share a cell, the later index is stored; the earlier one still joins its
  // group through the zero offset below.
  for (std::size_t i = 0; i < n; ++i) index[{candidates[i].col, candidates[i].row}] = i;

  std::vector<std::size_t> parent(n);
  for (std::size_t i = 0; i < n; ++i) parent[i] = i;
  auto find = [&](std::size_t i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  };
  // Candidates at most two columns and two rows apart are joined, and groups grow through chains
  // of such links.
  for (std::size_t i = 0; i < n; ++i) {
    for (std::int64_t dy = -2; dy <= 2; ++dy) {
      for (std::int64_t dx = -2; dx <= 2; ++dx) {
        const std::int64_t c = std::int64_t{candidates[i].col} + dx, r = std::int64_t{candidates[i].row} + dy;
        if (c < 0 || r < 0 || c > UINT32_MAX || r > UINT32_MAX) continue;
        const auto it = index.find({static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r)});
        if (it == index.end()) continue;
        const std::size_t a = find(i), b = find(it->second);
        if (a != b) parent[a] = b;
      }
    }
  }
  std::vector<std::size_t> root(n);
  std::map<std::size_t, std::size_t> members;
  for (std::size_t i = 0; i < n; ++i) ++members[root[i] = find(i)];
  bool any_examined = false;
  for (const auto& [r, count] : members) any_examined |= count >= 3;
  // Groups of one or two are kept without comparison, so if there are no larger ones the image
  // need not be read.
  if (!any_examined) return candidates;

  auto matched = match_candidate_marks(image, candidates, lattice, deadline,
                                       [&](std::size_t j) { return members[root[j]] >= 3; });
  if (!matched) return fail(std::move(matched).error());

  std::map<std::size_t, std::size_t> matched_members;
  for (std::size_t i = 0; i < n; ++i) matched_members[root[i]] += (*matched)[i];
  std::vector<MarkCandidate> kept;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t t = members[root[i]], u = matched_members[root[i]];
    // Each group stays or goes whole, including its unmatched members: of 5 candidates, 3 matches
    // keep all and 2 drop all. The partner of a match may belong to another group.
    if (t < 3 || static_cast<float>(u) >= 0.5f * static_cast<float>(t)) kept.push_back(candidates[i]);
  }
  return kept;
}

}  // namespace velmorin::image
