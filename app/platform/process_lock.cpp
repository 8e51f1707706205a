/*
 * Opens a lock file relative to a checked private folder, checks the file through its own
 * descriptor, then blocks until flock grants it exclusively. A ProcessLock owns that descriptor,
 * so the lock lasts as long as the descriptor stays open. Failures become ProcessLockError,
 * including those of the folder.
 */
#include "app/platform/process_lock.h"

#include "app/platform/private_folder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmorin::app {
namespace {

[[noreturn]] void refuse(const QString& why) { throw ProcessLockError(why.toStdString()); }

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Closes the lock file if a later check throws. release() hands the descriptor on and leaves -1,
// so it is not closed twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

}  // namespace

ProcessLock::~ProcessLock() {
  if (m_fd >= 0) ::close(m_fd);  // closing drops the flock
}

ProcessLock& ProcessLock::operator=(ProcessLock&& other) noexcept {
  if (this != &other) {
    // A lock already held here is dropped before the other one is taken over.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

ProcessLock ProcessLock::inPrivateFolder(const QString& folder, const QString& name) {
  PrivateFolder dir = [&] {
    try {
      return PrivateFolder::open(folder, QStringLiteral("the lock folder"));
    } catch (const PrivateFolderError& error) {
      // Thrown again as ProcessLockError, so that callers have one type to catch.
      refuse(QString::fromStdString(error.what()));
    }
  }();

  const QString file = folder + QLatin1Char('/') + name;
  const QByteArray leaf = QFile::encodeName(name);
  int fd;
  do {
    // O_NONBLOCK: a named pipe put here must not hold the open up.
    fd = ::openat(dir.fd(), leaf.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int code = errno;
    // O_NOFOLLOW makes a link as the last path part fail with ELOOP.
    if (code == ELOOP) refuse(QStringLiteral("the lock file %1 is a symbolic link").arg(file));
    refuse(QStringLiteral("cannot open the lock file %1: %2").arg(file, systemText(code)));
  }
  Descriptor lockFile(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) refuse(QStringLiteral("cannot read the lock file %1: %2").arg(file, systemText(errno)));
  if (!S_ISREG(st.st_mode)) refuse(QStringLiteral("the lock file %1 is not a regular file").arg(file));
  // O_CREAT leaves the owner and mode of an existing file alone, so 0600 cannot be taken for
  // granted.
  if (st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0) refuse(notPrivateReason(QStringLiteral("the lock file"), file, st.st_uid, st.st_mode));
  int rc;
  do {
    // Waits despite O_NONBLOCK on the descriptor, as only LOCK_NB makes flock return at once. A
    // signal just starts the wait again.
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) refuse(QStringLiteral("cannot lock %1: %2").arg(file, systemText(errno)));
  return ProcessLock(lockFile.release());
}

}  // namespace velmorin::app
