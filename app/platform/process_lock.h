// Locks that hold across processes, for files that two running copies of the
// program share: an advisory lock (flock) on a lock file in a folder private
// to this user. The system drops the lock when its holder exits, so a process
// that crashed never leaves one held.
#pragma once

#include <QString>

#include <stdexcept>

namespace velmorin::app {

// No safe lock could be had; the message says why.
class ProcessLockError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A held lock; released when the object goes.
class ProcessLock {
 public:
  ProcessLock() = default;
  ~ProcessLock();
  ProcessLock(ProcessLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  ProcessLock& operator=(ProcessLock&& other) noexcept;
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  bool held() const { return m_fd >= 0; }

  // Waits for and takes the lock of the file `name` in `folder`. The folder
  // is made (mode 0700) when it is not there; its parent must exist. It must
  // be a folder itself (not a link to one) that belongs to this user and is
  // closed to everyone else, and the lock file (made with mode 0600) a
  // regular file of this user, so that no other user can hold, replace or
  // share the lock. Otherwise nothing is locked: throws ProcessLockError
  // saying why, and the caller must not go on with what the lock guards.
  static ProcessLock inPrivateFolder(const QString& folder, const QString& name);

 private:
  explicit ProcessLock(int fd) : m_fd(fd) {}
  int m_fd = -1;
};

}  // namespace velmorin::app
