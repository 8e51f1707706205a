#include "engine/image/deadline.h"

namespace velmorin::image {

Deadline Deadline::from(const ImportDeadline& deadline) {
  if (deadline) return Deadline(*deadline);
  return Deadline(Clock::now() + kDefaultTimeBudget);
}

Deadline Deadline::for_options(const ImageImportOptions& options) {
  if (!options.time_budget) return from(std::nullopt);
  const auto now = Clock::now();
  const auto budget = std::chrono::duration_cast<Clock::duration>(*options.time_budget);
  if (budget.count() <= 0) return Deadline(now);
  // A budget beyond what the clock can hold waits as long as the clock can.
  if (budget > Clock::time_point::max() - now) return Deadline(Clock::time_point::max());
  return Deadline(now + budget);
}

Result<void, ImageImportError> Deadline::check() const {
  if (has_passed()) return fail(ImageImportError::time_budget());
  return {};
}

}  // namespace velmorin::image
