#pragma once
// Locks that hold across processes: an advisory lock (flock) on a lock file
// in a per-user folder, named after what it guards. The operating system
// drops the lock when its holder exits, so a crashed process never leaves one
// held. (On Windows the same interface would lock a byte range of the lock
// file with LockFileEx.)

#include <string_view>

namespace velmorin::platform {

// A held lock; released when the object goes.
class ProcessLock {
 public:
  ProcessLock() = default;
  explicit ProcessLock(int fd) : m_fd(fd) {}
  ~ProcessLock();
  ProcessLock(ProcessLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  ProcessLock& operator=(ProcessLock&& other) noexcept;
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  // False when no lock could be taken (the lock folder is unusable); the
  // caller then goes on with its in-process lock alone.
  bool held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// Waits for and takes the lock named by `key` (for example a file's
// canonical path). Two keys that differ name different locks, unless their
// 64-bit hashes meet, which only serialises more than needed.
ProcessLock lock_across_processes(std::string_view key);

}  // namespace velmorin::platform
