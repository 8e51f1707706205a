/*
 * Turns the positions of detected rules along one axis into evenly spaced lattice lines.
 * Neighbouring indices are merged into run centres, the gaps between rules suggest a few pitches,
 * and the longest chain at one of those pitches is extended at both ends, with a coarser chain
 * taking over in some cases. Other functions fit a straight line of position against line index,
 * or halve the pitch when rules sit in the middle of cells. Rule positions must be in ascending
 * order, because the lookups use binary search. Nothing is kept between calls.
 */
#include "engine/image/grid/rule_lattice.h"

#include <algorithm>
#include <cmath>

#include "engine/image/base/numeric.h"

namespace velmorin::image {

namespace {

// With more rules than this fit_rule_lattice returns an empty lattice, which bounds the search
// that tries each rule as a chain start.
constexpr std::size_t kMaxRules = 8192;
// How many gap clusters, taken from the most frequent down, are tried as the pitch.
constexpr std::size_t kPitchCandidates = 4;
// How far (px) fitting every lattice line may move the first or the last
// line from where they were measured: a rule's run centre is half a pixel
// off at most; more means a line of the chain was measured on something
// beside its rule.
constexpr float kMostLatticeShift = 1.0f;

// Keeps sum and count instead of a mean, so that each gap added shifts the mean exactly. A cluster
// starts with one gap, so the division in mean() never sees a zero count.
struct GapCluster {
  float sum = 0;
  std::uint64_t count = 0;
  float mean() const { return sum / static_cast<float>(count); }
};

// Index of the first rule at or after `from` whose value is at least v.
std::size_t first_at_least(std::span<const float> rules, std::size_t from, float v) {
  return static_cast<std::size_t>(std::lower_bound(rules.begin() + static_cast<std::ptrdiff_t>(from), rules.end(), v) -
                                  rules.begin());
}

// The rule nearest to h within the tolerance; of two equally near ones the
// lower.
std::optional<float> nearest_rule(std::span<const float> rules, float h, float tolerance) {
  // As the rules ascend, only the two neighbours of h can be nearest. With rules 8 and 12, h 10
  // and tolerance 2, both are equally near and the strict comparison below keeps 8.
  const std::size_t upper = first_at_least(rules, 0, h);
  std::optional<float> best;
  if (upper > 0 && std::fabs(rules[upper - 1] - h) <= tolerance) best = rules[upper - 1];
  if (upper < rules.size() && std::fabs(rules[upper] - h) <= tolerance) {
    if (!best || std::fabs(rules[upper] - h) < std::fabs(*best - h)) best = rules[upper];
  }
  return best;
}

// Scans the whole list, so the faint positions need no order.
bool faint_near(std::span<const float> faint, float h, float tolerance) {
  return std::any_of(faint.begin(), faint.end(), [&](float f) { return std::fabs(f - h) <= tolerance; });
}

// Strict in both directions: a rule at the same position is not beyond, which stops one rule from
// serving two lattice lines.
bool beyond(float v, float e, int direction) { return direction > 0 ? v > e : v < e; }

// The chain of rules at spacing p that begins at rules[start].
std::vector<float> build_chain(std::span<const float> rules, std::size_t start, float p, float tolerance) {
  const float s = rules[start];
  std::vector<float> chain{s};
  float reference = s;
  std::size_t k = start + 1;
  for (;;) {
    const float expected = reference + p;
    // Rules short of the expected line are stepped over, so symbols between two lines do not end
    // the chain.
    const std::size_t j = first_at_least(rules, k, expected - tolerance);
    if (j >= rules.size()) break;
    if (std::fabs(rules[j] - expected) <= tolerance) {
      chain.push_back(rules[j]);
      // Moves on by the ideal step and not to the measured rule, so small errors do not add up.
      // With pitch 10 from 0, a rule at 11 is accepted and the next one is still expected at 20.
      reference = expected;
      k = j + 1;
      continue;
    }
    // The next rule lies beyond the expected one: look further for a rule on
    // the chain's own lattice at exactly the next line.
    bool extended = false;
    for (std::size_t i = j; i < rules.size(); ++i) {
      const float x = rules[i];
      // Line number of this rule counted from the chain's start. It must equal chain.size(), the
      // number of the next line; a larger one means a line was skipped, and the chain ends there.
      const float steps = round_half_away((x - s) / p);
      const std::uint64_t w = saturate_u64(steps);
      if (std::fabs(x - (s + static_cast<float>(w) * p)) <= tolerance && w == chain.size()) {
        chain.push_back(x);
        reference = x;
        k = i + 1;
        extended = true;
        break;
      }
      if (w > chain.size()) break;
    }
    if (!extended) break;
  }
  return chain;
}

// The most positions any chain from rules[start] at spacing p can hold, as
// bounded by the span left; SIZE_MAX when float error makes no bound safe.
std::size_t chain_bound(std::span<const float> rules, std::size_t start, double p, double tolerance) {
  const double first = rules.front(), last = rules.back();
  // Allowance for float rounding, scaled to the largest position that can occur, because
  // build_chain works in float while this bound is in double.
  const double eps = (std::max(std::fabs(first), std::fabs(last)) + 2.0 * (p + tolerance) + 1.0) * 0x1p-23;
  const std::size_t left = rules.size() - start;
  if (2.0 * eps >= p) return left;
  // For rules from 0 to 100, pitch 10 and tolerance 2.5, this gives floor(10.5) + 2 = 12, just
  // above the 11 lines that fit. It must never come out too low, or fit_rule_lattice would stop
  // before the longest chain.
  const double bound = std::floor((last - static_cast<double>(rules[start]) + 2.0 * tolerance + 5.0 * eps) / (p - eps)) + 2.0;
  return std::min<std::size_t>(left, static_cast<std::size_t>(saturate_u64(bound)));
}

// Needs at least two lines; a single one would divide by zero.
float mean_spacing(std::span<const float> lines) {
  return (lines.back() - lines.front()) / static_cast<float>(lines.size() - 1);
}

}  // namespace

// A NaN slope fails the first comparison, so the fit of a single position is rejected here too.
bool LineFit::usable() const { return slope > 0.0f && std::isfinite(slope); }

// Negative indices give the lines before the first one, which is how chains are extended
// backwards.
float LineFit::position(std::int64_t index) const { return static_cast<float>(index) * slope + offset; }

bool LineFit::is_mid_cell(float x) const {
  const float t = (x - offset) / slope;
  float phase = t - std::floor(t);
  // For a position a hair before a line, the subtraction can round up to exactly 1; that is the
  // line itself, so the phase becomes 0.
  if (phase >= 1.0f) phase = 0.0f;
  // True for phases between 0.375 and 0.625. With lines every 20 from 100, 108 (phase 0.4) is
  // mid-cell and 107 (phase 0.35) is not.
  return std::fabs(phase - 0.5f) < 0.125f;
}

// Least squares of position against index 0, 1, 2 and so on. The positions 10, 20, 31 give slope
// 10.5 and offset about 9.83. A single position gives 0/0, a NaN slope that usable() rejects.
LineFit fit_line(std::span<const float> positions) {
  const std::size_t m = positions.size();
  if (m == 0) return LineFit{};
  const double jbar = (static_cast<double>(m) - 1.0) / 2.0;
  double cbar = 0.0;
  for (const float c : positions) cbar += c;
  cbar /= static_cast<double>(m);
  double num = 0.0, den = 0.0;
  for (std::size_t j = 0; j < m; ++j) {
    const double dj = static_cast<double>(j) - jbar;
    num += dj * (positions[j] - cbar);
    den += dj * dj;
  }
  const double slope = num / den;
  const double offset = cbar - jbar * slope;
  return LineFit{static_cast<float>(slope), static_cast<float>(offset)};
}

// Prefers the fit through all lines but falls back to the line through the two ends. For 0, 10,
// 20, 33 the fit puts the ends at -0.6 and 32.1, within one pixel, and is kept. With 34 as the
// last line it puts that end at 32.8, which is 1.2 off, so the ends win. Fewer than four lines use
// the ends as well.
LineFit lattice_line_fit(std::span<const float> lines) {
  if (lines.empty()) return LineFit{};
  const float ends_pitch =
      lines.size() >= 2 ? (lines.back() - lines.front()) / static_cast<float>(lines.size() - 1) : 0.0f;
  const LineFit ends{ends_pitch, lines.front()};
  if (lines.size() < 4 || !ends.usable()) return ends;
  const LineFit fit = fit_line(lines);
  const auto last = static_cast<std::int64_t>(lines.size()) - 1;
  if (!fit.usable() || std::fabs(fit.offset - ends.offset) > kMostLatticeShift ||
      std::fabs(fit.position(last) - ends.position(last)) > kMostLatticeShift) {
    return ends;
  }
  return fit;
}

// A quarter of the pitch, but at least 2 pixels: pitch 20 gives 5, and below pitch 8 the floor
// applies.
float pitch_tolerance(float pitch) { return std::max(0.25f * pitch, 2.0f); }

// Merges ascending indices less than 4 apart into one run: 10, 11, 14 become a run centred on 12,
// and 18 starts a new one.
RuleRuns group_rule_runs(std::span<const std::uint32_t> indices, std::uint32_t last_index) {
  RuleRuns runs;
  std::size_t i = 0;
  while (i < indices.size()) {
    const std::uint32_t s = indices[i];
    std::uint32_t e = s;
    std::size_t j = i + 1;
    while (j < indices.size() && indices[j] >= e && indices[j] - e < 4) e = indices[j++];
    const float centre = (static_cast<float>(s) + static_cast<float>(e)) / 2.0f;
    // A run spanning up to 5 counts as a rule and is placed at its centre. A wider one touching
    // the first or last index is a band along the edge, and its inner side is taken as the rule: 0
    // to 9 gives 9. A wide run inside the image still gives its centre.
    if (e - s <= 5) {
      runs.centres.push_back(centre);
    } else if (s == 0) {
      runs.centres.push_back(static_cast<float>(e));
      runs.leading_band = true;
      runs.leading_edge = static_cast<float>(e);
    } else if (e == last_index) {
      runs.centres.push_back(static_cast<float>(s));
      runs.trailing_band = true;
      runs.trailing_edge = static_cast<float>(s);
    } else {
      runs.centres.push_back(centre);
    }
    i = j;
  }
  return runs;
}

std::vector<float> fit_rule_lattice(std::span<const float> rules, std::span<const float> faint) {
  const std::size_t n = rules.size();
  if (n == 0 || n > kMaxRules) return {};
  if (n == 1) return {rules[0]};

  std::vector<GapCluster> clusters;
  std::vector<bool> open;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const float gap = rules[i + 1] - rules[i];
    bool taken = false;
    for (std::size_t c = 0; c < clusters.size(); ++c) {
      if (!open[c]) continue;
      const float m = clusters[c].mean();
      // A gap joins the first open cluster whose running mean it meets within 20 percent. Gaps 10
      // and 11 share a cluster with mean 10.5, and a gap of 21 starts a new one.
      if (std::fabs((gap - m) / m) <= 0.2f) {
        clusters[c].sum += gap;
        clusters[c].count += 1;
        // A cluster with a mean near zero is closed to further gaps, because the test above
        // divides by the mean.
        if (!(std::fabs(clusters[c].mean()) > 1e-6f)) open[c] = false;
        taken = true;
        break;
      }
    }
    if (!taken) {
      clusters.push_back(GapCluster{gap, 1});
      open.push_back(std::fabs(gap) > 1e-6f);
    }
  }
  // Most frequent gap first; the stable sort leaves equal counts in the order they were first
  // seen.
  std::stable_sort(clusters.begin(), clusters.end(),
                   [](const GapCluster& a, const GapCluster& b) { return a.count > b.count; });

