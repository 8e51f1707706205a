#include "engine/import/import_deadline.h"

namespace velmorin {

ImportDeadline deadline_after(const std::optional<std::chrono::nanoseconds>& budget) {
  if (!budget) return std::nullopt;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point now = Clock::now();
  const auto room = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::time_point::max() - now);
  if (*budget >= room) return Clock::time_point::max();
  return now + std::chrono::duration_cast<Clock::duration>(*budget);
}

bool deadline_passed(const ImportDeadline& deadline) {
  return deadline && std::chrono::steady_clock::now() >= *deadline;
}

}  // namespace velmorin
