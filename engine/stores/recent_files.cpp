/*
 * Keeps the recent list as a small cache file that is repaired rather than refused when parts of
 * it do not read. Loading resolves and relinks paths and remembers the raw bytes of a damaged
 * file; saving sets those bytes aside before it replaces the file, so the same LoadedRecentFiles
 * must travel from load to save. Push and remove run through change_store with the three steps
 * below, while list and clear take the mutex themselves. The inner functions return bare error
 * texts, and the outer ones add the error kind.
 */
#include "engine/stores/recent_files.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "engine/core/errors.h"
#include "engine/stores/data_dir.h"
#include "engine/stores/store_clock.h"
#include "engine/stores/store_files.h"
#include "engine/stores/store_paths.h"
#include "engine/stores/store_round.h"

namespace velmorin {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRecentFileName = "recent.json";

// Not recursive: load_recent_files and save_recent_files do not take it themselves, so a caller
// can hold it around both.
std::mutex& recent_lock() {
  static std::mutex lock;
  return lock;
}

std::string io_error(std::string_view text) { return kind_message(ErrorKind::IoError, text); }

bool same_recent_path(std::string_view a, std::string_view b) {
  // Both sides are stripped, so a row stored with the prefix still matches. The rest is compared
  // exactly, letter case included.
  return strip_verbatim_prefix(a) == strip_verbatim_prefix(b);
}

// Takes two spellings of one path and drops the rows that match either; passing the same text
// twice is fine. The texts must not point into `rows`, whose elements move during the erase.
size_t remove_recent_paths(std::vector<RecentFileEntry>& rows, std::string_view first, std::string_view second) {
  const size_t before = rows.size();
  std::erase_if(rows, [&](const RecentFileEntry& row) {
    return same_recent_path(row.path, first) || same_recent_path(row.path, second);
  });
  return before - rows.size();
}

}  // namespace

std::string recent_display_name(std::string_view path) {
  const auto name = path_file_name(path);
  if (!name) return "chart";
  const std::string text = lossy_text(*name);
  const size_t dot = text.rfind('.');
  // A dot at position 0 marks a hidden name, not an extension; cutting there would leave an empty
  // name. A trailing dot is cut: "rose." gives "rose".
  if (dot == std::string::npos || dot == 0) return text;
  return text.substr(0, dot);
}

namespace {

// Declared ahead because loading saves the list again after a relink.
Result<void, std::string> save_recent_files_at(const fs::path& file, std::span<const RecentFileEntry> rows,
                                               LoadedRecentFiles& loaded);

Result<LoadedRecentFiles, std::string> load_recent_files_at(const fs::path& file) {
  auto text = read_store_text(file);
  if (!text) return fail("reading recent-files cache " + path_text(file) + ": " + text.error());
  LoadedRecentFiles loaded;
  // No file yet is an ordinary empty list, not a damaged one, so `unreadable` stays false.
  if (!text->has_value()) return loaded;

  RecentRows read = read_recent_json(**text);
  loaded.unreadable = read.unreadable;
  // Moved only after the parse above has finished with the text. The rows that did read are still
  // used below.
  if (read.unreadable) loaded.original = std::move(**text);

  const std::string base = path_text(data_dir());
  const std::string library = path_text(library_dir());
  bool relinked = false;
  for (StoredRecent& row : read.rows) {
    // The path is made absolute before the check for a missing file. A relink changes only the
    // path; the shown name and the time opened stay.
    RecentFileEntry entry{resolve_stored_path(row.path, base), std::move(row.display_name), row.opened_at_epoch};
    if (auto moved = relink_missing_file(entry.path, library)) {
      entry.path = *std::move(moved);
      relinked = true;
    }
    loaded.rows.push_back(std::move(entry));
  }
  if (relinked) {
    // The listing stands even when the rewrite fails; the next call relinks again.
    auto saved = save_recent_files_at(file, loaded.rows, loaded);
    (void)saved;
  }
  return loaded;
}

// `rows` may be a view of `loaded.rows`, as it is for the load and the save step, so this function
// must not change that vector; it touches only `unreadable` and `original`.
Result<void, std::string> save_recent_files_at(const fs::path& file, std::span<const RecentFileEntry> rows,
                                               LoadedRecentFiles& loaded) {
  const std::string base = path_text(data_dir());
  std::vector<StoredRecent> stored;
  stored.reserve(rows.size());
  for (const RecentFileEntry& row : rows) {
    stored.push_back({path_relative_to(row.path, base), row.display_name, row.opened_at});
  }
  // Serialised before any file is written, so a failure here leaves both the list and an earlier
  // ".bad" copy as they were.
  auto bytes = write_recent_json(stored);
  if (!bytes) return fail("serializing recent-files cache: " + bytes.error());

  if (loaded.unreadable) {
    // Whatever did not read is set aside rather than overwritten, so a hand
    // edit gone wrong can still be recovered.
    fs::path bad = file;
    bad += ".bad";
    if (auto kept = replace_store_file(bad, loaded.original, "recent.json.bad"); !kept) {
      return fail("keeping unreadable recent-files cache as " + path_text(bad) + ": " + kept.error());
    }
    // Cleared once the copy is on disk; otherwise another save with the same object would replace
    // the ".bad" file with the emptied text.
    loaded.unreadable = false;
    loaded.original.clear();
  }
  if (auto written = replace_store_file(file, *bytes, kRecentFileName); !written) {
    return fail("writing " + path_text(file) + ": " + written.error());
  }
  return {};
}

// The recent list's steps in the stores' round, every error led by its kind.
constexpr StoreFileSteps<LoadedRecentFiles> kRecentSteps{
    []() -> Result<fs::path, std::string> {
      auto file = data_file_path(kRecentFileName);
      if (!file) return fail(io_error(file.error()));
      return file;
    },
    [](const fs::path& file) -> Result<LoadedRecentFiles, std::string> {
      auto loaded = load_recent_files_at(file);
      if (!loaded) return fail(io_error(loaded.error()));
      return loaded;
    },
    [](LoadedRecentFiles& loaded, const fs::path& file) -> Result<void, std::string> {
      auto saved = save_recent_files_at(file, loaded.rows, loaded);
      if (!saved) return fail(io_error(saved.error()));
      return {};
    }};

}  // namespace

