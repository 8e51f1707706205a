/*
 * Turns an optional deadline or a set of options into a fixed instant, and reports the time budget
 * error once that instant is reached.
 */
#include "engine/image/deadline.h"

namespace velmorin::image {

Deadline Deadline::from(const ImportDeadline& deadline) {
  if (deadline) return Deadline(*deadline);
  return Deadline(Clock::now() + kDefaultTimeBudget);
}

Deadline Deadline::for_options(const ImageImportOptions& options) { return from(image_deadline(options)); }

Result<void, ImageImportError> Deadline::check() const {
  if (has_passed()) return fail(ImageImportError::time_budget());
  return {};
}

}  // namespace velmorin::image
