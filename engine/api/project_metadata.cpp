/*
 * Reads and edits the project records inside an OXS chart. Each change first passes a guard on the
 * file's kind, then gives edit_oxs_in_place a step that alters the parsed Chart and answers
 * through edit_and_write or edit_leave_file, which decides whether the file is written. Photo
 * paths stay in the chart as stored and are turned into display paths only in the answers. Paths
 * stored in a chart are screened by is_remote_or_device_path before they are looked up, since a
 * chart may come from anywhere.
 */
#include "engine/api/project_metadata.h"

#include <algorithm>
#include <cstdio>
#include <variant>

#include "engine/api/cell_inspection.h"
#include "engine/api/edit_frame.h"
#include "engine/api/file_access.h"
#include "engine/api/parse_cache.h"
#include "engine/core/stitch_walk.h"
#include "engine/core/text.h"
#include "engine/stores/data_dir.h"
#include "engine/stores/store_clock.h"

namespace velmorin {

namespace {

// A backslash separates only in the Windows syntax; in the POSIX one it is an ordinary file name
// character.
bool is_separator(char c, PathSyntax syntax) { return c == '/' || (syntax == PathSyntax::windows && c == '\\'); }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The folder part of a chart path; empty when the path has none.
std::string chart_folder(std::string_view chart_path) {
  return path_text(path_from_text(chart_path).parent_path());
}

// A failed stat for whatever reason, not just absence, counts as missing.
bool file_exists(const std::string& path) { return stat_path(path).ok(); }

// Builds copies and leaves the chart alone, so display paths never reach the file when the chart
// is written afterwards. A missing caption is shown as an empty string.
std::vector<ProjectPhoto> photos_for_display(const Chart& chart, const std::string& chart_path) {
  std::vector<ProjectPhoto> out;
  if (!chart.velmorin_photos) return out;
  for (const VelmorinPhoto& photo : chart.velmorin_photos->velmorin_photo) {
    ProjectPhoto shown;
    shown.uri = stored_path_display(photo.uri, chart_path);
    shown.caption = photo.caption.value_or(std::string());
    shown.taken_at = photo.taken_at;
    out.push_back(std::move(shown));
  }
  return out;
}

// Creates the project and tag records when they are absent, so callers can edit the list directly.
// The reference points into the chart and is valid only while those records stay in place.
std::vector<std::string>& tag_list(Chart& chart) {
  if (!chart.velmorin_project) chart.velmorin_project.emplace();
  if (!chart.velmorin_project->velmorin_tags) chart.velmorin_project->velmorin_tags.emplace();
  return chart.velmorin_project->velmorin_tags->velmorin_tag;
}

std::string allowed_statuses_text() {
  std::string out;
  for (std::string_view status : kProjectStatuses) {
    if (!out.empty()) out += ", ";
    out += status;
  }
  return out;
}

}  // namespace

bool is_remote_or_device_path(std::string_view text, PathSyntax syntax) {
  if (syntax != PathSyntax::windows) return false;
  // This form starts with a single backslash, so it must be caught before the next test, which
  // would answer false for it.
  if (text.size() >= 4 && text.substr(0, 4) == "\\??\\") return true;
  if (text.size() < 2 || !is_separator(text[0], syntax) || !is_separator(text[1], syntax)) return false;
  // Two leading separators: a UNC share, a device path or a verbatim path.
  // Only the verbatim form of a local drive ("\\?\C:" then a separator or
  // the end) stays on this machine.
  if (text.size() >= 6 && text.substr(0, 4) == "\\\\?\\" && is_ascii_letter(text[4]) && text[5] == ':') {
    // "\\?\C:" and "\\?\C:\a" are local and give false; "\\?\C:a" and "\\?\C:/a" give true, since
    // only a backslash is accepted after the colon here. "\\?\UNC\..." has no colon in sixth place
    // and falls through to the final true.
    return !(text.size() == 6 || text[6] == '\\');
  }
  return true;
}

std::string stored_path_display(std::string_view stored, std::string_view chart_path) {
  // Returns share and device forms as they stand, before any step that could look for the file.
  if (is_remote_or_device_path(stored)) return std::string(stored);
  const std::string resolved = resolve_stored_path(stored, chart_folder(chart_path));
  if (auto relinked = relink_missing_file(resolved, path_text(photos_dir()))) return *relinked;
  return resolved;
}

std::string utc_timestamp_text(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Clamped at zero: five seconds before 1970 becomes 0 and prints as 1970-01-01T00:00:00Z.
  const sys_seconds seconds{std::chrono::seconds{std::max<int64_t>(0, unix_seconds(time))}};
  // Splits the time into whole days and the rest of the day: 90061 seconds are 1 day and 3661
  // seconds, which print as 1970-01-02T01:01:01Z.
  const sys_days day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss clock{seconds - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::pair<std::uint32_t, std::uint32_t> project_stitch_counts(const Chart& chart) {
  std::uint32_t total = 0;
  std::uint32_t marked = 0;
  auto add = [&](bool is_marked) {
    ++total;
    if (is_marked) ++marked;
  };
  // The stitch kinds are different types, so the callback is generic and relies only on each
  // having a marked field.
  for_each_stitch(chart, [&](const auto& stitch) { add(stitch.marked); });
  return {total, marked};
}

Result<ProjectMetadata, std::string> project_show(const std::string& path) {
  if (auto oxs = require_oxs(path, "project_show: only .oxs has project metadata; got '.", "'"); !oxs) {
    return fail(std::move(oxs).error());
  }
  auto chart = read_oxs_chart_file(path);
  if (!chart) return fail(std::move(chart).error());

  ProjectMetadata out;
  // A chart without project records is no error: status and tags simply stay empty.
  if (const auto& project = chart->velmorin_project) {
    out.status = project->velmorin_status.value_or(std::string());
    if (project->velmorin_tags) out.tags = project->velmorin_tags->velmorin_tag;
  }
  out.photos = photos_for_display(*chart, path);
  const auto [total, marked] = project_stitch_counts(*chart);
  out.total_stitches = total;
  out.marked_stitches = marked;
  return out;
}

Result<void, std::string> project_set_status(const std::string& path, const std::string& status) {
  // " Active " is compared and stored as "active", while the refusal below quotes the text as the
  // caller gave it.
  const std::string normalized = ascii_lower(trim_unicode_white_space(status));
  const bool allowed = std::find(std::begin(kProjectStatuses), std::end(kProjectStatuses), normalized) !=
                       std::end(kProjectStatuses);
  if (!allowed) {
    return fail("project_set_status: unknown status '" + status + "'; allowed: " + allowed_statuses_text());
  }
  if (auto guard = require_oxs_for_project(path); !guard) return guard;
  // There is nothing to answer, so monostate fills the frame's result type and only success or
  // failure is passed on.
  auto done = edit_oxs_in_place<std::monostate>(path, WriteWording::Plain,
                                                [&](Chart& chart) -> EditStepResult<std::monostate> {
                                                  // Created only when absent: emplace on an existing
                                                  // record would replace it and lose its tags and
                                                  // source path.
                                                  if (!chart.velmorin_project) chart.velmorin_project.emplace();
                                                  chart.velmorin_project->velmorin_status = normalized;
                                                  return edit_and_write(std::monostate{});
                                                });
  if (!done) return fail(std::move(done).error());
  return {};
}

Result<std::vector<std::string>, std::string> project_add_tags(const std::string& path,
                                                               const std::vector<std::string>& tags) {
  if (auto guard = require_oxs_for_project(path); !guard) return fail(std::move(guard).error());
  using Tags = std::vector<std::string>;
  return edit_oxs_in_place<Tags>(path, WriteWording::Plain, [&](Chart& chart) -> EditStepResult<Tags> {
    Tags& list = tag_list(chart);
    for (const std::string& tag : tags) {
      const std::string_view trimmed = trim_unicode_white_space(tag);
      // The search covers tags added earlier in this same call: a list holding "a", given " a",
      // "B" and "B ", ends as "a", "B".
      if (trimmed.empty() || std::find(list.begin(), list.end(), trimmed) != list.end()) continue;
      list.emplace_back(trimmed);
    }
    // Passes the list without a move, because the chart still needs its tags when the file is
    // written.
    return edit_and_write(list);
  });
}

Result<std::vector<std::string>, std::string> project_remove_tag(const std::string& path,
                                                                 const std::string& tag) {
  if (auto guard = require_oxs_for_project(path); !guard) return fail(std::move(guard).error());
  using Tags = std::vector<std::string>;
  return edit_oxs_in_place<Tags>(path, WriteWording::Plain, [&](Chart& chart) -> EditStepResult<Tags> {
    Tags& list = tag_list(chart);
    // The text is not trimmed as it is when adding, so " a" does not remove "a".
    std::erase(list, tag);
    return edit_and_write(list);
  });
}

Result<std::vector<ProjectPhoto>, std::string> project_add_photo(const std::string& path,
                                                                 const std::string& photo_path,
                                                                 const std::string& caption,
                                                                 const std::string& taken_at) {
  if (auto guard = require_oxs_for_project(path); !guard) return fail(std::move(guard).error());
  using Photos = std::vector<ProjectPhoto>;
  return edit_oxs_in_place<Photos>(path, WriteWording::Plain, [&](Chart& chart) -> EditStepResult<Photos> {
    if (!chart.velmorin_photos) chart.velmorin_photos.emplace();
    VelmorinPhoto photo;
    // A blank time is replaced by the store clock's present time; any other text is kept exactly
    // as given, with no check of its format.
    photo.taken_at = trim_unicode_white_space(taken_at).empty() ? utc_timestamp_text(store_now()) : taken_at;
    photo.uri = photo_path;
    // The verbatim prefix is stripped from both paths so that they can be compared. With the chart
    // at /c/x.oxs, the photo /c/p/a.jpg is stored as p/a.jpg, which still holds when the folder is
    // moved as a whole. If the chart path has no folder or no relative path exists, the photo path
    // stays as given.
    const std::string folder = chart_folder(strip_verbatim_prefix(path));
    if (!folder.empty()) {
      if (auto relative = relative_path_between(strip_verbatim_prefix(photo_path), folder)) photo.uri = *relative;
    }
    if (!caption.empty()) photo.caption = caption;
    // Nothing looks for duplicates: adding the same photo twice gives two entries.
    chart.velmorin_photos->velmorin_photo.push_back(std::move(photo));
    return edit_and_write(photos_for_display(chart, path));
  });
}

Result<std::vector<ProjectPhoto>, std::string> project_remove_photo(const std::string& path,
                                                                    const std::string& photo_path) {
  if (auto guard = require_oxs_for_project(path); !guard) return fail(std::move(guard).error());
  using Photos = std::vector<ProjectPhoto>;
  return edit_oxs_in_place<Photos>(path, WriteWording::Plain, [&](Chart& chart) -> EditStepResult<Photos> {
    if (!chart.velmorin_photos) return edit_leave_file(Photos{});
    // Worked out once, so that a photo also matches when its stored text differs but leads to the
    // same display path.
    const std::string wanted = stored_path_display(photo_path, path);
    const std::size_t removed = std::erase_if(chart.velmorin_photos->velmorin_photo, [&](const VelmorinPhoto& p) {
      return p.uri == photo_path || stored_path_display(p.uri, path) == wanted;
    });
    Photos photos = photos_for_display(chart, path);
    // With no match the chart is unchanged, so the answer is the current list and the file is not
    // rewritten.
    if (removed == 0) return edit_leave_file(std::move(photos));
    return edit_and_write(std::move(photos));
  });
}

Result<std::optional<std::string>, std::string> get_oxs_source_path(const std::string& path) {
  if (auto guard = require_oxs_for_editor(path); !guard) return fail(std::move(guard).error());
  // A chart just read for its preview or palette is not parsed again: an
  // OXS file reads the same whatever the brand, and the key holds the file
  // as it is now.
  const std::optional<ChartCacheKey> key = cache_key({.path = path}, false);
  std::shared_ptr<const CachedChart> cached = key ? cache_lookup_any_brand(*key) : nullptr;
  // Declared outside the block so that a freshly read chart lives as long as the reference taken
  // into it below; for a cached chart the shared pointer does that job.
  std::optional<Chart> read;
  if (!cached) {
    auto chart = read_oxs_chart_file(path);
    if (!chart) return fail(std::move(chart).error());
    read = std::move(*chart);
  }
  const auto& project = cached ? cached->chart.velmorin_project : read->velmorin_project;
  // Having no record is a success with no value, and so are a share path and a vanished file; an
  // error is left for a file that is refused or cannot be read.
  if (!project || !project->velmorin_source_path) return std::optional<std::string>();
  const std::string& stored = *project->velmorin_source_path;
  // A foreign chart must not make the engine reach out to a network share.
  if (is_remote_or_device_path(stored)) return std::optional<std::string>();
  // Relative records are looked up from the chart's folder, as photos are:
  // the engine's working folder depends on how the program was started.
  std::string resolved = resolve_stored_path(stored, chart_folder(path));
  if (resolved.empty() || !file_exists(resolved)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(resolved));
}

}  // namespace velmorin
