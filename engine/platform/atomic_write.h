#pragma once
// Replacing files on disk so that a reader never sees one half written: the
// new content goes into a temporary file beside the target, is flushed to the
// device and then takes the target's place by a rename.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/result.h"
#include "engine/platform/file_system.h"

namespace velmorin {

// A failed file operation: the operating system's error code with its text,
// or code 0 with a text of our own ("failed to write whole buffer").
struct IoError {
  int code = 0;
  std::string message;
};

// The path of a fresh temporary file beside `target`, named
// ".{name}.tmp.{pid}.{n}": `name` is the target's file name (or
// `fallback_name` when the target has no ordinary, valid UTF-8 file name) and
// `n` a process-wide counter that every call advances. Never fails.
std::filesystem::path temp_path_for(const std::filesystem::path& target,
                                    std::string_view fallback_name);

// Takes one piece of a file's content and writes it; false once a write
// failed (that failure is the write's error), and then for every piece after.
using FilePieceSink = std::function<bool(std::string_view)>;
// Makes a file's content: hands every piece to the sink, in order, and says
// whether it made all of it (false stops the write, which then fails).
using FileContent = std::function<bool(const FilePieceSink&)>;

// Creates a new file at `path` (refusing one that is already there, and never
// following a symbolic link), writes `bytes`, flushes them to the device and
// closes it. On failure nothing this call created is left at `path`.
Result<void, IoError> write_new_file_synced(const std::filesystem::path& path,
                                            std::string_view bytes);

// Writes `bytes` to a new temporary file beside `target`, flushed to the
// device, with the target's permission bits when the target is a regular file;
// a name already taken moves on to the next counter value. Returns the
// temporary path, which the caller renames or removes. On failure no temporary
// file is left behind.
Result<std::filesystem::path, IoError> write_temp_file_for(const std::filesystem::path& target,
                                                           std::string_view bytes,
                                                           std::string_view fallback_name);

// Removes the temporaries of `target` (named as temp_path_for names them) that
// a process no longer alive on this machine left behind: only regular files
// (not links) owned by the current user, and never this process's own.
// Returns how many went. atomic_write calls it after each successful save.
std::size_t remove_dead_temporaries(const std::filesystem::path& target, std::string_view fallback_name);

// The file that a write to `target` replaces: `target` itself when nothing
// is there yet or it is a regular file; the file a symbolic link leads to
// when that is a regular file (the link is kept and written through).
// Anything else (a directory, a device, a named pipe, a socket, a link that
// leads nowhere or loops) is refused with an error that says what is there,
// and nothing is touched. A path that cannot be looked at is returned as it
// is, for the write itself to report.
Result<std::filesystem::path, IoError> resolve_write_target(const std::filesystem::path& target);

// Replaces `target` with `bytes`: a flushed temporary file beside it, then a
// rename over it, then a flush of the folder so that the rename survives a
// power loss. On any failure up to the rename (including a refused rename)
// the temporary file is removed, the target is left exactly as it was and the
// failing call's error is returned. The replaced file keeps the target's
// permission bits. A folder flush that fails is the call's error (the new
// content is in place but not yet durable); a file system or folder that
// cannot be flushed at all (no such operation, no right to open the folder)
// leaves the rename as durable as that system makes it, and is no error.
// The target is first resolved by resolve_write_target: only a regular file
// is ever replaced, and a link to one is written through.
Result<void, IoError> atomic_write(const std::filesystem::path& target, std::string_view bytes,
                                   std::string_view fallback_name);

// The same with the content made piece by piece while it is written, so that
// it is never held whole: every failure and guarantee as above, and a content
// that is not made whole (a false answer) fails the write, the target left
// as it was and no temporary file left behind.
Result<void, IoError> atomic_write(const std::filesystem::path& target, const FileContent& content,
                                   std::string_view fallback_name);

namespace detail {

// The file calls the operations above make, replaceable so that tests can
// provoke failures the real file system rarely gives (a refused rename, a
// write that takes nothing, a failed flush).
struct FileOps {
  Result<std::size_t, platform::OsError> (*write_some)(const platform::FileHandle&, const char*,
                                                       std::size_t);
  Result<void, platform::OsError> (*sync)(const platform::FileHandle&);
  Result<void, platform::OsError> (*rename)(const std::filesystem::path&,
                                            const std::filesystem::path&);
  Result<void, platform::OsError> (*sync_directory)(const std::filesystem::path&);
};

// The real file calls.
FileOps system_file_ops();

Result<void, IoError> write_new_file_synced(const FileOps& ops, const std::filesystem::path& path,
                                            std::string_view bytes);
Result<std::filesystem::path, IoError> write_temp_file_for(const FileOps& ops,
                                                           const std::filesystem::path& target,
                                                           std::string_view bytes,
                                                           std::string_view fallback_name);
Result<void, IoError> atomic_write(const FileOps& ops, const std::filesystem::path& target,
                                   std::string_view bytes, std::string_view fallback_name);
Result<std::filesystem::path, IoError> write_temp_file_for(const FileOps& ops,
                                                           const std::filesystem::path& target,
                                                           const FileContent& content,
                                                           std::string_view fallback_name);
Result<void, IoError> atomic_write(const FileOps& ops, const std::filesystem::path& target,
                                   const FileContent& content, std::string_view fallback_name);

}  // namespace detail
}  // namespace velmorin
