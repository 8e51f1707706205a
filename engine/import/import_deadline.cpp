/*
 * Turns time budgets into instants of the steady clock, which changes to the wall clock do not
 * move, and reports when one has passed.
 */
#include "engine/import/import_deadline.h"

namespace velmorin {

ImportDeadline ImportDeadline::or_after(std::chrono::nanoseconds budget) const {
  // An existing deadline wins even when the budget would end sooner.
  if (m_at) return *this;
  return deadline_after(budget);
}

Result<void, ImportError> ImportDeadline::check() const {
  if (has_passed()) return fail(ImportError::timeout());
  return {};
}

ImportDeadline deadline_after(const std::optional<std::chrono::nanoseconds>& budget) {
  if (!budget) return {};
  using Clock = std::chrono::steady_clock;
  const Clock::time_point now = Clock::now();
  // Comparing the budget with the room left avoids an overflow in now + budget.
  const auto room = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::time_point::max() - now);
  if (*budget >= room) return Clock::time_point::max();
  return now + std::chrono::duration_cast<Clock::duration>(*budget);
}

}  // namespace velmorin
