#pragma once
// Fitting the rules found along one axis of a chart to its lattice: the line
// positions form an arithmetic progression that is only partly visible
// (missed lines, merged bold lines and borders, false rules from text). Pure
// geometry on lists of positions in pixels along the axis.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmorin::image {

// Rule centres of one axis, with the margin bands at either end.
struct RuleRuns {
  std::vector<float> centres;
  bool leading_band = false;
  float leading_edge = 0;  // the leading band's inner edge, when it exists
  bool trailing_band = false;
  float trailing_edge = 0;  // the trailing band's inner edge, when it exists
};

// Least-squares line through (j, c[j]); usable when the slope is positive and
// finite.
struct LineFit {
  float slope = 0;
  float offset = 0;

  bool usable() const;
  float position(std::int64_t index) const;
  // Whether x lies in the middle quarter of a cell of this fit.
  bool is_mid_cell(float x) const;
};

LineFit fit_line(std::span<const float> positions);

// The lattice line through consecutive lattice lines: their least-squares
// fit, so that each line's rule pulls the lattice by its share alone (a
// 2-px border's run centres half a pixel outside the lattice of the thin
// rules it closes). The line through the first and last lines instead when
// fewer than four lines are given, or when the fit is unusable or moves the
// first or the last line by more than a pixel.
LineFit lattice_line_fit(std::span<const float> lines);

// Pitch tolerance: max(0.25 × pitch, 2) px.
float pitch_tolerance(float pitch);

// Cuts ascending rule indices into runs (gaps of up to two missing indices are
// bridged); thin runs give their centre, a thick run at either end of the
// axis (last_index is the extent minus one) gives its inner edge and marks a
// margin band, a thick run inside gives its centre.
RuleRuns group_rule_runs(std::span<const std::uint32_t> indices, std::uint32_t last_index);

// The lattice lines along the axis: the longest chain of rules at one of the
// common spacings, extended over missed lines, or a coarser chain spanning
// it. Empty for no rules or more than 8192; one rule gives one line.
std::vector<float> fit_rule_lattice(std::span<const float> rules, std::span<const float> faint);

// The chain extended at both ends along its own fit, bridging up to two
// missed lines where faint rules or inner rules support the gap; the
// extension is dropped when too many rules fall mid-cell against it.
std::vector<float> refine_rule_chain(std::span<const float> rules, std::span<const float> faint,
                                     std::span<const float> chain);

// The predicted positions the walk adds from `from`, starting at line `start`
// and stepping by `direction` (+1 or −1).
std::vector<float> extend_rule_chain(const LineFit& fit, float tolerance, std::span<const float> rules,
                                     std::span<const float> faint, float from, std::int64_t start,
                                     int direction);

// The lattice at twice the density when at least half its cells hold a rule
// in their middle; none otherwise.
std::optional<std::vector<float>> split_double_pitch(std::span<const float> rules, std::span<const float> lattice);

}  // namespace velmorin::image
