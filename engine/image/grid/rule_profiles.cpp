/*
 * Turns two rule-count profiles into a chart frame, one axis at a time. The entries that pass a
 * threshold are grouped into rule centres and margin bands, a lattice is fitted to the centres
 * with fainter rules as support, and one axis may then be split when its spacing is twice the
 * other's. The outer lattice lines place the rectangle, while bands that meet the lattice push it
 * out to the picture's edge and add a cell. Each stage returns nothing as soon as its result is
 * too small, so later code can rely on at least four lines per axis.
 */
#include "engine/image/grid/rule_profiles.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/image/base/numeric.h"
#include "engine/image/base/trace.h"
#include "engine/image/grid/rule_lattice.h"

namespace velmorin::image {

namespace {

constexpr std::uint32_t kMinLatticeSpan = 40;
// Applied twice: to raw rule indices, where one 4-px rule already passes, and to the lattice
// lines, where it also keeps size() - 1 above zero in the spacing divisions.
constexpr std::size_t kMinLines = 4;

// How one axis's lattice meets the margin bands at the picture's edges.
struct AxisFit {
  float first = 0;
  float last = 0;
  float pitch = 0;
  bool starts_on_band = false;
  bool ends_on_band = false;
};

// Expects at least two lattice lines. The bands are judged on the raw end lines before a fit
// replaces them, so starts_on_band and ends_on_band come out the same for either value of `how`.
AxisFit fit_axis(const std::vector<float>& lattice, const RuleRuns& runs, std::uint32_t extent, LatticeFit how) {
  AxisFit axis;
  axis.first = lattice.front();
  axis.last = lattice.back();
  axis.pitch = (axis.last - axis.first) / static_cast<float>(lattice.size() - 1);
  const float tol = pitch_tolerance(axis.pitch);
  // A band counts when its inner edge is the first line and it is at most about one cell deep.
  // With pitch 20 the tolerance is 5: a first line at 20 with the edge at 19 passes, one at 30
  // fails because 30 > 25.
  axis.starts_on_band = runs.leading_band && std::fabs(axis.first - runs.leading_edge) <= tol &&
                        std::fabs(axis.first) <= tol + axis.pitch;
  axis.ends_on_band = runs.trailing_band && std::fabs(axis.last - runs.trailing_edge) <= tol &&
                      std::fabs(axis.last - (static_cast<float>(extent) - 1.0f)) <= tol + axis.pitch;
  if (how == LatticeFit::Ends) return axis;
  const LineFit fit = lattice_line_fit(lattice);
  axis.first = fit.offset;
  axis.last = fit.position(static_cast<std::int64_t>(lattice.size()) - 1);
  axis.pitch = fit.slope;
  return axis;
}

// Signed, so that stepping 2 px back from a line at 1 gives -1 and clamps to 0 instead of wrapping
// round. The extent must be at least 1.
std::int64_t clamp_edge(std::int64_t v, std::uint32_t extent) {
  return std::clamp<std::int64_t>(v, 0, static_cast<std::int64_t>(extent) - 1);
}

std::string size_text(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

}  // namespace

std::uint32_t rule_threshold(std::uint32_t extent) { return saturate_u32(std::floor(0.4f * static_cast<float>(extent))); }

std::vector<std::uint32_t> collect_rule_indices(std::span<const std::uint32_t> profile, std::uint32_t begin,
                                                std::uint32_t end, std::uint32_t threshold) {
  std::vector<std::uint32_t> indices;
  // A profile shorter than the picture's side shortens the range rather than being read past its
  // end.
  end = static_cast<std::uint32_t>(std::min<std::size_t>(end, profile.size()));
  for (std::uint32_t i = begin; i < end; ++i) {
    if (profile[i] >= threshold) indices.push_back(i);
  }
  return indices;
}

// With threshold 40, entries of 20 to 39 are faint. Faint indices 10, 11, 14 and 18 give centres
// 12 and 18: 14 is 3 after 11 and joins the run, 18 is 4 after 14 and opens a new one.
std::vector<float> faint_rule_centres(std::span<const std::uint32_t> profile, std::uint32_t threshold) {
  const std::uint32_t lo = saturate_u32(std::floor(0.5f * static_cast<float>(threshold)));
  std::vector<float> centres;
  std::optional<std::size_t> run_start;
  std::size_t run_end = 0;
  for (std::size_t i = 0; i < profile.size(); ++i) {
    // Full-strength entries are skipped without closing the run, so the faint flanks at 9 and 11
    // of a rule at 10 merge into one centre at 10.
    if (profile[i] < lo || profile[i] >= threshold) continue;
    if (run_start && i - run_end <= 3) {
      run_end = i;
      continue;
    }
    if (run_start) centres.push_back(static_cast<float>(*run_start + run_end) / 2.0f);
    run_start = i;
    run_end = i;
  }
  // The loop stores a run only when the next one opens, so the last run is stored here.
  if (run_start) centres.push_back(static_cast<float>(*run_start + run_end) / 2.0f);
  return centres;
}

std::optional<GridFrame> frame_from_rule_profiles(std::span<const std::uint32_t> rows,
                                                  std::span<const std::uint32_t> cols, std::uint32_t width,
                                                  std::uint32_t height, std::string_view label, bool debug,
                                                  bool split, LatticeFit how) {
  const std::string prefix = "[grid] " + std::string(label) + " on " + size_text(width, height) + ": ";
  // A row's count runs across the width and a column's down the height, hence the crossed extents.
  const std::uint32_t row_threshold = rule_threshold(width);
  const std::uint32_t col_threshold = rule_threshold(height);
  const auto rule_rows = collect_rule_indices(rows, 0, height, row_threshold);
  const auto rule_cols = collect_rule_indices(cols, 0, width, col_threshold);
  if (debug) {
    write_trace(prefix + std::to_string(rule_rows.size()) + " rows, " + std::to_string(rule_cols.size()) +
                " cols pass");
  }
  if (rule_rows.size() < kMinLines || rule_cols.size() < kMinLines) return std::nullopt;

  const RuleRuns row_runs = group_rule_runs(rule_rows, height - 1);
  const RuleRuns col_runs = group_rule_runs(rule_cols, width - 1);
  const auto faint_rows = faint_rule_centres(rows, row_threshold);
  const auto faint_cols = faint_rule_centres(cols, col_threshold);
  auto row_lattice = fit_rule_lattice(row_runs.centres, faint_rows);
  auto col_lattice = fit_rule_lattice(col_runs.centres, faint_cols);
  if (row_lattice.size() < kMinLines || col_lattice.size() < kMinLines) return std::nullopt;

  if (split) {
    const std::size_t rows_before = row_lattice.size(), cols_before = col_lattice.size();
    const auto spacing = [](const std::vector<float>& l) {
      return (l.back() - l.front()) / static_cast<float>(l.size() - 1);
    };
    const float pc = spacing(col_lattice), pr = spacing(row_lattice);
    if (pc > 0.0f && pr > 0.0f) {
      // Column pitch 40 against row pitch 20 gives 2.0 and tries the columns; 20 against 40 tries
      // the rows. At most one axis is split, and it stays as it was when split_double_pitch finds
      // too few rules in mid-cell.
      if (std::fabs(pc / pr - 2.0f) <= 0.1f) {
        if (auto doubled = split_double_pitch(col_runs.centres, col_lattice)) col_lattice = std::move(*doubled);
      } else if (std::fabs(pr / pc - 2.0f) <= 0.1f) {
        if (auto doubled = split_double_pitch(row_runs.centres, row_lattice)) row_lattice = std::move(*doubled);
      }
    }
    if (debug && (rows_before != row_lattice.size() || cols_before != col_lattice.size())) {
      write_trace(prefix + "split double pitch, lines " + std::to_string(rows_before) + "x" +
                  std::to_string(cols_before) + " -> " + std::to_string(row_lattice.size()) + "x" +
                  std::to_string(col_lattice.size()));
    }
  }

  // The rectangle is built from the lattice's own end lines, so `how` alters only the pitch and
  // the origin.
  const std::uint32_t fx = saturate_u32(col_lattice.front()), lx = saturate_u32(col_lattice.back());
  const std::uint32_t fy = saturate_u32(row_lattice.front()), ly = saturate_u32(row_lattice.back());
  if (saturating_sub(lx, fx) < kMinLatticeSpan || saturating_sub(ly, fy) < kMinLatticeSpan) return std::nullopt;

  const AxisFit across = fit_axis(col_lattice, col_runs, width, how);
  const AxisFit down = fit_axis(row_lattice, row_runs, height, how);
  // Without a band the frame starts 2 px inside the outer line, to leave that rule's ink out; with
  // one it starts at the picture's edge.
  const std::int64_t x = across.starts_on_band ? 0 : clamp_edge(std::int64_t{fx} + 2, width);
  const std::int64_t y = down.starts_on_band ? 0 : clamp_edge(std::int64_t{fy} + 2, height);
  const std::int64_t x1 = across.ends_on_band ? std::int64_t{width} - 1 : clamp_edge(std::int64_t{lx} - 2, width);
  const std::int64_t y1 = down.ends_on_band ? std::int64_t{height} - 1 : clamp_edge(std::int64_t{ly} - 2, height);
  if (x1 <= x || y1 <= y) return std::nullopt;
  const auto w = static_cast<std::uint64_t>(x1 - x), h = static_cast<std::uint64_t>(y1 - y);
  // Done in 64 bits to hold the products. In a 1000x1000 picture a 387x387 frame (149,769 px) is
  // refused and 388x388 (150,544 px) is accepted.
  if (w * h * 100 < std::uint64_t{width} * height * 15) return std::nullopt;

  GridFrame frame;
  frame.x = static_cast<std::uint32_t>(x);
  frame.y = static_cast<std::uint32_t>(y);
  frame.w = static_cast<std::uint32_t>(w);
  frame.h = static_cast<std::uint32_t>(h);
  frame.pitch_x = across.pitch;
  frame.pitch_y = down.pitch;
  // Lines minus one gives the cells, and each band adds one: 11 lines with bands at both ends make
  // 12.
  frame.cols = static_cast<std::uint32_t>(col_lattice.size() - 1) + (across.starts_on_band ? 1 : 0) +
               (across.ends_on_band ? 1 : 0);
  frame.rows = static_cast<std::uint32_t>(row_lattice.size() - 1) + (down.starts_on_band ? 1 : 0) +
               (down.ends_on_band ? 1 : 0);
  // Relative to the frame's corner, so it can be negative: a first line at 30 with x = 32 gives
  // -2. With a band the origin moves one pitch out, to where the band's cell would begin.
  frame.origin_x = (across.starts_on_band ? across.first - across.pitch : across.first) - static_cast<float>(x);
  frame.origin_y = (down.starts_on_band ? down.first - down.pitch : down.first) - static_cast<float>(y);
  if (debug) {
    write_trace(prefix + "frame cells=" + size_text(frame.cols, frame.rows) + " rect=(" + std::to_string(frame.x) +
                "," + std::to_string(frame.y) + "," + std::to_string(frame.w) + "," + std::to_string(frame.h) +
                ") pitch=" + trace_fixed2(frame.pitch_x) + "x" + trace_fixed2(frame.pitch_y) +
                " origin=" + trace_fixed2(frame.origin_x) + "," + trace_fixed2(frame.origin_y));
  }
  return frame;
}

}  // namespace velmorin::image