Result<LoadedRecentFiles, std::string> load_recent_files() {
  auto file = data_file_path(kRecentFileName);
  if (!file) return fail(std::move(file).error());
  return load_recent_files_at(*file);
}

Result<void, std::string> save_recent_files(std::span<const RecentFileEntry> rows, LoadedRecentFiles& loaded) {
  auto file = data_file_path(kRecentFileName);
  if (!file) return fail(std::move(file).error());
  return save_recent_files_at(*file, rows, loaded);
}

Result<std::vector<RecentFileEntry>, std::string> recent_files_list() {
  // Listing needs the lock too, because loading may rewrite the file after a relink.
  std::lock_guard guard(recent_lock());
  auto loaded = load_recent_files();
  if (!loaded) return fail(io_error(loaded.error()));
  return std::move(loaded->rows);
}

Result<std::vector<RecentFileEntry>, std::string> recent_files_push(std::string_view path) {
  std::string entry_path;
  std::error_code ec;
  // Resolves links and relative parts so that one file gets one row however it was reached. It
  // fails for a file that does not exist, and the text as given is used then.
  const fs::path canonical = fs::canonical(path_from_text(path), ec);
  // Paths are bytes on some platforms; the list holds them as text.
  entry_path = lossy_text(ec ? path : std::string_view(path_text(canonical)));
  entry_path = std::string(strip_verbatim_prefix(entry_path));
  // unix_seconds gives no negative values, so the cast to unsigned keeps the number.
  RecentFileEntry entry{entry_path, recent_display_name(entry_path), static_cast<uint64_t>(unix_seconds(store_now()))};

  auto loaded = change_store(recent_lock(), kRecentSteps, [&](LoadedRecentFiles& l) -> Result<bool, std::string> {
    // Old rows go before the new one is added and the list is cut last. With 20 rows, pushing a
    // listed file goes to 19 and back to 20 and loses nothing else; pushing a new one makes 21 and
    // drops the oldest.
    remove_recent_paths(l.rows, entry.path, entry.path);
    l.rows.insert(l.rows.begin(), std::move(entry));
    if (l.rows.size() > kMaxRecentFiles) l.rows.resize(kMaxRecentFiles);
    return true;
  });
  if (!loaded) return fail(std::move(loaded).error());
  return std::move(loaded->rows);
}

Result<std::vector<RecentFileEntry>, std::string> recent_files_remove(std::string_view path) {
  auto loaded = change_store(recent_lock(), kRecentSteps, [&](LoadedRecentFiles& l) -> Result<bool, std::string> {
    // Loaded rows hold absolute paths, so a relative argument matches only once resolved; the text
    // as given is tried as well.
    const std::string resolved = resolve_stored_path(path, path_text(data_dir()));
    return remove_recent_paths(l.rows, resolved, path) > 0;
  });
  if (!loaded) return fail(std::move(loaded).error());
  return std::move(loaded->rows);
}

Result<void, std::string> recent_files_clear() {
  std::lock_guard guard(recent_lock());
  auto file = data_file_path(kRecentFileName);
  if (!file) return fail(io_error(file.error()));
  auto across = lock_store_across_processes(*file);
  // This error already carries its kind, so it passes through unwrapped.
  if (!across) return fail(std::move(across).error());
  if (!has_metadata(*file)) return {};
  std::error_code ec;
  // remove also returns false without an error when the file has vanished since the check, and
  // that counts as cleared. A "recent.json.bad" copy is left alone.
  if (!fs::remove(*file, ec) && ec) return fail(io_error("removing recent-files cache: " + ec.message()));
  return {};
}

}  // namespace velmorin
