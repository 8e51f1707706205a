/*
 * Turns the digit glyphs of a page into numbers with centre positions, then looks for a line of
 * them that behaves like a ruler. Collection goes in three passes over the digits, and a digit
 * claimed by one pass is withheld from the later ones. Fitting groups numerals that nearly share
 * one coordinate, runs a least-squares line through each group, and accepts the fullest group only
 * if all fitted groups agree on the pitch.
 */
#include "engine/pdf/raster/tile_rulers.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <numeric>

namespace velmorin::pdf {

namespace {

enum class RunMode { Upright, Side };

// Twice the coordinate, rounded half away from zero, saturating; 0 for NaN.
std::int64_t doubled_key(float v) {
  const double d = std::round(2.0 * static_cast<double>(v));
  if (std::isnan(d)) return 0;
  if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Expects `order` sorted line by line, because each glyph is compared only with the last one of
// the current run. No returned run is empty.
std::vector<std::vector<std::size_t>> split_digit_runs(const PageGlyphList& glyphs,
                                                       const std::vector<std::size_t>& order, RunMode mode) {
  std::vector<std::vector<std::size_t>> runs;
  for (std::size_t index : order) {
    if (!runs.empty()) {
      const PageGlyph& p = glyphs[runs.back().back()];
      const PageGlyph& g = glyphs[index];
      const float dx = g.x - p.x, dy = g.y - p.y;
      const float across = mode == RunMode::Upright ? dy : dx;
      const float along = mode == RunMode::Upright ? dx : dy;
      // The next digit must sit on the same line, match in height and lie a short step ahead: at
      // height 8, under 9.2 away. A digit drawn again on the same spot steps 0 and starts a new
      // run.
      if (std::abs(across) < 0.5f && along > 0.05f && along < 1.15f * p.height() &&
          std::abs(g.height() - p.height()) < 0.01f) {
        runs.back().push_back(index);
        continue;
      }
    }
    runs.push_back({index});
  }
  return runs;
}

void push_ruler_numeral(const PageGlyphList& glyphs, const std::vector<std::size_t>& run, RunMode mode,
                        std::vector<RulerNumeral>& out) {
  // A longer run yields no number, yet the caller has already claimed its digits, so they do not
  // come back as lone digits.
  if (run.empty() || run.size() > 4) return;
  float value = 0;
  for (std::size_t i : run) value = value * 10.0f + static_cast<float>(glyphs[i].code_point - U'0');
  const PageGlyph& f = glyphs[run.front()];
  const PageGlyph& l = glyphs[run.back()];
  const float n = static_cast<float>(run.size());
  const float h = f.height();
  RulerNumeral numeral{value, 0, 0};
  if (mode == RunMode::Upright) {
    // The spacing comes from the first and last digit; a lone digit has none, so a share of its
    // height stands in. Digits at x 100 and 105 give 5 and a centre at 105.
    const float advance = run.size() == 1 ? 0.556f * h : (l.x - f.x) / (n - 1.0f);
    numeral.x = f.x + advance * n * 0.5f;
    numeral.y = f.y + 0.35f * h;
  } else {
    const float step = (l.y - f.y) / std::max(n - 1.0f, 1.0f);
    // The sign of the step tells which way the text is turned: digits read upward have their body
    // at smaller x, digits read downward at larger x.
    numeral.x = step >= 0.0f ? f.x - 0.35f * h : f.x + 0.35f * h;
    numeral.y = f.y + step * n * 0.5f;
  }
  out.push_back(numeral);
}

struct LineFit {
  std::uint64_t numerals = 0;
  RulerFit fit;
};

std::optional<LineFit> fit_ruler_line(const std::vector<RulerNumeral>& line, int axis) {
  if (line.size() < 4) return std::nullopt;
  std::vector<std::pair<float, float>> pairs, counted;
  for (const RulerNumeral& n : line) {
    const std::pair<float, float> pair{n.value, axis == 0 ? n.y : n.x};
    pairs.push_back(pair);
    // A value counts once, so repeats neither skew the fit nor help reach four: 10, 20, 20, 30
    // counts as three and is refused.
    const bool fresh = std::all_of(counted.begin(), counted.end(),
                                   [&](const auto& c) { return std::abs(c.first - pair.first) >= 0.5f; });
    if (fresh) counted.push_back(pair);
  }
  if (counted.size() < 4) return std::nullopt;
  const float n = static_cast<float>(counted.size());
  float sv = 0, sa = 0, svv = 0, sva = 0;
  for (const auto& [v, a] : counted) {
    sv += v;
    sa += a;
    svv += v * v;
    sva += v * a;
  }
  // Ordinary least squares. Values 10, 20, 30, 40 at 100, 150, 200, 250 give d = 2000, pitch 10000
  // / 2000 = 5 and offset (700 - 500) / 4 = 50.
  const float d = svv * n - sv * sv;
  if (std::abs(d) < 0.000001f) return std::nullopt;
  const float pitch = (sva * n - sv * sa) / d;
  if (std::abs(pitch) < 1.0f) return std::nullopt;
  const float offset = (sa - sv * pitch) / n;
  if (!std::isfinite(pitch) || !std::isfinite(offset)) return std::nullopt;
  for (const auto& [v, a] : counted) {
    if (std::abs(v * pitch + offset - a) > 1.0f) return std::nullopt;
  }
  float worst = 0;
  // Repeated values skipped the one-point test above, so this residual can exceed 1.
  for (const auto& [v, a] : pairs) worst = std::max(worst, std::abs(v * pitch + offset - a));
  return LineFit{line.size(), RulerFit{pitch, offset, worst}};
}

}  // namespace

std::vector<RulerNumeral> collect_ruler_numerals(const PageGlyphList& glyphs, bool upward) {
  std::vector<std::size_t> digits;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    if (is_digit(glyphs[i].code_point)) digits.push_back(i);
  }
  std::vector<bool> claimed(glyphs.size(), false);
  std::vector<RulerNumeral> out;

