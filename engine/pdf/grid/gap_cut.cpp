/*
 * Divides symbol positions into blocks by looking for wide, nearly empty bands. gap_cuts bins the
 * coordinates of one axis and finds the long sparse runs; split_by_gaps asks it for both axes,
 * deals the indices out along one of them and recurses into each piece. All levels append to the
 * same list of blocks, whose length also stops the recursion.
 */
#include "engine/pdf/grid/gap_cut.h"

#include <algorithm>
#include <cmath>

namespace velmorin::pdf {

namespace {

constexpr std::size_t kMaxBlocks = 7;
constexpr std::size_t kMinGroup = 200;
constexpr std::size_t kMaxBins = 4096;
constexpr std::size_t kMinSparseRun = 5;

}  // namespace

std::vector<float> gap_cuts(const std::vector<float>& coordinates, float gap) {
  std::vector<float> cuts;
  if (coordinates.size() < 2 || !(gap > 0)) return cuts;
  bool any = false;
  float lo = 0, hi = 0;
  for (float v : coordinates) {
    if (std::isnan(v)) continue;
    lo = any ? std::min(lo, v) : v;
    hi = any ? std::max(hi, v) : v;
    any = true;
  }
  if (!any) return cuts;
  const float span = hi - lo;
  if (!std::isfinite(span) || span <= gap) return cuts;
  // Clamped before the cast because a tiny gap can make the quotient too large for an integer, or
  // infinite.
  const auto nbins = static_cast<std::size_t>(std::clamp(std::ceil(static_cast<double>(span / gap)), 1.0,
                                                         static_cast<double>(kMaxBins)));
  // One bin extra: with span 100 and gap 10, nbins is 10 and the highest coordinate has quotient
  // 10. Coordinates beyond the 4096 limit pile up there too.
  std::vector<std::size_t> bins(nbins + 1, 0);
  for (float v : coordinates) {
    if (std::isnan(v)) continue;
    const double quotient = std::trunc(static_cast<double>((v - lo) / gap));
    const auto bin = quotient <= 0 ? std::size_t{0} : static_cast<std::size_t>(std::min(quotient, double(nbins)));
    ++bins[bin];
  }
  // A run of sparse bins (fewer than 2 coordinates) with coordinates on both
  // sides and at least five bins long is a gap: cut in its middle.
  bool in_run = false;
  std::size_t run_start = 0;
  for (std::size_t k = 0; k <= nbins; ++k) {
    const bool sparse = bins[k] < 2;
    if (sparse) {
      if (!in_run) {
        in_run = true;
        run_start = k;
      }
      continue;
    }
    // A run from bin 0 has no dense bin below it, and one reaching the last bin never gets here.
    // With lo 0, gap 10 and sparse bins 3 to 7 between dense ones, k is 8 and the cut is 10 * 11 /
    // 2 = 55, midway between 30 and 80.
    if (in_run && run_start > 0 && k - run_start >= kMinSparseRun)
      cuts.push_back(lo + gap * static_cast<float>(run_start + k) / 2);
    in_run = false;
  }
  return cuts;
}

void split_by_gaps(const std::vector<GapPoint>& points, const std::vector<std::size_t>& group, float gap_x,
                   float gap_y, std::uint32_t depth, std::vector<std::vector<std::size_t>>& blocks) {
  // Tested on every entry, so pieces reached after the list is full end up in no block.
  if (blocks.size() >= kMaxBlocks) return;
  if (depth == 0 || group.size() < kMinGroup) {
    blocks.push_back(group);
    return;
  }
  std::vector<float> xs;
  std::vector<float> ys;
  xs.reserve(group.size());
  ys.reserve(group.size());
  for (std::size_t index : group) {
    xs.push_back(points[index].x);
    ys.push_back(points[index].y);
  }
  const std::vector<float> cuts_x = gap_cuts(xs, gap_x);
  const std::vector<float> cuts_y = gap_cuts(ys, gap_y);
  if (cuts_x.empty() && cuts_y.empty()) {
    blocks.push_back(group);
    return;
  }
  const bool along_x = cuts_x.size() > cuts_y.size();
  const std::vector<float>& cuts = along_x ? cuts_x : cuts_y;
  const std::vector<float>& values = along_x ? xs : ys;
  std::vector<std::vector<std::size_t>> pieces(cuts.size() + 1);
  for (std::size_t i = 0; i < group.size(); ++i) {
    // Cuts strictly below the coordinate; one equal to a cut stays below it.
    const auto piece = static_cast<std::size_t>(std::lower_bound(cuts.begin(), cuts.end(), values[i]) - cuts.begin());
    pieces[piece].push_back(group[i]);
  }
  for (const auto& piece : pieces)
    if (!piece.empty()) split_by_gaps(points, piece, gap_x, gap_y, depth - 1, blocks);
}

}  // namespace velmorin::pdf
