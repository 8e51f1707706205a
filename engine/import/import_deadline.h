#pragma once
// What both importers share: the deadline of one import and the chart that a
// full import answers with its report.

#include <chrono>
#include <optional>

#include "engine/core/chart.h"
#include "engine/core/import_report.h"

namespace velmorin {

// The instant of the monotonic clock by which an import must end; absent
// means no deadline at all.
using ImportDeadline = std::optional<std::chrono::steady_clock::time_point>;

// The deadline `budget` from now, or none without a budget. A budget the
// clock cannot represent from now gives the clock's last instant.
ImportDeadline deadline_after(const std::optional<std::chrono::nanoseconds>& budget);

// True when a deadline is present and the clock has reached it (an instant
// equal to the deadline has passed it). An absent deadline never passes.
bool deadline_passed(const ImportDeadline& deadline);

// A chart with the report of the import that read it; the chart carries the
// diagnostics record built from the report.
struct ParsedChart {
  Chart chart;
  ImportReport report;
};

}  // namespace velmorin
