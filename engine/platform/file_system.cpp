/*
 * Wraps single POSIX calls for creating, writing, flushing, renaming, inspecting and removing
 * files, and hands most failures back as the errno value in an OsError. A handle from
 * create_new_file goes to write_some, set_permission_bits and sync_file. To make a replacement
 * durable, the caller then uses rename_replacing and, after it, sync_directory on the folder. The
 * only state kept between calls is the descriptor that a FileHandle owns.
 */
#include "engine/platform/file_system.h"

#include <cerrno>
#include <climits>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmorin::platform {

std::string error_text(int code) { return std::generic_category().message(code); }

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this check a self-move would close the descriptor and then lose its number.
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (m_fd >= 0) ::close(m_fd);
}

Result<void, OsError> FileHandle::close() {
  // Closing an empty or moved-from handle succeeds, so a second close does no harm.
  if (m_fd < 0) return {};
  int fd = m_fd;
  // Cleared before the system call, so the destructor cannot close the same number again.
  m_fd = -1;
  // The descriptor is released even when close reports an error; retrying on
  // EINTR could close a descriptor that another thread has just been given.
  if (::close(fd) != 0 && errno != EINTR) return fail(OsError{errno});
  return {};
}

Result<FileHandle, OsError> create_new_file(const std::filesystem::path& path, unsigned mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(OsError{errno});
  return FileHandle(fd);
}

Result<std::size_t, OsError> write_some(const FileHandle& file, const char* data,
                                        std::size_t size) {
  // Some systems refuse single writes above SSIZE_MAX; the caller loops anyway.
  constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
  // A short count is normal: a 3 GiB buffer needs at least three calls, as each takes 1 GiB at
  // most.
  ssize_t n = ::write(file.fd(), data, size < kMaxChunk ? size : kMaxChunk);
  if (n < 0) return fail(OsError{errno});
  return static_cast<std::size_t>(n);
}

Result<void, OsError> sync_file(const FileHandle& file) {
  int rc;
  do {
    rc = ::fsync(file.fd());
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail(OsError{errno});
  return {};
}

Result<void, OsError> sync_directory(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(OsError{errno});
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  // Saved before close, which may overwrite errno; it has meaning only when rc is not 0.
  const int code = errno;
  ::close(fd);
  if (rc != 0) return fail(OsError{code});
  return {};
}

Result<EntryKind, OsError> entry_kind(const std::filesystem::path& path, bool follow) {
  struct stat st {};
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
    // ENOENT also covers a missing parent folder and, with `follow`, a link whose target is gone;
    // without `follow` that link is a SymbolicLink.
    if (errno == ENOENT) return EntryKind::Missing;
    return fail(OsError{errno});
  }
  if (S_ISREG(st.st_mode)) return EntryKind::Regular;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  if (S_ISCHR(st.st_mode)) return EntryKind::CharacterDevice;
  if (S_ISBLK(st.st_mode)) return EntryKind::BlockDevice;
  if (S_ISFIFO(st.st_mode)) return EntryKind::Fifo;
  if (S_ISSOCK(st.st_mode)) return EntryKind::Socket;
  if (S_ISLNK(st.st_mode)) return EntryKind::SymbolicLink;
  return EntryKind::Other;
}

const char* entry_kind_text(EntryKind kind) {
  switch (kind) {
    case EntryKind::Missing: return "nothing";
    case EntryKind::Regular: return "a regular file";
    case EntryKind::Directory: return "a directory";
    case EntryKind::CharacterDevice: return "a character device";
    case EntryKind::BlockDevice: return "a block device";
    case EntryKind::Fifo: return "a named pipe";
    case EntryKind::Socket: return "a socket";
    case EntryKind::SymbolicLink: return "a symbolic link";
    case EntryKind::Other: break;
  }
  return "a file of an unknown kind";
}

bool is_own_regular_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

bool process_is_alive(long long pid) {
  // kill treats 0 and negative ids as process groups, and a larger id would be narrowed to another
  // process: 4294967297 would become 1. Such ids count as alive.
  if (pid <= 0 || pid > INT_MAX) return true;
  // Signal 0 only checks that the process exists; EPERM means it does but belongs to someone else.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

Result<void, OsError> set_permission_bits(const FileHandle& file, unsigned bits) {
  // The mask drops the setuid, setgid and sticky bits, so 04755 becomes 0755.
  if (::fchmod(file.fd(), static_cast<mode_t>(bits & 0777u)) != 0) return fail(OsError{errno});
  return {};
}

std::optional<unsigned> permission_bits(const std::filesystem::path& path) {
  struct stat st;
  // `st` is read only after stat has succeeded, so it needs no initial value.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<unsigned>(st.st_mode & 0777u);
}

Result<void, OsError> rename_replacing(const std::filesystem::path& from,
                                       const std::filesystem::path& to) {
  // Both paths must be on one file system, else rename fails with EXDEV.
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(OsError{errno});
  return {};
}

void remove_file(const std::filesystem::path& path) noexcept { ::unlink(path.c_str()); }

void remove_regular_file(const std::filesystem::path& path) noexcept {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) return;
  ::unlink(path.c_str());
}

}  // namespace velmorin::platform
