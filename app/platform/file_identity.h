// Which file a path names, and moving a file to a name no file has.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace velmorin::app {

// What tells one state of a file from another: another file put under the
// name (as an atomic replace does) or a change in place gives another
// identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` (a link followed); none when there is none.
std::optional<FileIdentity> fileIdentity(const QString& path);

// Renames `from` to `to` unless a file of that name exists. Answers false
// when the name is taken; throws std::system_error when the rename fails
// otherwise.
bool renameUnlessTaken(const QString& from, const QString& to);

}  // namespace velmorin::app
