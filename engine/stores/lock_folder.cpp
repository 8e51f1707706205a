/*
 * Turns a chart key or a store file into a lock file name and a folder, then takes that lock for
 * the calling process. Both routes meet in lock_named, which makes the parent directory, asks the
 * platform layer for the lock and words every failure alike. The lock comes back by move, so the
 * caller owns it.
 */
#include "engine/stores/lock_folder.h"

#include <cstdint>
#include <cstdio>
#include <system_error>

#include "engine/core/errors.h"
#include "engine/core/hash.h"
#include "engine/stores/data_dir.h"

namespace velmorin {

namespace {

// The lock file `file_name` in the "locks" folder of `dir`, which is made
// first when it is not there.
Result<platform::ProcessLock, std::string> lock_named(const std::filesystem::path& dir, std::string_view file_name,
                                                      std::string_view subject) {
  const auto refuse = [&](const std::string& why) {
    return fail(kind_error(ErrorKind::IoError, "locking " + std::string(subject), why));
  };
  if (!has_metadata(dir)) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return refuse("cannot create data dir " + path_text(dir) + ": " + ec.message());
  }
  auto lock = platform::lock_in_private_folder(dir / "locks", file_name);
  if (!lock) return refuse(lock.error() + "; the file is left unchanged");
  return std::move(*lock);
}

}  // namespace

std::filesystem::path lock_folder() { return data_dir() / "locks"; }

std::string chart_lock_file_name(std::string_view key) {
  // Room for the 13 characters and the terminator. A hash of 200 leaves 200 % 64 = 8, hence
  // "chart-08.lock"; charts that share a remainder wait for each other.
  char name[32];
  std::snprintf(name, sizeof name, "chart-%02x.lock", static_cast<unsigned>(fnv1a(key) % kChartLockFiles));
  return name;
}

Result<platform::ProcessLock, std::string> lock_chart_across_processes(std::string_view key,
                                                                       std::string_view subject) {
  return lock_named(data_dir(), chart_lock_file_name(key), subject);
}

Result<platform::ProcessLock, std::string> lock_store_across_processes(const std::filesystem::path& store_file) {
  std::filesystem::path dir = store_file.parent_path();
  // A bare "recent.json" has no parent, and an empty path would look like a missing directory;
  // with "." the lock becomes "./locks/recent.json.lock".
  if (dir.empty()) dir = ".";
  return lock_named(dir, path_text(store_file.filename()) + ".lock", path_text(store_file));
}

}  // namespace velmorin