  std::vector<std::vector<float>> chain_list;
  std::vector<float> best_overall;
  for (std::size_t c = 0; c < clusters.size() && c < kPitchCandidates; ++c) {
    const float p = clusters[c].mean();
    if (!(p > 0.0f)) continue;
    const float tolerance = pitch_tolerance(p);
    std::vector<float> best;
    for (std::size_t start = 0; start < n; ++start) {
      // Later starts have less span and fewer rules left, so their bound cannot be higher, and the
      // search can stop instead of moving to the next start.
      if (chain_bound(rules, start, p, tolerance) <= best.size()) break;
      auto chain = build_chain(rules, start, p, tolerance);
      // The strict comparison keeps the earliest start among chains of equal length.
      if (chain.size() > best.size()) best = std::move(chain);
    }
    // Copied here because the next line moves the chain away. On equal length the chain of the
    // more frequent gap stays.
    if (best.size() > best_overall.size()) best_overall = best;
    if (best.size() >= 2) chain_list.push_back(std::move(best));
  }

  std::vector<float> lattice = refine_rule_chain(rules, faint, best_overall);

  // A chain at a whole multiple of the lattice spacing that spans the lattice
  // wins: the lattice then followed symbols inside coarser ruled cells.
  if (lattice.size() >= 2) {
    const float u = mean_spacing(lattice);
    if (u > 0.0f && std::isfinite(u)) {
      const std::vector<float>* coarse = nullptr;
      float coarse_span = 0;
      for (const auto& chain : chain_list) {
        // The coarser chain needs at least four lines and must reach past the lattice at both
        // ends.
        if (chain.size() < 4 || !(chain.front() < lattice.front()) || !(chain.back() > lattice.back())) continue;
        const float spacing = mean_spacing(chain);
        if (!(spacing > 0.0f) || !std::isfinite(spacing)) continue;
        const float ratio = spacing / u;
        const float whole = round_half_away(ratio);
        // With lattice spacing 10, a chain at 30.6 has ratio 3.06, which is 2 percent off 3 and
        // passes. One at 22 has ratio 2.2, which is 10 percent off 2 and is skipped.
        if (whole < 2.0f || whole > 12.0f || std::fabs(ratio - whole) / whole > 0.05f) continue;
        const float span = chain.back() - chain.front();
        if (coarse == nullptr || span > coarse_span) {
          coarse = &chain;
          coarse_span = span;
        }
      }
      if (coarse != nullptr) return *coarse;
    }
  }
  return lattice;
}

