#pragma once
// What both importers share: the deadline of one import and the chart that a
// full import answers with its report.

#include <chrono>
#include <optional>

#include "engine/core/chart.h"
#include "engine/core/import_report.h"
#include "engine/core/result.h"
#include "engine/import/import_error.h"

namespace velmorin {

// The instant of the monotonic clock by which an import must end, or none
// (a deadline that never comes).
class ImportDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  // No deadline.
  ImportDeadline() = default;
  ImportDeadline(std::nullopt_t) {}
  // The deadline at `at`.
  ImportDeadline(Clock::time_point at) : m_at(at) {}

  // An instant already reached: every check fails.
  static ImportDeadline passed_already() { return ImportDeadline(Clock::time_point::min()); }

  // This deadline, or `budget` from now when there is none.
  ImportDeadline or_after(std::chrono::nanoseconds budget) const;

  bool has_value() const { return m_at.has_value(); }
  // The instant; none without a deadline.
  const std::optional<Clock::time_point>& instant() const { return m_at; }
  // True when there is a deadline and the clock has reached it (an instant
  // equal to the deadline has passed it).
  bool has_passed() const { return m_at && Clock::now() >= *m_at; }
  // Timeout once the deadline has passed.
  Result<void, ImportError> check() const;

  bool operator==(const ImportDeadline&) const = default;

 private:
  std::optional<Clock::time_point> m_at;
};

// The deadline `budget` from now, or none without a budget. A budget the
// clock cannot represent from now gives the clock's last instant.
ImportDeadline deadline_after(const std::optional<std::chrono::nanoseconds>& budget);

// deadline.has_passed().
inline bool deadline_passed(const ImportDeadline& deadline) { return deadline.has_passed(); }

// Success while the deadline is absent or not reached, else Timeout.
inline Result<void, ImportError> check_deadline(const ImportDeadline& deadline) { return deadline.check(); }

// A chart with the report of the import that read it; the chart carries the
// diagnostics record built from the report.
struct ParsedChart {
  Chart chart;
  ImportReport report;
};

}  // namespace velmorin
