#pragma once
// The list of charts the user opened most recently, kept in "recent.json" in
// the data directory, most recent first. Each function takes the recent-files
// lock across its load, change and save, so concurrent calls never lose each
// other's changes. Errors are texts led by "[io_error]".

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace velmorin {

// One row of the list as the application sees it: the path absolute (stored
// relative paths are resolved against the data directory).
struct RecentFileEntry {
  std::string path;
  std::string display_name;
  uint64_t opened_at = 0;

  bool operator==(const RecentFileEntry&) const = default;
};

// A push leaves at most this many rows.
inline constexpr size_t kMaxRecentFiles = 20;

// The list as stored; a chart that has gone missing but whose file name is in
// the library folder comes back (and is stored) with the library path.
Result<std::vector<RecentFileEntry>, std::string> recent_files_list();

// Puts the file first (canonical path where the file exists, without the
// verbatim prefix), drops earlier rows for the same path, keeps at most
// kMaxRecentFiles rows and returns the list.
Result<std::vector<RecentFileEntry>, std::string> recent_files_push(std::string_view path);

// Drops the rows for the path as given and as resolved against the data
// directory; the file is rewritten only when something was dropped.
Result<std::vector<RecentFileEntry>, std::string> recent_files_remove(std::string_view path);

// Deletes "recent.json"; a missing file is not an error.
Result<void, std::string> recent_files_clear();

// The name shown for a path: its file name without the last extension
// ("rose.garden.oxs" gives "rose.garden", ".hidden" stays whole), or "chart"
// for a path without a file name.
std::string recent_display_name(std::string_view path);

// --- The file itself (callers hold the recent-files lock) -------------------

struct LoadedRecentFiles {
  std::vector<RecentFileEntry> rows;
  // The file on disk holds something that did not read (not an array, or a
  // skipped row); `original` keeps its bytes so they can be set aside before
  // the file is rewritten.
  bool unreadable = false;
  std::string original;
};

// Reads "recent.json" (a missing file gives no rows), resolves the paths and
// relinks missing charts into the library folder, rewriting the file when it
// relinked one. Errors: "creating data dir ...", "reading recent-files cache
// <path>: <cause>".
Result<LoadedRecentFiles, std::string> load_recent_files();

// Writes the rows, paths inside the data directory made relative. When the
// loaded file was unreadable, its bytes are first kept as "recent.json.bad"
// (once: a successful save marks `loaded` as readable).
// Errors: "creating data dir ...", "keeping unreadable recent-files cache as
// <path>: <cause>", "serializing recent-files cache: <cause>", "writing
// <path>: <cause>".
Result<void, std::string> save_recent_files(std::span<const RecentFileEntry> rows,
                                            LoadedRecentFiles& loaded);

}  // namespace velmorin
