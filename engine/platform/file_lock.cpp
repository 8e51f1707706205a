/*
 * Takes an exclusive flock on a named file, in a folder first shown to be private to the effective
 * user, and returns the descriptor as the lock. The order matters: the folder is made or found,
 * opened, and checked through its descriptor, and the lock file is then opened relative to that
 * descriptor, so a folder path renamed in between changes nothing. The lock lasts as long as the
 * descriptor that ProcessLock owns.
 */
#include "engine/platform/file_lock.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/platform/file_system.h"

namespace velmorin::platform {

namespace {

std::string mode_text(mode_t mode) {
  char text[8];
  // The mask drops the file type bits, so a regular file's 0100644 prints as "0644".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Why a folder or lock file of someone else (or open to others) is refused.
std::string not_private(const char* what, const std::string& path, const struct stat& st) {
  if (st.st_uid != ::geteuid()) {
    return std::string(what) + " " + path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  }
  return std::string(what) + " " + path + " is open to other users (mode " + mode_text(st.st_mode) + ")";
}

}  // namespace

ProcessLock::~ProcessLock() {
  if (m_fd >= 0) ::close(m_fd);  // closing drops the flock
}

ProcessLock& ProcessLock::operator=(ProcessLock&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = other.m_fd;
    // The source must give up its descriptor, or both destructors would close it and the second
    // could hit an unrelated file that reused the number.
    other.m_fd = -1;
  }
  return *this;
}

Result<ProcessLock, std::string> lock_in_private_folder(const std::filesystem::path& folder, std::string_view name) {
  const std::string where = folder.string();
  // EEXIST says only that something has this name, perhaps a file or a link; the open below
  // decides whether it is a folder.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create the lock folder " + where + ": " + error_text(errno));
  }
  // Opened without following a link, then checked through the descriptor:
  // what is checked is what is used.
  const FileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.is_open()) {
    // Saved before lstat can overwrite errno. The link test comes first because opening a link
    // with these flags can also report ENOTDIR.
    const int code = errno;
    struct stat link {};
    if (::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return fail("the lock folder " + where + " is a symbolic link");
    }
    if (code == ENOTDIR) return fail("the lock folder " + where + " is not a folder");
    return fail("cannot open the lock folder " + where + ": " + error_text(code));
  }
  struct stat st {};
  if (::fstat(dir.fd(), &st) != 0) return fail("cannot read the lock folder " + where + ": " + error_text(errno));
  // Any group or other bit refuses the folder: 0700 passes, 0750 leaves 0050 and fails.
  if (st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0) return fail(not_private("the lock folder", where, st));

  const std::string file = (folder / std::string(name)).string();
  const std::string leaf(name);
  int fd;
  do {
    // O_NONBLOCK: a named pipe put here must not hold the open up.
    fd = ::openat(dir.fd(), leaf.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int code = errno;
    if (code == ELOOP) return fail("the lock file " + file + " is a symbolic link");
    return fail("cannot open the lock file " + file + ": " + error_text(code));
  }
  // Owns fd from here on, so each early return below closes it.
  ProcessLock lock(fd);
  if (::fstat(fd, &st) != 0) return fail("cannot read the lock file " + file + ": " + error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("the lock file " + file + " is not a regular file");
  if (st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0) return fail(not_private("the lock file", file, st));
  int rc;
  do {
    // Waits without a time limit while another holder has the lock; a signal only restarts the
    // wait.
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail("cannot lock " + file + ": " + error_text(errno));
  return lock;
}

}  // namespace velmorin::platform
