#pragma once
// Path operations with which the stores keep paths portable: paths inside the
// data directory are stored relative to it with "/" separators and turned
// back into absolute paths when read; a missing file is looked for again by
// name in a given folder.
//
// Everything here works on path texts in one of two syntaxes. The Windows
// syntax knows drive letters ("C:"), UNC shares ("\\server\share"), device
// paths ("\\.\COM1") and the verbatim prefix ("\\?\"), and takes both "\" and
// "/" as separators (only "\" after a verbatim prefix). The POSIX syntax has
// "/" alone and treats "\" as an ordinary character. The host syntax is used
// unless another is named, so the Windows forms can be checked anywhere.
// Only relink_missing_file and the canonical step of path_relative_to touch
// the file system.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmorin {

enum class PathSyntax { posix, windows };

#ifdef _WIN32
inline constexpr PathSyntax kHostPathSyntax = PathSyntax::windows;
#else
inline constexpr PathSyntax kHostPathSyntax = PathSyntax::posix;
#endif

enum class PathComponentKind { prefix, root, current, parent, normal };

// One component of a path; `text` views the path text it came from.
struct PathComponent {
  PathComponentKind kind;
  std::string_view text;
};

// Splits a path: an optional prefix (Windows only), a root separator, then
// names, "." and "..". Repeated separators count as one; a "." that is not
// the first component is dropped (it is kept after a verbatim prefix).
std::vector<PathComponent> path_components(std::string_view path, PathSyntax syntax = kHostPathSyntax);

// Components compare byte for byte, except that drive letters ignore case.
bool path_components_equal(const PathComponent& a, const PathComponent& b,
                           PathSyntax syntax = kHostPathSyntax);

// Absolute: a root (POSIX); a drive with a root, or a UNC, device or verbatim
// path (Windows).
bool is_absolute_path(std::string_view path, PathSyntax syntax = kHostPathSyntax);

// The verbatim prefix is exactly the four characters "\\?\" at the start.
bool has_verbatim_prefix(std::string_view path);
std::string_view strip_verbatim_prefix(std::string_view path);

// The final component when it is a name; none for a path that ends in "..",
// a root or a prefix, or is empty.
std::optional<std::string_view> path_file_name(std::string_view path,
                                               PathSyntax syntax = kHostPathSyntax);

// Appends a component or path the way the platform joins paths: a separator
// between names (none directly after a bare drive "C:"), an absolute or
// prefixed addition replaces the whole, a rooted one keeps only the drive.
std::string join_path(std::string_view base, std::string_view addition,
                      PathSyntax syntax = kHostPathSyntax);

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string lossy_text(std::string_view bytes);

// The path as (lossy) text with every "\" turned into "/".
std::string slash_path_string(std::string_view path);

// The path relative to the base with "/" separators when it lies inside the
// base (lexically, after dropping a verbatim prefix from the path, else after
// canonicalising both on the host); else the path exactly as given.
std::string path_relative_to(std::string_view path, std::string_view base,
                             PathSyntax syntax = kHostPathSyntax);

// The path as seen from the base directory ("../b/c.jpg", "." for the same
// directory); none when either is not absolute or their prefixes differ.
std::optional<std::string> relative_path_between(std::string_view path, std::string_view base,
                                                 PathSyntax syntax = kHostPathSyntax);

// An absolute path for a stored path: absolute or verbatim texts come back
// unchanged, relative ones are joined to the base with "." dropped and ".."
// taking back one component (never the base's first). Purely lexical.
std::string resolve_stored_path(std::string_view stored, std::string_view base,
                                PathSyntax syntax = kHostPathSyntax);

// When nothing exists at the path but a file or folder of the same name
// exists in the folder (and is not the same path), that path in the folder.
std::optional<std::string> relink_missing_file(std::string_view path, std::string_view folder,
                                               PathSyntax syntax = kHostPathSyntax);

}  // namespace velmorin
