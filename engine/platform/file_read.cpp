/*
 * Wraps stat, open, read and realpath so that system call failures come back as values instead of
 * exceptions. A path is looked up afresh on each call, while a handle keeps referring to the file
 * it opened, so a caller that must examine and read the same file opens it first and queries the
 * handle.
 */
#include "engine/platform/file_read.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmorin::platform {

namespace {

// 0 for times before 1970.
std::uint64_t nanoseconds_since_1970(const struct timespec& t) {
  if (t.tv_sec < 0) return 0;
  // Widened before multiplying: 2 s and 5 ns give 2000000005.
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(t.tv_nsec);
}

FileInfo from_stat(const struct stat& st) {
  FileInfo out;
  out.regular = S_ISREG(st.st_mode);
  out.directory = S_ISDIR(st.st_mode);
  out.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  out.modified_ns = nanoseconds_since_1970(st.st_mtim);
  out.changed_ns = nanoseconds_since_1970(st.st_ctim);
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  return out;
}

}  // namespace

Result<FileInfo, OsError> file_info(const std::filesystem::path& path) {
  struct stat st {};
  // Follows links, so the result describes what a link leads to.
  if (::stat(path.c_str(), &st) != 0) return fail(OsError{errno});
  return from_stat(st);
}

Result<FileInfo, OsError> file_info(const FileHandle& file) {
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) return fail(OsError{errno});
  return from_stat(st);
}

Result<FileHandle, OsError> open_for_reading(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a named pipe with no writer would otherwise wait.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(OsError{errno});
  return FileHandle(fd);
}

Result<std::size_t, OsError> read_some(const FileHandle& file, char* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(file.fd(), data, size);
    // A short count is normal, so callers needing more must call again; 0 for a nonzero size means
    // end of file.
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return fail(OsError{errno});
  }
}

std::optional<std::string> real_path(const std::filesystem::path& path) {
  if (path.empty()) return std::nullopt;
  // With a null buffer realpath allocates the result, which must be freed after copying. It fails
  // when any component is missing, and the reason is not returned.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

OsError is_a_directory_error() { return OsError{EISDIR}; }

}  // namespace velmorin::platform
