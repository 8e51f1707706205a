// A folder of this user's that no one else can read, write or swap for a
// link: the home of files other users must not see or plant (lock files,
// converted pictures).
#pragma once

#include <QString>

#include <stdexcept>

namespace velmorin::app {

// A folder could not be had safely; the message says why.
class PrivateFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An open private folder; closed when the object goes.
class PrivateFolder {
 public:
  // Makes `folder` (mode 0700) when it is not there, with its missing
  // parents when `makeParents` is set, and opens it without following a
  // link. It must be a folder itself (not a link to one) that belongs to
  // this user and is closed to everyone else; otherwise throws
  // PrivateFolderError naming it as `what` ("the lock folder").
  static PrivateFolder open(const QString& folder, const QString& what, bool makeParents = false);

  PrivateFolder(PrivateFolder&& other) noexcept : m_fd(other.m_fd), m_path(std::move(other.m_path)) { other.m_fd = -1; }
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();

  // The folder's descriptor, for openat() and the like.
  int fd() const { return m_fd; }
  const QString& path() const { return m_path; }

 private:
  PrivateFolder(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}
  int m_fd;
  QString m_path;
};

// Why a file or folder of another user, or one open to others, is refused
// ("the lock file /x belongs to another user (uid 7)").
QString notPrivateReason(const QString& what, const QString& path, unsigned uid, unsigned mode);

}  // namespace velmorin::app
