#pragma once
// The chart validator: checks one chart for inner consistency and reports
// every finding. It never changes or rejects the chart.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/chart.h"

namespace velmorin {

enum class IssueSeverity : std::uint8_t {
  info = 0,  // never reported by the validator; the worst of a clean list
  warn = 1,  // a problem of one record
  error = 2,  // a problem of the whole chart
};

// Which check found an issue; each kind always comes with one severity.
enum class IssueKind : std::uint8_t {
  unknown_palindex = 0,
  out_of_bounds = 1,
  bad_part_direction = 2,
  empty_palette = 3,
  zero_dimension = 4,
  zero_stitch = 5,
  duplicate_cell = 6,
  backstitch_out_of_bounds = 7,
  ornament_out_of_bounds = 8,
  duplicate_palette_index = 9,
};

// The lower-case names that leave the engine ("warn", "unknown_palindex").
std::string_view to_text(IssueSeverity severity);
std::string_view to_text(IssueKind kind);

// One finding: what is wrong, and which record (absent for chart-wide ones).
struct ValidationIssue {
  std::string message;
  std::optional<std::string> location;
  IssueSeverity severity = IssueSeverity::info;
  IssueKind kind = IssueKind::unknown_palindex;

  bool operator==(const ValidationIssue&) const = default;
};

// Every inconsistency of `chart`, in a fixed order: no thread colour, a zero
// dimension, no stitch at all; then repeated palette indices, then each full
// stitch, part stitch, back stitch and ornament in list order. One pass over
// the records, linear in their number.
std::vector<ValidationIssue> validate_chart(const Chart& chart);

// `error` if any issue is an error, else `warn` if any is a warning, else
// `info` (also for no issues).
IssueSeverity worst_severity(std::span<const ValidationIssue> issues);

}  // namespace velmorin
