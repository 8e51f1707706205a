#pragma once
// The engine's data directory: where its store files live, with the photo and
// chart-library folders below it. The application names it once at start-up;
// until then the engine falls back to ".velmorin" under the user's home.

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/result.h"

namespace velmorin {

// Stores the path text, unchanged, as the data directory, replacing any
// earlier one. Nothing is checked or created. An empty text is refused with
// "[bad_option] ..." (it would scatter the store files over whatever the
// current directory happens to be).
Result<void, std::string> set_data_dir(std::string_view path);

// The data directory: the stored setting exactly as given, else HOME, else
// USERPROFILE, else the current directory, joined with ".velmorin". Never
// fails and creates nothing.
std::filesystem::path data_dir();

// The fall-back rule on its own: the first defined of the two variables (an
// empty value still counts), else ".", joined with ".velmorin".
std::filesystem::path fallback_data_dir(const char* home, const char* userprofile);

// The data directory joined with the file name, creating the directory and
// its parents first when the file system knows nothing of it. The only error
// is "creating data dir <dir>: <system text>".
Result<std::filesystem::path, std::string> data_file_path(std::string_view file_name);

// data directory / "velmorin" / "photos" and / "library"; nothing is created.
std::filesystem::path photos_dir();
std::filesystem::path library_dir();

// Whether the file system has metadata for the path (something exists there,
// following symbolic links).
bool has_metadata(const std::filesystem::path& path);

// A path as the text the path operations and store files work with (UTF-8 on
// Windows, the native bytes elsewhere), and back.
std::string path_text(const std::filesystem::path& path);
std::filesystem::path path_from_text(std::string_view text);

}  // namespace velmorin
