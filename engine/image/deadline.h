#pragma once
// The deadline every stage of the recogniser runs under. Unlike the
// importers' optional deadline it always holds an instant: a call that brings
// none runs under the default budget, so no picture can keep a worker busy
// without end.

#include <chrono>

#include "engine/import/image_recogniser.h"

namespace velmorin::image {

// The budget of a call that brings no deadline of its own.
inline constexpr std::chrono::seconds kDefaultTimeBudget{300};

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // The given deadline, or now plus the default budget when there is none.
  static Deadline from(const ImportDeadline& deadline);
  // Now plus the options' budget, or the default budget when they carry none.
  static Deadline for_options(const ImageImportOptions& options);
  // An instant already reached: every check fails.
  static Deadline passed_already() { return Deadline(Clock::time_point::min()); }

  bool has_passed() const { return Clock::now() >= m_at; }
  // TimeBudget once the instant has been reached.
  Result<void, ImageImportError> check() const;
  Clock::time_point at() const { return m_at; }

 private:
  explicit Deadline(Clock::time_point at) : m_at(at) {}
  Clock::time_point m_at;
};

}  // namespace velmorin::image