std::vector<float> refine_rule_chain(std::span<const float> rules, std::span<const float> faint,
                                     std::span<const float> chain) {
  const std::vector<float> unchanged(chain.begin(), chain.end());
  // With fewer than four lines the chain is returned as it is, without any extension.
  if (chain.size() < 4) return unchanged;
  const LineFit fit = fit_line(chain);
  if (!fit.usable()) return unchanged;
  const float tolerance = pitch_tolerance(fit.slope);
  // The chain holds the indices 0 to size - 1, so the backward walk starts at -1 and the forward
  // walk at size.
  const auto back = extend_rule_chain(fit, tolerance, rules, faint, chain.front(), -1, -1);
  const auto fwd = extend_rule_chain(fit, tolerance, rules, faint, chain.back(),
                                     static_cast<std::int64_t>(chain.size()), +1);
  if (back.empty() && fwd.empty()) return unchanged;
  // The backward lines were collected walking outwards, so they are reversed to keep the result
  // ascending.
  std::vector<float> joined(back.rbegin(), back.rend());
  joined.insert(joined.end(), chain.begin(), chain.end());
  joined.insert(joined.end(), fwd.begin(), fwd.end());

  const LineFit joined_fit = fit_line(joined);
  if (!joined_fit.usable() || rules.empty()) return joined;
  std::size_t mid_cell = 0;
  for (const float x : rules) {
    if (x > joined.front() && x < joined.back() && joined_fit.is_mid_cell(x)) ++mid_cell;
  }
  if (4 * mid_cell >= joined.size()) return unchanged;
  return joined;
}

