#pragma once
// The reading side of the thin layer over the operating system's file calls:
// what the system says of a file, canonical paths, and plain reads from an
// open file, without POSIX details in the engine's own code.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/core/result.h"
#include "engine/platform/file_system.h"

namespace velmorin::platform {

// What the system says of a file.
struct FileInfo {
  bool regular = false;
  bool directory = false;
  std::uint64_t size = 0;
  std::uint64_t modified_ns = 0;  // nanoseconds since 1970; 0 for earlier times
  // When the file's data or facts last changed (a write, a rename onto its
  // name, a time set back), the same way. Unlike the modification time no
  // writer can set it.
  std::uint64_t changed_ns = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// The facts of the file at `path`, following symbolic links.
Result<FileInfo, OsError> file_info(const std::filesystem::path& path);

// The facts of an open file.
Result<FileInfo, OsError> file_info(const FileHandle& file);

// Opens a file for reading only. Opening never waits on a named pipe or a
// device, so the caller can look at the file and refuse it; the descriptor
// never leaks into a child process.
Result<FileHandle, OsError> open_for_reading(const std::filesystem::path& path);

// Reads up to `size` bytes once and returns how many came; 0 at the end of
// the file. An interrupted call is retried.
Result<std::size_t, OsError> read_some(const FileHandle& file, char* data, std::size_t size);

// The absolute path with every symbolic link resolved, or nothing when the
// path (or a folder on the way) does not exist or cannot be reached.
std::optional<std::string> real_path(const std::filesystem::path& path);

// The error the system gives for reading a directory as a file.
OsError is_a_directory_error();

}  // namespace velmorin::platform
