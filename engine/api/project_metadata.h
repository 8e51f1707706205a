#pragma once
// Project metadata: an OXS chart doubles as the record of a stitching
// project. Its extension records hold a status, tags, the path of the file it
// was imported from and progress photos. project_show and
// get_oxs_source_path read them straight from the file; the other functions
// change them through the in-place edit frame and answer with the whole
// collection after the change.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/api_records.h"
#include "engine/core/chart.h"
#include "engine/core/result.h"
#include "engine/stores/store_paths.h"

namespace velmorin {

// The allowed project statuses, in the order the refusal lists them.
inline constexpr std::string_view kProjectStatuses[] = {"wishlist", "stash",    "active",
                                                        "paused",   "finished", "frogged"};

// Status, tags, photos (with their display paths) and the stitch counts of
// every stitch kind. Reads the file without edit lock or cache.
Result<ProjectMetadata, std::string> project_show(const std::string& path);

// Stores the status trimmed and lower-cased; anything but the six allowed
// values is refused, whatever the file's kind.
Result<void, std::string> project_set_status(const std::string& path, const std::string& status);

// Appends each tag, trimmed, unless it is empty or already present (case
// counts); returns every tag after the change.
Result<std::vector<std::string>, std::string> project_add_tags(const std::string& path,
                                                               const std::vector<std::string>& tags);

// Removes every tag equal to `tag` byte for byte; returns every tag after.
Result<std::vector<std::string>, std::string> project_remove_tag(const std::string& path,
                                                                 const std::string& tag);

// Appends a photo: its path relative to the chart's folder where possible, the
// caption (none when empty) and `taken_at` (now, in UTC, when blank). Returns
// every photo after the change.
Result<std::vector<ProjectPhoto>, std::string> project_add_photo(const std::string& path,
                                                                 const std::string& photo_path,
                                                                 const std::string& caption,
                                                                 const std::string& taken_at);

// Removes every photo named by `photo_path`, as stored or as displayed; the
// file is left untouched when none matches. The photo file itself stays.
Result<std::vector<ProjectPhoto>, std::string> project_remove_photo(const std::string& path,
                                                                    const std::string& photo_path);

// The recorded source file when it still exists. A relative record is looked
// up from the chart's own folder and answered joined to it; a record in a
// share or device form is never looked up (none).
Result<std::optional<std::string>, std::string> get_oxs_source_path(const std::string& path);

// ---- Helpers, public for their tests ----------------------------------------

// Where a path stored in a chart file points: a relative text from the
// chart's folder; when nothing is there but a file of the same name lies in
// the data directory's photo folder, that file.
std::string stored_path_display(std::string_view stored, std::string_view chart_path);

// True for the path forms that reach beyond the local disks in the given
// syntax: on Windows, UNC shares ("\\server\share", "//server/share"), device
// and verbatim paths ("\\.\", "\\?\", "\??\") other than a verbatim drive
// ("\\?\C:\..."). A chart file's paths in these forms are never looked up.
// Always false for the POSIX syntax.
bool is_remote_or_device_path(std::string_view text, PathSyntax syntax = kHostPathSyntax);

// A time as "YYYY-MM-DDTHH:MM:SSZ" in UTC; times before 1970 give the epoch.
std::string utc_timestamp_text(std::chrono::system_clock::time_point time);

// The stitch counts of project_show: every full, part and back stitch and
// ornament once, and how many of them are marked.
std::pair<std::uint32_t, std::uint32_t> project_stitch_counts(const Chart& chart);

}  // namespace velmorin