std::vector<float> extend_rule_chain(const LineFit& fit, float tolerance, std::span<const float> rules,
                                     std::span<const float> faint, float from, std::int64_t start,
                                     int direction) {
  std::vector<float> emitted;
  std::int64_t d = start;
  float e = from;
  const auto near = [&](std::int64_t index) { return nearest_rule(rules, fit.position(index), tolerance); };
  for (;;) {
    const float h = fit.position(d);
    if (const auto v = nearest_rule(rules, h, tolerance)) {
      if (!beyond(*v, e, direction)) break;
      // The line is placed where the fit predicts it, while e keeps the measured rule for the
      // order test. As each accepted rule must lie beyond the last, the walk ends once the rules
      // run out.
      emitted.push_back(h);
      e = *v;
      d += direction;
      continue;
    }
    bool bridged = false;
    bool ended = false;
    for (int k = 1; k <= 2 && !bridged && !ended; ++k) {
      // Matters for a gap of two: if the second line does have a rule, the gap is a single line,
      // which the pass before has already refused, so the walk ends.
      if (near(d + (k - 1) * direction)) {
        ended = true;
        break;
      }
      // Four rules must follow the gap, each beyond the one before.
      float previous = e;
      bool followed = true;
      for (int step = k; step <= k + 3; ++step) {
        const auto v = near(d + step * direction);
        if (!v || !beyond(*v, previous, direction)) {
          followed = false;
          break;
        }
        previous = *v;
      }
      if (!followed) continue;
      bool supported = true;
      for (int missing = 0; missing < k; ++missing) {
        // Every missing line needs a faint rule near it for the gap to be bridged on this
        // evidence.
        if (!faint_near(faint, fit.position(d + missing * direction), tolerance)) supported = false;
      }
      if (!supported) {
        const float landing = fit.position(d + k * direction);
        const float lo = std::min(e, landing), hi = std::max(e, landing);
        // Otherwise a rule inside the gap will do, if it is clear of both ends. With the last rule
        // at 100, the landing at 140 and tolerance 5, a rule at 112 supports the bridge.
        supported = std::any_of(rules.begin(), rules.end(), [&](float x) {
          return x > lo && x < hi && std::fabs(x - e) > tolerance && std::fabs(x - landing) > tolerance;
        });
      }
      if (!supported) {
        ended = true;
        break;
      }
      // Just the missing lines are added here. The walk then stands on the landing line, whose
      // rule was found above, and the next pass adds it.
      for (int missing = 0; missing < k; ++missing) emitted.push_back(fit.position(d + missing * direction));
      d += k * direction;
      bridged = true;
    }
    if (!bridged) break;
  }
  return emitted;
}

std::optional<std::vector<float>> split_double_pitch(std::span<const float> rules, std::span<const float> lattice) {
  if (lattice.size() < 2) return std::nullopt;
  const LineFit fit = fit_line(lattice);
  if (!fit.usable() || rules.empty()) return std::nullopt;
  std::size_t mid_cell = 0;
  for (const float x : rules) {
    if (x > lattice.front() && x < lattice.back() && fit.is_mid_cell(x)) ++mid_cell;
  }
  // Rules must lie mid-cell for at least half as many cells as there are: 5 lines make 4 cells and
  // need 2. The subtraction cannot wrap, since the lattice has at least two lines.
  if (2 * mid_cell < lattice.size() - 1) return std::nullopt;
  std::vector<float> doubled;
  doubled.reserve(2 * lattice.size() - 1);
  for (std::size_t i = 0; i < lattice.size(); ++i) {
    // The new line is halfway between its two neighbours and not on the fit, so the existing lines
    // keep their places. Five lines become nine.
    if (i > 0) doubled.push_back((lattice[i - 1] + lattice[i]) / 2.0f);
    doubled.push_back(lattice[i]);
  }
  return doubled;
}

}  // namespace velmorin::image
