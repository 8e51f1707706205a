/*
 * Answers file-system questions and makes, lists and removes folders through direct POSIX calls,
 * mostly using errno to tell an ordinary answer from a failure. Failures that are reported go
 * through fail(), which throws and never returns; missing() names the two errors that mean nothing
 * is there.
 */
#include "app/platform/file_io.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmorin::app {
namespace {

[[noreturn]] void fail(int error, const QString& what) {
  throw std::system_error(error, std::generic_category(), what.toStdString());
}

// ENOTDIR arises when a parent in the path is a file, so nothing can lie below it.
bool missing(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

bool fileExistsAt(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) == 0) return !S_ISDIR(st.st_mode);
  if (missing(errno) || errno == ELOOP) return false;
  fail(errno, QStringLiteral("cannot look for %1").arg(path));
}

bool nameTakenAt(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) == 0) return true;
  if (missing(errno)) return false;
  fail(errno, QStringLiteral("cannot look for %1").arg(path));
}

bool folderExistsAt(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

void makeFolders(const QString& path) {
  if (path.isEmpty()) fail(ENOENT, QStringLiteral("cannot create a folder without a name"));
  const QByteArray native = QFile::encodeName(path);
  // Each prefix ending before a separator, then the whole path.
  for (qsizetype end = 1; end <= native.size(); ++end) {
    if (end < native.size() && native[end] != '/') continue;
    // Skips the empty piece after a doubled or trailing slash: "/a//b" makes "/a" and then
    // "/a//b".
    if (native[end - 1] == '/') continue;
    const QByteArray folder = native.left(end);
    if (::mkdir(folder.constData(), 0777) == 0) continue;
    // Kept because stat may overwrite errno. For a folder that exists, mkdir can fail with errors
    // other than EEXIST, such as on a read-only file system, so stat decides whether the folder is
    // there.
    const int error = errno;
    struct stat st {};
    if (::stat(folder.constData(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      fail(ENOTDIR, QStringLiteral("cannot create the folder %1: %2 is a file, not a folder")
                        .arg(path, QFile::decodeName(folder)));
    }
    if (error == EEXIST && ::lstat(folder.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
      fail(ENOENT, QStringLiteral("cannot create the folder %1: %2 is a link that leads nowhere")
                       .arg(path, QFile::decodeName(folder)));
    }
    fail(error, QStringLiteral("cannot create the folder %1").arg(QFile::decodeName(folder)));
  }
}

QStringList plainFileNames(const QString& folder) {
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (dir == nullptr) fail(errno, QStringLiteral("cannot list %1").arg(folder));
  QStringList names;
  const int fd = ::dirfd(dir);
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // is cleared before each call, also after a failed fstatat.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      names << QFile::decodeName(entry->d_name);
    }
    errno = 0;
  }
  // Saved before closedir, which may change it.
  const int error = errno;
  ::closedir(dir);
  if (error != 0) fail(error, QStringLiteral("cannot list %1").arg(folder));
  // Plain QString order by code unit, so "B" comes before "a".
  std::sort(names.begin(), names.end());
  return names;
}

bool removeFolderIfEmpty(const QString& folder) {
  if (::rmdir(QFile::encodeName(folder).constData()) == 0) return true;
  // A folder with entries gives ENOTEMPTY or EEXIST, as POSIX allows both.
  if (errno == ENOENT || errno == ENOTEMPTY || errno == EEXIST) return false;
  fail(errno, QStringLiteral("cannot remove %1").arg(folder));
}

}  // namespace velmorin::app
