/*
 * Keeps one process-wide data directory behind a mutex and derives the store paths from it.
 * data_dir() reads the setting afresh on each call, so a later set_data_dir shows in the next
 * result but not in paths already handed out. Of the path builders, only data_file_path creates
 * anything on disk.
 */
#include "engine/stores/data_dir.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>

#include "engine/core/errors.h"

namespace velmorin {

namespace {

namespace fs = std::filesystem;

struct DataDirSetting {
  std::mutex lock;
  std::optional<std::string> path;
};

DataDirSetting& setting() {
  static DataDirSetting instance;
  return instance;
}

}  // namespace

std::string path_text(const fs::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.native();
#endif
}

fs::path path_from_text(std::string_view text) {
#ifdef _WIN32
  return fs::path(std::u8string(text.begin(), text.end()));
#else
  return fs::path(std::string(text));
#endif
}

bool has_metadata(const fs::path& path) {
  // Any error gives false, so a path the user may not look at counts the same as one that is
  // absent.
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec;
}

Result<void, std::string> set_data_dir(std::string_view path) {
  if (path.empty()) return fail(kind_message(ErrorKind::BadOption, "set_data_dir: the data directory path is empty"));
  std::lock_guard guard(setting().lock);
  setting().path = std::string(path);
  return {};
}

fs::path fallback_data_dir(const char* home, const char* userprofile) {
  // A home of "/home/ana" gives "/home/ana/.velmorin"; an empty one gives the relative
  // ".velmorin".
  const char* base = home != nullptr ? home : userprofile != nullptr ? userprofile : ".";
  return path_from_text(base) / ".velmorin";
}

fs::path data_dir() {
  {
    std::lock_guard guard(setting().lock);
    if (setting().path) return path_from_text(*setting().path);
  }
  return fallback_data_dir(std::getenv("HOME"), std::getenv("USERPROFILE"));
}

Result<fs::path, std::string> data_file_path(std::string_view file_name) {
  // Read once, so the directory created and the one returned agree even if the setting changes
  // meanwhile.
  const fs::path dir = data_dir();
  if (!has_metadata(dir)) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail("creating data dir " + path_text(dir) + ": " + ec.message());
  }
  return dir / path_from_text(file_name);
}

fs::path photos_dir() { return data_dir() / "velmorin" / "photos"; }

fs::path library_dir() { return data_dir() / "velmorin" / "library"; }

}  // namespace velmorin
