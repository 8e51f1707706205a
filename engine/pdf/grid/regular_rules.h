#pragma once
// Regularly spaced ruled lines, and the relaxed lattice fit built on them:
// the last lattice finder of page analysis, which takes strips of cells and
// oblong cells up to 2:1 that the strict chain turns away, but only from
// rules that each span the lattice and with every symbol in a cell of its own.

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/pdf/document/page_scan.h"

namespace velmorin::pdf {

// Why the relaxed fit found no lattice; one of the texts below.
struct RelaxedRefusal {
  std::string_view reason;

  bool operator==(const RelaxedRefusal&) const = default;
};

inline constexpr std::string_view kNoSymbolGlyph = "no symbol glyph on the page";
inline constexpr std::string_view kTooFewRules = "fewer than two rules on an axis";
inline constexpr std::string_view kTooFewRegularRules = "fewer than two regularly spaced rules on an axis";
inline constexpr std::string_view kPitchOutsideBand = "cell pitch outside the chart band";
inline constexpr std::string_view kCellsTooOblong = "cells wider than 2:1";
inline constexpr std::string_view kSquareLattice = "square lattice of 2x2 or more: the strict chain owns it";
inline constexpr std::string_view kRuleNotSpanning = "a rule does not span the lattice or runs past it";
inline constexpr std::string_view kGlyphOutside = "a symbol glyph lies outside the lattice";
inline constexpr std::string_view kCellHoldsTwo = "a cell holds more than one glyph";
inline constexpr std::string_view kStripHasEmptyCell = "a one-cell-wide lattice has an empty cell";
inline constexpr std::string_view kLatticeOffSheet = "lattice lies off the sheet";

enum class RuleAxis { Horizontal, Vertical };

// The horizontal rules' y and the vertical rules' x, each the longest
// regularly spaced run of its axis with short end rules dropped; none when
// an axis has fewer than two segments.
struct RulePositions {
  std::vector<float> horizontal;
  std::vector<float> vertical;
};
std::optional<RulePositions> regular_rule_positions(const std::vector<LineSegment>& segments);

// The lattice between the first and last regular rule of each axis, when
// each axis has at least three of them.
std::optional<PageLattice> regular_rule_lattice(const std::vector<LineSegment>& segments);

// The longest regularly spaced run in sorted, merged positions (empty above
// 8192 positions).
std::vector<float> regular_rule_run(const std::vector<float>& positions);

// Drops rules at either end of a run that are much shorter than the run's
// median rule; at least three rules stay.
void trim_short_end_rules(std::vector<float>& run, const std::vector<LineSegment>& segments, RuleAxis axis);

// The mean of the largest cluster of values within 10% of each other (the
// later cluster on equal counts); 0 for no values.
float modal_spacing(const std::vector<float>& values);

// Whether the segments on the rule at `position` cover 95% of low..high
// without running more than `slack` past either end.
bool rule_spans_lattice(const std::vector<LineSegment>& segments, float position, RuleAxis axis, float low,
                        float high, float slack);

// A lattice from regular rules that the strict chain would not take, or the
// reason there is none.
std::variant<PageLattice, RelaxedRefusal> fit_relaxed_lattice(const std::vector<LineSegment>& segments,
                                                              std::span<const PageGlyph> glyphs);

}  // namespace velmorin::pdf
