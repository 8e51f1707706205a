#include "app/platform/process_lock.h"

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

// Why a folder or lock file of someone else, or one open to others, is refused.
QString notPrivate(const QString& what, const QString& path, const struct stat& st) {
  if (st.st_uid != ::geteuid()) {
    return QStringLiteral("%1 %2 belongs to another user (uid %3)").arg(what, path).arg(st.st_uid);
  }
  return QStringLiteral("%1 %2 is open to other users (mode %3)")
      .arg(what, path, QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
}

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
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

ProcessLock ProcessLock::inPrivateFolder(const QString& folder, const QString& name) {
  const QByteArray nativeFolder = QFile::encodeName(folder);
  if (::mkdir(nativeFolder.constData(), 0700) != 0 && errno != EEXIST) {
    refuse(QStringLiteral("cannot create the lock folder %1: %2").arg(folder, systemText(errno)));
  }
  // Opened without following a link, then checked through the descriptor:
  // what is checked is what is used.
  const Descriptor dir(::open(nativeFolder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.fd() < 0) {
    const int code = errno;
    struct stat link {};
    if (::lstat(nativeFolder.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
      refuse(QStringLiteral("the lock folder %1 is a symbolic link").arg(folder));
    }
    if (code == ENOTDIR) refuse(QStringLiteral("the lock folder %1 is not a folder").arg(folder));
    refuse(QStringLiteral("cannot open the lock folder %1: %2").arg(folder, systemText(code)));
  }
  struct stat st {};
  if (::fstat(dir.fd(), &st) != 0) refuse(QStringLiteral("cannot read the lock folder %1: %2").arg(folder, systemText(errno)));
  if (st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0) refuse(notPrivate(QStringLiteral("the lock folder"), folder, st));

  const QString file = folder + QLatin1Char('/') + name;
  const QByteArray leaf = QFile::encodeName(name);
  int fd;
  do {
    // O_NONBLOCK: a named pipe put here must not hold the open up.
    fd = ::openat(dir.fd(), leaf.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int code = errno;
    if (code == ELOOP) refuse(QStringLiteral("the lock file %1 is a symbolic link").arg(file));
    refuse(QStringLiteral("cannot open the lock file %1: %2").arg(file, systemText(code)));
  }
  Descriptor lockFile(fd);
  if (::fstat(fd, &st) != 0) refuse(QStringLiteral("cannot read the lock file %1: %2").arg(file, systemText(errno)));
  if (!S_ISREG(st.st_mode)) refuse(QStringLiteral("the lock file %1 is not a regular file").arg(file));
  if (st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0) refuse(notPrivate(QStringLiteral("the lock file"), file, st));
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) refuse(QStringLiteral("cannot lock %1: %2").arg(file, systemText(errno)));
  return ProcessLock(lockFile.release());
}

}  // namespace velmorin::app
