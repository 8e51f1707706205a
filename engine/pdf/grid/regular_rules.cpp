/*
 * Finds the evenly spaced rules among a page's line segments and builds a lattice from them. For
 * each axis the segment positions are sorted and merged, the longest evenly spaced run is picked,
 * and short rules at its ends are dropped; the first and last rule left bound the lattice. One
 * path stops there and asks for three rules an axis. The relaxed path accepts two, but then tests
 * pitch, aspect, rule coverage and glyph occupancy in turn and returns the first refusal that
 * applies. Nothing is kept between calls, so each result depends on the arguments alone.
 */
#include "engine/pdf/grid/regular_rules.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <span>

#include "engine/core/numeric.h"
#include "engine/pdf/content/content_records.h"
#include "engine/pdf/content/glyph_classes.h"
#include "engine/pdf/grid/lattice_cells.h"
#include "engine/pdf/legend/legend_text.h"

namespace velmorin::pdf {

namespace {

// A chain is started from one position after another, so the cost of the run search grows much
// faster than the list; this bounds it.
constexpr std::size_t kMaxRulePositions = 8192;
constexpr float kRuleMergeTolerance = 0.5f;
// Wider than the merge tolerance, because a merged position need not equal the position of each
// segment that went into it.
constexpr float kOnRuleTolerance = 0.75f;

// 15% of the step with a floor of 0.5: a step of 10 allows 1.5, while a step of 2 allows 0.5 and
// not 0.3.
float run_tolerance(float step) { return std::max(0.15f * step, 0.5f); }

bool on_axis(const LineSegment& segment, RuleAxis axis) {
  return axis == RuleAxis::Horizontal ? is_horizontal(segment) : is_vertical(segment);
}

// The coordinate that places a segment on a rule, and its extent along it.
float cross_of(const LineSegment& segment, RuleAxis axis) { return axis == RuleAxis::Horizontal ? segment.y0 : segment.x0; }
// A segment's end points can come in either order, hence the minimum here and the maximum in
// along_high.
float along_low(const LineSegment& s, RuleAxis axis) {
  return axis == RuleAxis::Horizontal ? std::min(s.x0, s.x1) : std::min(s.y0, s.y1);
}
float along_high(const LineSegment& s, RuleAxis axis) {
  return axis == RuleAxis::Horizontal ? std::max(s.x0, s.x1) : std::max(s.y0, s.y1);
}

// The sort has to come before merge_sorted, which takes ascending values. The result is also what
// regular_rule_run needs for its binary search.
std::vector<float> merged_positions(const std::vector<LineSegment>& segments, RuleAxis axis) {
  std::vector<float> positions;
  for (const LineSegment& segment : segments) {
    if (on_axis(segment, axis)) positions.push_back(cross_of(segment, axis));
  }
  sort_total_order(positions);
  return merge_sorted(positions, kRuleMergeTolerance);
}

// Both lists need at least two positions, which the callers check: an empty one has no front, and
// a single one gives zero cells and a division by zero. The pitch is the mean over the whole
// extent, so rules at 0, 10.2, 20.1 and 30 give three columns of 10.
PageLattice lattice_between_rules(const std::vector<float>& horizontal, const std::vector<float>& vertical) {
  PageLattice lattice;
  lattice.x0 = vertical.front();
  lattice.x1 = vertical.back();
  lattice.y0 = horizontal.front();
  lattice.y1 = horizontal.back();
  lattice.cols = static_cast<std::uint32_t>(vertical.size() - 1);
  lattice.rows = static_cast<std::uint32_t>(horizontal.size() - 1);
  lattice.pitch_x = (lattice.x1 - lattice.x0) / static_cast<float>(lattice.cols);
  lattice.pitch_y = (lattice.y1 - lattice.y0) / static_cast<float>(lattice.rows);
  return lattice;
}

}  // namespace

// Greedy clustering: a value joins the first cluster whose running mean is within 10% of it, so
// the order of the values can matter. For 10, 10.5 and 20 the first two share a cluster, 20 starts
// another, and the result is 10.25.
float modal_spacing(const std::vector<float>& values) {
  struct Cluster {
    float sum = 0;
    std::size_t count = 0;
    float mean() const { return sum / static_cast<float>(count); }
  };
  std::vector<Cluster> clusters;
  for (float value : values) {
    bool joined = false;
    for (Cluster& cluster : clusters) {
      const float m = cluster.mean();
      // The difference is relative to the mean, so a mean near zero is not divided by; each zero
      // value therefore ends up in a cluster of its own.
      if (std::fabs(m) > 1e-6f && std::fabs((value - m) / m) <= 0.1f) {
        cluster.sum += value;
        ++cluster.count;
        joined = true;
        break;
      }
    }
    if (!joined) clusters.push_back({value, 1});
  }
  if (clusters.empty()) return 0;
  const Cluster* best = &clusters.front();
  for (const Cluster& cluster : clusters) {
    if (cluster.count >= best->count) best = &cluster;
  }
  return best->mean();
}

// Takes the commonest gap as the step, grows a chain from successive start positions and keeps the
// longest. Positions must ascend. For 0, 10, 20, 24, 30 the step is 10; after 20 the window is
// 28.5 to 31.5, so 24 is passed over and the run is 0, 10, 20, 30.
std::vector<float> regular_rule_run(const std::vector<float>& positions) {
  const std::size_t n = positions.size();
  if (n > kMaxRulePositions || n == 0) return {};
  if (n == 1) return positions;
  std::vector<float> gaps;
  gaps.reserve(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) gaps.push_back(positions[i + 1] - positions[i]);
  const float spacing = modal_spacing(gaps);
  // Without a positive step a chain cannot advance, so the positions go back unchanged.
  if (spacing <= 0) return positions;

  const auto begin = positions.begin();
  std::vector<float> best;
  // Stops once the positions left could not make a longer chain than the best one. This also keeps
  // `start` below n, since after the first pass the best holds at least one rule.
  for (std::size_t start = 0; n - start > best.size(); ++start) {
    std::vector<float> chain{positions[start]};
    const float origin = positions[start];
    float step = spacing;
    float tolerance = run_tolerance(step);
    std::size_t next = start + 1;
    while (next < n) {
      const float expected = chain.back() + step;
      // The search begins at `next`, the first position not yet passed, so a rule cannot enter the
      // chain twice.
      const auto first = std::lower_bound(begin + static_cast<std::ptrdiff_t>(next), positions.end(),
                                          expected - tolerance);
      if (first == positions.end()) break;
      bool appended = false;
      if (*first <= expected + tolerance) {
        auto nearest = first;
        auto it = first;
        // Several positions may lie in the window. The nearest to the expected one is taken, and
        // `it` ends past them all, so the rest are skipped and not taken as further steps.
        for (; it != positions.end() && *it <= expected + tolerance; ++it) {
          if (std::fabs(*it - expected) < std::fabs(*nearest - expected)) nearest = it;
        }
        chain.push_back(*nearest);
        next = static_cast<std::size_t>(it - begin);
        appended = true;
      } else {
        // A gap: take the first later rule that sits on the chain's own
        // spacing as its very next step; give up once one lies past it.
        for (auto it = first; it != positions.end(); ++it) {
          const float v = *it;
          // Here the distance is measured from the chain's origin, not from its last rule. With
          // step 10 and a chain of 0 and 8.6, the window ends at 20.1 and misses a rule at 20.5;
          // from the origin that rule is step 2, only 0.5 off, and is taken.
          const float steps = std::round((v - origin) / step);
          // Saturating keeps a huge quotient within the integer range. A quotient that is not
          // positive becomes 0, which cannot match, as the chain holds at least its origin.
          const std::size_t offset = steps > 0 ? static_cast<std::size_t>(saturate_i32(steps)) : 0;
          if (std::fabs(v - (origin + static_cast<float>(offset) * step)) <= tolerance && offset == chain.size()) {
            chain.push_back(v);
            next = static_cast<std::size_t>(it - begin) + 1;
            appended = true;
            break;
          }
          if (offset > chain.size()) break;
        }
      }
      if (!appended) break;
      // From four rules on, the step is measured over the whole chain, so a small error in the
      // commonest gap does not add up: 0, 10.1, 20.2, 30.3 moves a step of 10 to 10.1.
      if (chain.size() >= 4) {
        step = (chain.back() - origin) / static_cast<float>(chain.size() - 1);
        tolerance = run_tolerance(step);
      }
    }
    // Only a strictly longer chain replaces the best, so the earliest start wins among equals.
    if (chain.size() > best.size()) best = std::move(chain);
  }
  return best;
}

void trim_short_end_rules(std::vector<float>& run, const std::vector<LineSegment>& segments, RuleAxis axis) {
  const std::size_t n = run.size();
  if (n < 4) return;
  // Each rule's longest segment. A run of a chart ascends, so a segment is
  // tested only against the rules near its position, found by binary search
  // within twice the tolerance; any other run has every rule tested.
  std::vector<float> lengths(n, 0.0f);
  // Binary search needs ordered values, and a NaN would break that order.
  const bool ascending = std::all_of(run.begin(), run.end(), [](float v) { return std::isfinite(v); }) &&
                         std::is_sorted(run.begin(), run.end());
  for (const LineSegment& segment : segments) {
    if (!on_axis(segment, axis)) continue;
    const float cross = cross_of(segment, axis);
    const float length = along_high(segment, axis) - along_low(segment, axis);
    std::size_t i = 0;
    if (ascending) {
      const auto near = std::lower_bound(run.begin(), run.end(), cross - 2 * kOnRuleTolerance);
      i = static_cast<std::size_t>(near - run.begin());
    }
    for (; i < n && (!ascending || run[i] <= cross + 2 * kOnRuleTolerance); ++i) {
      // The longest single segment counts, not the sum, so a rule drawn in many short pieces
      // measures as short.
      if (std::fabs(cross - run[i]) <= kOnRuleTolerance) lengths[i] = std::max(lengths[i], length);
    }
  }
  std::vector<float> sorted = lengths;
  sort_total_order(sorted);
  // With an even count this is the upper of the two middle lengths. Lengths 10, 100, 100, 100 give
  // a median of 100 and a threshold of 35, so the rule of length 10 goes if it is at an end.
  const float median = sorted[n / 2];
  // A median of zero means that more than half the rules have no measured length, which leaves
  // nothing to compare with.
  if (!(median > 0)) return;
  const float threshold = 0.35f * median;

  std::size_t front = 0;
  // With four rules only one may go from the front, and with five or more two, so three are left
  // in either case.
  const std::size_t max_front = n == 4 ? 1 : 2;
  while (front < max_front && lengths[front] < threshold) ++front;
  std::size_t back = n;  // one past the last kept rule
  // The back is trimmed only while four or more rules remain after the front was done. With five
  // rules and two dropped in front, the back stays as it is.
  if (back - front >= 4 && lengths[back - 1] < threshold) {
    --back;
    if (back - front >= 4 && lengths[back - 1] < threshold) --back;
  }
  run = std::vector<float>(run.begin() + static_cast<std::ptrdiff_t>(front),
                           run.begin() + static_cast<std::ptrdiff_t>(back));
}

std::optional<RulePositions> regular_rule_positions(const std::vector<LineSegment>& segments) {
  const auto count = [&](RuleAxis axis) {
    return std::count_if(segments.begin(), segments.end(), [&](const LineSegment& s) { return on_axis(s, axis); });
  };
  // This counts segments, not rules: two pieces of one rule pass here and may merge into a single
  // position. Callers therefore test the sizes of the runs as well.
  if (count(RuleAxis::Horizontal) < 2 || count(RuleAxis::Vertical) < 2) return std::nullopt;
  RulePositions rules;
  rules.horizontal = regular_rule_run(merged_positions(segments, RuleAxis::Horizontal));
  rules.vertical = regular_rule_run(merged_positions(segments, RuleAxis::Vertical));
  trim_short_end_rules(rules.horizontal, segments, RuleAxis::Horizontal);
  trim_short_end_rules(rules.vertical, segments, RuleAxis::Vertical);
  return rules;
}

std::optional<PageLattice> regular_rule_lattice(const std::vector<LineSegment>& segments) {
  const auto rules = regular_rule_positions(segments);
  if (!rules || rules->horizontal.size() < 3 || rules->vertical.size() < 3) return std::nullopt;
  return lattice_between_rules(rules->horizontal, rules->vertical);
}

// Collects the rule's pieces, refuses if one runs too far out, then adds up their union clipped to
// low..high. For 0..100, pieces 0..60 and 55..98 cover 98 and pass, while 0..40 and 50..100 cover
// 90 and fail.
bool rule_spans_lattice(const std::vector<LineSegment>& segments, float position, RuleAxis axis, float low,
                        float high, float slack) {
  std::vector<std::pair<float, float>> intervals;
  for (const LineSegment& segment : segments) {
    if (!on_axis(segment, axis) || !(std::fabs(cross_of(segment, axis) - position) <= kOnRuleTolerance)) continue;
    const float start = along_low(segment, axis);
    const float end = along_high(segment, axis);
    // A piece wholly outside low..high is left out, so it neither adds cover nor counts as running
    // past the end.
    if (end > low && start < high) intervals.emplace_back(start, end);
  }
  if (intervals.empty()) return false;
  for (const auto& [start, end] : intervals) {
    if (start < low - slack || end > high + slack) return false;
  }
  std::stable_sort(intervals.begin(), intervals.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  float covered = 0;
  float piece_start = 0, piece_end = 0;
  bool open = false;
  for (const auto& [start, end] : intervals) {
    const float a = std::max(start, low);
    const float b = std::min(end, high);
    // Overlapping pieces are joined so that shared length counts once. This relies on the sort by
    // start above.
    if (open && a <= piece_end) {
      piece_end = std::max(piece_end, b);
      continue;
    }
    if (open) covered += piece_end - piece_start;
    piece_start = a;
    piece_end = b;
    open = true;
  }
  if (open) covered += piece_end - piece_start;
  return covered >= 0.95f * (high - low);
}

// The tests run in a fixed order and the first that fails names the reason, so moving one changes
// the reason reported for a page that fails several.
std::variant<PageLattice, RelaxedRefusal> fit_relaxed_lattice(const std::vector<LineSegment>& segments,
                                                              std::span<const PageGlyph> glyphs) {
  std::vector<const PageGlyph*> symbols;
  for (const PageGlyph& glyph : glyphs) {
    if (is_symbol_glyph(glyph)) symbols.push_back(&glyph);
  }
  if (symbols.empty()) return RelaxedRefusal{kNoSymbolGlyph};
  const auto rules = regular_rule_positions(segments);
  if (!rules) return RelaxedRefusal{kTooFewRules};
  if (rules->horizontal.size() < 2 || rules->vertical.size() < 2) return RelaxedRefusal{kTooFewRegularRules};

  const PageLattice lattice = lattice_between_rules(rules->horizontal, rules->vertical);
  if (lattice.pitch_x < 1.9f || lattice.pitch_y > 30 || lattice.pitch_y < 1.9f || lattice.pitch_x > 30) {
    return RelaxedRefusal{kPitchOutsideBand};
  }
  const float aspect = std::max(lattice.pitch_x / lattice.pitch_y, lattice.pitch_y / lattice.pitch_x);
  if (aspect > 2.0f) return RelaxedRefusal{kCellsTooOblong};
  // Leaves nearly square lattices to the strict fits, using the same 1.3 limit as
  // passes_strict_gate. Cells of 10 by 12 are refused in a 2x2 lattice but still taken in a strip
  // one cell wide.
  if (lattice.cols >= 2 && lattice.rows >= 2 && aspect <= 1.3f) return RelaxedRefusal{kSquareLattice};

  for (float y : rules->horizontal) {
    if (!rule_spans_lattice(segments, y, RuleAxis::Horizontal, lattice.x0, lattice.x1, lattice.pitch_x / 2)) {
      return RelaxedRefusal{kRuleNotSpanning};
    }
  }
  for (float x : rules->vertical) {
    if (!rule_spans_lattice(segments, x, RuleAxis::Vertical, lattice.y0, lattice.y1, lattice.pitch_y / 2)) {
      return RelaxedRefusal{kRuleNotSpanning};
    }
  }

  std::map<std::pair<std::int32_t, std::int32_t>, std::uint32_t> occupancy;
  for (const PageGlyph* glyph : symbols) {
    const auto cell = lattice_cell_of_point(lattice, glyph->x, glyph->y);
    if (!cell) return RelaxedRefusal{kGlyphOutside};
    if (++occupancy[{cell->col, cell->row}] > 1) return RelaxedRefusal{kCellHoldsTwo};
  }
  // Each occupied cell holds exactly one symbol by now, so comparing the number of occupied cells
  // with all cells shows whether the strip is full.
  if ((lattice.cols == 1 || lattice.rows == 1) &&
      occupancy.size() != static_cast<std::size_t>(lattice.cols) * lattice.rows) {
    return RelaxedRefusal{kStripHasEmptyCell};
  }
  return lattice;
}

}  // namespace velmorin::pdf
