#pragma once
// The engine's locks across processes: lock files in the "locks" folder of
// the data directory, a folder of this user's own that no other user can
// make first. Every process that shares a store file shares the data
// directory, so it shares the store's lock too. A store has one lock file of
// its own; charts share a fixed number of lock files by a hash of their
// edit-lock key, so the folder never holds more than that many, however many
// charts are edited. When no safe lock can be had the caller refuses its
// write.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/result.h"
#include "engine/platform/file_lock.h"

namespace velmorin {

// How many lock files the charts share.
inline constexpr std::size_t kChartLockFiles = 64;

// The folder of the lock files: the data directory / "locks".
std::filesystem::path lock_folder();

// The lock file of a chart's edit-lock key: "chart-{nn}.lock", nn being one
// of kChartLockFiles two-digit hexadecimal numbers.
std::string chart_lock_file_name(std::string_view key);

// Waits for and takes the chart's lock. The error is "[io_error] locking
// {subject}: {why}", `subject` being the path as the caller received it.
Result<platform::ProcessLock, std::string> lock_chart_across_processes(std::string_view key,
                                                                       std::string_view subject);

// Waits for and takes the lock of a store file: the lock file named after
// it in the "locks" folder beside it (the data directory's). The error is
// "[io_error] locking {store_file}: {why}".
Result<platform::ProcessLock, std::string> lock_store_across_processes(const std::filesystem::path& store_file);

}  // namespace velmorin
