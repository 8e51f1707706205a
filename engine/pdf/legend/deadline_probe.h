#pragma once
// The import deadline as the legend readers look at it: the clock is read
// once per 4,096 units of work (glyphs visited), and once the deadline has
// passed the probe stays passed.

#include <cstddef>

#include "engine/import/import_deadline.h"

namespace velmorin::pdf {

class DeadlineProbe {
 public:
  explicit DeadlineProbe(const ImportDeadline& deadline) : m_deadline(deadline) {}

  // Counts `work` units; true once the deadline has passed.
  bool passed(std::size_t work = 1) {
    if (m_passed || !m_deadline.has_value()) return m_passed;
    m_work += work;
    if (m_work >= kCheckEvery) {
      m_work = 0;
      m_passed = deadline_passed(m_deadline);
    }
    return m_passed;
  }

  bool has_passed() const { return m_passed; }

 private:
  static constexpr std::size_t kCheckEvery = 4096;
  const ImportDeadline& m_deadline;
  std::size_t m_work = kCheckEvery;  // the first call reads the clock
  bool m_passed = false;
};

}  // namespace velmorin::pdf
