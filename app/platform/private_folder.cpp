/*
 * Makes a folder if needed, opens it, and hands out the descriptor only once owner and mode have
 * been checked on that same descriptor. Failures are thrown as PrivateFolderError through refuse.
 * The wording for a wrong owner or mode is shared with the lock file check in ProcessLock.
 */
#include "app/platform/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmorin::app {
namespace {

[[noreturn]] void refuse(const QString& why) { throw PrivateFolderError(why.toStdString()); }

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

QString notPrivateReason(const QString& what, const QString& path, unsigned uid, unsigned mode) {
  if (uid != ::geteuid()) return QStringLiteral("%1 %2 belongs to another user (uid %3)").arg(what, path).arg(uid);
  // Drops the file type bits and pads to four octal digits: 040755 becomes 0755.
  return QStringLiteral("%1 %2 is open to other users (mode %3)")
      .arg(what, path, QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0')));
}

PrivateFolder PrivateFolder::open(const QString& folder, const QString& what, bool makeParents) {
  if (makeParents) {
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent)) refuse(QStringLiteral("cannot create the folder %1").arg(parent));
  }
  const QByteArray native = QFile::encodeName(folder);
  // EEXIST is accepted because the checks below judge a folder that was already there; 0700
  // applies only to a new one.
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    refuse(QStringLiteral("cannot create %1 %2: %3").arg(what, folder, systemText(errno)));
  }
  // Opened without following a link, then checked through the descriptor:
  // what is checked is what is used.
  const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // lstat can overwrite errno, so the open error is kept first. The link test comes before
    // ENOTDIR, since a link opened with O_DIRECTORY and O_NOFOLLOW can report that error too.
    const int code = errno;
    struct stat link {};
    if (::lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
      refuse(QStringLiteral("%1 %2 is a symbolic link").arg(what, folder));
    }
    if (code == ENOTDIR) refuse(QStringLiteral("%1 %2 is not a folder").arg(what, folder));
    refuse(QStringLiteral("cannot open %1 %2: %3").arg(what, folder, systemText(code)));
  }
  // Owns the descriptor from here on, so the throws below close it.
  PrivateFolder opened(fd, folder);
  struct stat st {};
  if (::fstat(fd, &st) != 0) refuse(QStringLiteral("cannot read %1 %2: %3").arg(what, folder, systemText(errno)));
  // One group or other bit is enough to refuse: 0750 leaves 050, 0700 leaves 0.
  if (st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0) {
    refuse(notPrivateReason(what, folder, st.st_uid, st.st_mode));
  }
  return opened;
}

PrivateFolder::~PrivateFolder() {
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace velmorin::app
