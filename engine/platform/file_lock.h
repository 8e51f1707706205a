#pragma once
// Locks that hold across processes: an advisory lock (flock) on a lock file
// in a folder private to this user. The operating system drops the lock when
// its holder exits, so a crashed process never leaves one held. (On Windows
// the same interface would lock a byte range of the lock file with
// LockFileEx.)

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/result.h"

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

 private:
  int m_fd = -1;
};

// Waits for and takes the lock of the file `name` in `folder`. The folder is
// made (mode 0700) when it is not there; its parent must exist. It must be a
// folder itself (not a link to one) that belongs to this user and is closed
// to everyone else, and the lock file (made with mode 0600) a regular file of
// this user, so that no other user can hold, replace or share the lock.
// Otherwise nothing is locked and the error says why; the caller must then
// not go on with what the lock guards.
Result<ProcessLock, std::string> lock_in_private_folder(const std::filesystem::path& folder, std::string_view name);

}  // namespace velmorin::platform
