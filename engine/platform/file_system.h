#pragma once
// A thin layer over the operating system's file calls, so that the engine's
// file code states what it needs (exclusive creation, a flush to the device,
// a replacing rename) without POSIX details.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/core/result.h"

namespace velmorin::platform {

// An operating-system error: the errno value of the failed call.
struct OsError {
  int code = 0;
};

// The text the operating system gives for an error code.
std::string error_text(int code);

// The id of the current process.
std::uint32_t current_process_id();

// An open file descriptor, closed when the handle goes away.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : m_fd(fd) {}
  FileHandle(FileHandle&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  bool is_open() const { return m_fd >= 0; }
  int fd() const { return m_fd; }

  // Closes the descriptor and reports the close call's error, if any.
  Result<void, OsError> close();

 private:
  int m_fd = -1;
};

// Creates a new file for writing. Fails with EEXIST when anything (a file, a
// directory, a symbolic link) is already at the path; never follows a link and
// never leaks the descriptor into a child process. `mode` is reduced by the
// process umask as usual.
Result<FileHandle, OsError> create_new_file(const std::filesystem::path& path, unsigned mode);

// Writes up to `size` bytes once and returns how many were taken.
Result<std::size_t, OsError> write_some(const FileHandle& file, const char* data, std::size_t size);

// Flushes the file's data to the storage device.
Result<void, OsError> sync_file(const FileHandle& file);

// Sets the permission bits (rwx for owner, group and others) of an open file.
Result<void, OsError> set_permission_bits(const FileHandle& file, unsigned bits);

// The permission bits of the regular file at `path` (following a symbolic
// link), or nothing when there is no regular file there.
std::optional<unsigned> permission_bits(const std::filesystem::path& path);

// Renames `from` to `to`, atomically replacing whatever file is at `to`.
Result<void, OsError> rename_replacing(const std::filesystem::path& from,
                                       const std::filesystem::path& to);

// Flushes a folder's entries (a rename into it, above all) to the device.
Result<void, OsError> sync_directory(const std::filesystem::path& folder);

// What a path names.
enum class EntryKind { Missing, Regular, Directory, CharacterDevice, BlockDevice, Fifo, Socket, SymbolicLink, Other };

// The kind of entry at `path`: the link itself for a final symbolic link
// unless `follow` is true. Nothing there is Missing; other failures (no
// right to look, a file where a folder should be) are the system's error.
Result<EntryKind, OsError> entry_kind(const std::filesystem::path& path, bool follow);

// The kind in words ("a character device"), for messages.
const char* entry_kind_text(EntryKind kind);

// True when `path` is a regular file (not a symbolic link) owned by the
// current user.
bool is_own_regular_file(const std::filesystem::path& path);

// True unless the process with this id is known not to exist on this
// machine (a process of another user counts as alive).
bool process_is_alive(long long pid);

// Removes the file at `path`; a failure is ignored.
void remove_file(const std::filesystem::path& path) noexcept;

// Removes the file at `path` when it is a regular file or a symbolic link
// (the link, never what it leads to); a directory, device, named pipe or
// socket is left alone. A failure is ignored.
void remove_regular_file(const std::filesystem::path& path) noexcept;

}  // namespace velmorin::platform