  std::vector<std::size_t> upright = digits;
  std::stable_sort(upright.begin(), upright.end(), [&](std::size_t a, std::size_t b) {
    // Higher lines come first. Rounding to half units lets slightly uneven digits share a line and
    // sort by x: 99.9 and 100.1 both give 200.
    const auto ka = doubled_key(glyphs[a].y), kb = doubled_key(glyphs[b].y);
    if (ka != kb) return ka > kb;
    return std::strong_order(glyphs[a].x, glyphs[b].x) < 0;
  });
  for (const auto& run : split_digit_runs(glyphs, upright, RunMode::Upright)) {
    // Single digits stay unclaimed here, so the sideways pass can still join them.
    if (run.size() < 2) continue;
    for (std::size_t i : run) claimed[i] = true;
    push_ruler_numeral(glyphs, run, RunMode::Upright, out);
  }

  std::vector<std::size_t> side;
  for (std::size_t i : digits) {
    if (!claimed[i]) side.push_back(i);
  }
  std::stable_sort(side.begin(), side.end(), [&](std::size_t a, std::size_t b) {
    const auto ka = doubled_key(glyphs[a].x), kb = doubled_key(glyphs[b].x);
    if (ka != kb) return ka < kb;
    return std::strong_order(glyphs[a].y, glyphs[b].y) < 0;
  });
  for (auto run : split_digit_runs(glyphs, side, RunMode::Side)) {
    if (run.size() < 2) continue;
    for (std::size_t i : run) claimed[i] = true;
    // The sort put the lowest y first; reversing makes the topmost digit lead and gives
    // push_ruler_numeral a negative step.
    if (!upward) std::reverse(run.begin(), run.end());
    push_ruler_numeral(glyphs, run, RunMode::Side, out);
  }

  for (std::size_t i : digits) {
    if (!claimed[i]) push_ruler_numeral(glyphs, {i}, RunMode::Upright, out);
  }
  return out;
}

std::optional<RulerFit> fit_ruler(const std::vector<RulerNumeral>& numerals, int axis) {
  auto shared = [axis](const RulerNumeral& n) { return axis == 0 ? n.x : n.y; };
  std::vector<RulerNumeral> ordered = numerals;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [&](const RulerNumeral& a, const RulerNumeral& b) { return std::strong_order(shared(a), shared(b)) < 0; });
  std::vector<LineFit> candidates;
  std::vector<RulerNumeral> line;
  auto close_line = [&] {
    if (auto fit = fit_ruler_line(line, axis)) candidates.push_back(*fit);
    line.clear();
  };
  for (const RulerNumeral& n : ordered) {
    // The gap is measured from the previous numeral, not the first, so 0, 2, 4, 6 stay one line.
    if (!line.empty() && std::abs(shared(n) - shared(line.back())) > 3.0f) close_line();
    line.push_back(n);
  }
  close_line();
  if (candidates.empty()) return std::nullopt;
  std::size_t best = 0;
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    // On a tie the later line wins, the one with the larger shared coordinate.
    if (candidates[i].numerals >= candidates[best].numerals) best = i;
  }
  const float pitch = candidates[best].fit.pitch;
  for (const LineFit& c : candidates) {
    // With a best pitch of 5, another line may differ by up to 0.1; beyond that no ruler is
    // reported.
    if (std::abs(c.fit.pitch - pitch) > 0.02f * std::abs(pitch)) return std::nullopt;
  }
  return candidates[best].fit;
}

}  // namespace velmorin::pdf
