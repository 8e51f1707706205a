/*
 * Reads a file's identity with one stat call and moves files without overwriting, leaving the
 * check for a taken name to the kernel so that no other process can take the name between check
 * and move.
 */
#include "app/platform/file_identity.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmorin::app {

std::optional<FileIdentity> fileIdentity(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
  // Whole seconds and the rest become one number: 2 s and 5 ns give 2000000005.
  const auto ns = [](const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size), ns(st.st_mtim),
                      ns(st.st_ctim)};
}

bool renameUnlessTaken(const QString& from, const QString& to) {
  const QByteArray source = QFile::encodeName(from);
  const QByteArray target = QFile::encodeName(to);
  if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without it: a hard link refuses a name in use too.
    if (::link(source.constData(), target.constData()) == 0) {
      ::unlink(source.constData());
      return true;
    }
  }
  // errno comes from renameat2, or from link when the fallback ran, so a taken name answers false
  // on either path.
  if (errno == EEXIST) return false;
  throw std::system_error(errno, std::generic_category(), "cannot rename " + from.toStdString());
}

}  // namespace velmorin::app
