/*
 * Splits path texts of either syntax into components and builds the other path operations on that
 * split. parse_path takes off a prefix with parse_prefix, then collects the root and the parts
 * between separators. Comparing, stripping and resolving work on these lists instead of raw text,
 * so doubled separators and dropped "." parts do not disturb a match. Components are views, so the
 * text they were parsed from must outlive them. Existence checks and canonicalising ask the host's
 * file system; the rest is computed from the text alone.
 */
#include "engine/stores/store_paths.h"

#include <filesystem>
#include <system_error>

#include "engine/core/utf8.h"
#include "engine/stores/data_dir.h"

namespace velmorin {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kVerbatim = "\\\\?\\";

enum class PrefixKind { none, verbatim, verbatim_unc, verbatim_disk, device, unc, disk };

struct Prefix {
  PrefixKind kind = PrefixKind::none;
  // Bytes of the prefix without the separator after it: 2 for "C:", 6 for "\\?\C:".
  size_t length = 0;
};

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether "/" separates depends on the prefix, so the prefix has to be parsed before the rest can
// be split.
bool is_separator(char c, PathSyntax syntax, bool verbatim) {
  if (syntax == PathSyntax::posix) return c == '/';
  return c == '\\' || (!verbatim && c == '/');
}

// The text up to the next separator and the length consumed with it.
std::pair<std::string_view, size_t> next_part(std::string_view text, bool verbatim) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' || (!verbatim && text[i] == '/')) return {text.substr(0, i), i + 1};
  }
  // With no separator left the whole text counts as consumed, so a caller's substr(used) gives an
  // empty view and does not throw.
  return {text, text.size()};
}

// Only backslashes open a UNC, device or verbatim prefix; "//srv/data" has none and parses as a
// root and two names. The "?" and "." forms must be tested before plain UNC, which would otherwise
// take those characters for a server name.
Prefix parse_prefix(std::string_view path, PathSyntax syntax) {
  if (syntax == PathSyntax::posix) return {};
  if (path.substr(0, 2) == "\\\\") {
    std::string_view rest = path.substr(2);
    if (rest.substr(0, 2) == "?\\") {
      rest = rest.substr(2);
      if (rest.substr(0, 4) == "UNC\\") {
        rest = rest.substr(4);
        const auto [server, used] = next_part(rest, true);
        const auto [share, used2] = next_part(rest.substr(used), true);
        (void)used2;
        // The 8 covers "\\?\UNC\"; server "srv" and share "data" give 8 + 3 + 1 + 4 = 16.
        return {PrefixKind::verbatim_unc, 8 + server.size() + (share.empty() ? 0 : 1 + share.size())};
      }
      const auto [part, used] = next_part(rest, true);
      (void)used;
      if (part.size() == 2 && is_letter(part[0]) && part[1] == ':') return {PrefixKind::verbatim_disk, 6};
      return {PrefixKind::verbatim, 4 + part.size()};
    }
    if (rest.substr(0, 2) == ".\\") {
      const auto [device, used] = next_part(rest.substr(2), false);
      (void)used;
      return {PrefixKind::device, 4 + device.size()};
    }
    const auto [server, used] = next_part(rest, false);
    const auto [share, used2] = next_part(rest.substr(used), false);
    (void)used2;
    // Both names are needed: "\\srv\data\x" has a prefix of 2 + 3 + 1 + 4 = 10 bytes, while
    // "\\srv" falls through and is read as a rooted path without a prefix.
    if (!server.empty() && !share.empty()) return {PrefixKind::unc, 2 + server.size() + 1 + share.size()};
    return {};
  }
  if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') return {PrefixKind::disk, 2};
  return {};
}

bool is_verbatim(PrefixKind kind) {
  return kind == PrefixKind::verbatim || kind == PrefixKind::verbatim_unc || kind == PrefixKind::verbatim_disk;
}

struct Parsed {
  Prefix prefix;
  // True only when a separator really stands after the prefix. The implied root of a UNC or device
  // path adds a root component but leaves this false.
  bool physical_root = false;
  std::vector<PathComponent> components;
};

Parsed parse_path(std::string_view path, PathSyntax syntax) {
  Parsed out;
  out.prefix = parse_prefix(path, syntax);
  const bool verbatim = is_verbatim(out.prefix.kind);
  size_t at = out.prefix.length;
  if (out.prefix.kind != PrefixKind::none) {
    out.components.push_back({PathComponentKind::prefix, path.substr(0, at)});
  }
  if (at < path.size() && is_separator(path[at], syntax, verbatim)) {
    out.physical_root = true;
    out.components.push_back({PathComponentKind::root, path.substr(at, 1)});
    ++at;
  } else if (out.prefix.kind == PrefixKind::unc || out.prefix.kind == PrefixKind::device) {
    // These prefixes stand for a root of their own.
    out.components.push_back({PathComponentKind::root, path.substr(at, 0)});
  }
  // A bare drive does not count as a root: in "C:.\x" the "." is still the leading part of a
  // relative path and is kept.
  const bool has_root = out.physical_root || (out.prefix.kind != PrefixKind::none &&
                                              out.prefix.kind != PrefixKind::disk);
  bool first = true;
  // After a trailing separator `at` equals path.size(); the part is then empty, adds nothing and
  // ends the loop.
  while (at <= path.size()) {
    size_t end = at;
    while (end < path.size() && !is_separator(path[end], syntax, verbatim)) ++end;
    const std::string_view part = path.substr(at, end - at);
    if (part == ".") {
      // Only a leading "." of a relative path survives (and every "." after a
      // verbatim prefix).
      if (verbatim || (first && !has_root)) out.components.push_back({PathComponentKind::current, part});
    } else if (part == "..") {
      // Kept rather than cancelled against the name before it: "/a/../b" yields "/", "a", ".." and
      // "b".
      out.components.push_back({PathComponentKind::parent, part});
    } else if (!part.empty()) {
      out.components.push_back({PathComponentKind::normal, part});
    }
    first = false;
    if (end >= path.size()) break;
    at = end + 1;
  }
  return out;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whole components are compared, so "/data" is no prefix of "/database/x". An empty base matches
// every path.
bool components_prefix_of(const std::vector<PathComponent>& base, const std::vector<PathComponent>& path,
                          PathSyntax syntax) {
  if (base.size() > path.size()) return false;
  for (size_t i = 0; i < base.size(); ++i) {
    if (!path_components_equal(base[i], path[i], syntax)) return false;
  }
  return true;
}

// The text of the path from its component `from` to its last component.
std::string_view rest_text(std::string_view path, const std::vector<PathComponent>& comps, size_t from) {
  // The result is cut from the original text by pointer distance, so `comps` must come from this
  // very `path`. Inner "." parts and doubled separators survive: "/a/b/./c" from component 2 gives
  // "b/./c".
  if (from >= comps.size()) return {};
  const char* begin = comps[from].text.data();
  const char* end = comps.back().text.data() + comps.back().text.size();
  return path.substr(static_cast<size_t>(begin - path.data()), static_cast<size_t>(end - begin));
}

// A path equal to the base gives an empty string, which callers must keep apart from nullopt, the
// answer for a path outside the base.
std::optional<std::string> strip_base(std::string_view path, std::string_view base, PathSyntax syntax) {
  const auto path_comps = path_components(path, syntax);
  const auto base_comps = path_components(base, syntax);
  if (!components_prefix_of(base_comps, path_comps, syntax)) return std::nullopt;
  return slash_path_string(rest_text(path, path_comps, base_comps.size()));
}

bool exists_here(std::string_view text) { return has_metadata(path_from_text(text)); }

}  // namespace

std::vector<PathComponent> path_components(std::string_view path, PathSyntax syntax) {
  return parse_path(path, syntax).components;
}

bool path_components_equal(const PathComponent& a, const PathComponent& b, PathSyntax syntax) {
  if (a.kind != b.kind) return false;
  // Roots match whatever their text: "\", "/" or the empty text of an implied root.
  if (a.kind == PathComponentKind::root) return true;
  if (a.kind != PathComponentKind::prefix) return a.text == b.text;
  const Prefix pa = parse_prefix(a.text, syntax);
  const Prefix pb = parse_prefix(b.text, syntax);
  if (pa.kind != pb.kind || a.text.size() != b.text.size()) return false;
  // Drive letters compare without regard to case; everything else exactly.
  const size_t drive_at = pa.kind == PrefixKind::disk ? 0 : pa.kind == PrefixKind::verbatim_disk ? 4 : a.text.size();
  // For prefixes without a drive letter drive_at equals the text size, an index this loop never
  // reaches, so every byte is compared exactly.
  for (size_t i = 0; i < a.text.size(); ++i) {
    const bool same = i == drive_at ? upper(a.text[i]) == upper(b.text[i]) : a.text[i] == b.text[i];
    if (!same) return false;
  }
  return true;
}

bool is_absolute_path(std::string_view path, PathSyntax syntax) {
  const Parsed parsed = parse_path(path, syntax);
  if (syntax == PathSyntax::posix) return parsed.physical_root;
  if (parsed.prefix.kind == PrefixKind::none) return false;
  // "C:x" depends on the drive's current directory and is not absolute; "C:\x" is.
  return parsed.prefix.kind != PrefixKind::disk || parsed.physical_root;
}

bool has_verbatim_prefix(std::string_view path) { return path.substr(0, 4) == kVerbatim; }

std::string_view strip_verbatim_prefix(std::string_view path) {
  return has_verbatim_prefix(path) ? path.substr(4) : path;
}

// Trailing separators and a trailing "." do not hide the name, since parsing drops them: "/a/b/"
// and "/a/b/." both give "b".
std::optional<std::string_view> path_file_name(std::string_view path, PathSyntax syntax) {
  const auto comps = path_components(path, syntax);
  if (comps.empty() || comps.back().kind != PathComponentKind::normal) return std::nullopt;
  return comps.back().text;
}

std::string join_path(std::string_view base, std::string_view addition, PathSyntax syntax) {
  const char separator = syntax == PathSyntax::windows ? '\\' : '/';
  std::string out(base);
  const Parsed base_parsed = parse_path(base, syntax);
  const Parsed added = parse_path(addition, syntax);
  const bool verbatim = is_verbatim(base_parsed.prefix.kind);
  bool need_separator = !out.empty() && !is_separator(out.back(), syntax, verbatim);
  if (base_parsed.prefix.kind == PrefixKind::disk && base_parsed.prefix.length == out.size()) {
    need_separator = false;  // "C:" joined with "x" is "C:x", relative to that drive
  }
  // The prefix test also catches drive-relative additions such as "D:x", which are not absolute
  // but still replace the base.
  if (is_absolute_path(addition, syntax) || added.prefix.kind != PrefixKind::none) {
    out.clear();
  } else if (added.physical_root) {
    // "C:\data" joined with "\x" becomes "C:\x"; a base without a prefix is cut to nothing.
    out.resize(base_parsed.prefix.length);
  } else if (need_separator) {
    out += separator;
  }
  out += addition;
  return out;
}

std::string lossy_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    Utf8Fault fault;
    const size_t len = utf8_sequence_length(bytes.substr(i), &fault);
    if (len > 0) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      // One U+FFFD for the longest bad part, as the platform's converters do.
      out += "\xEF\xBF\xBD";
      // Progress depends on the fault covering at least one byte; a length of 0 would repeat this
      // step forever.
      i += fault.length;
    }
  }
  return out;
}

std::string slash_path_string(std::string_view path) {
  std::string text = lossy_text(path);
  for (char& c : text) {
    // In UTF-8 a "\" byte is never part of a longer sequence, so replacing single bytes cannot
    // damage other characters.
    if (c == '\\') c = '/';
  }
  return text;
}

std::string path_relative_to(std::string_view path, std::string_view base, PathSyntax syntax) {
  if (path.empty()) return {};
  const std::string_view stripped = strip_verbatim_prefix(path);
  if (auto rest = strip_base(stripped, base, syntax)) return *std::move(rest);
  // The file system understands host paths only. canonical also resolves symbolic links and fails
  // for a path that does not exist; a failure on either side leads to the fallback below.
  if (syntax == kHostPathSyntax) {
    std::error_code ec1, ec2;
    const fs::path canonical_path = fs::canonical(path_from_text(stripped), ec1);
    const fs::path canonical_base = fs::canonical(path_from_text(base), ec2);
    if (!ec1 && !ec2) {
      const std::string p = path_text(canonical_path);
      const std::string b = path_text(canonical_base);
      if (auto rest = strip_base(p, b, syntax)) return *std::move(rest);
    }
  }
  // The fallback returns `path`, not `stripped`, so a verbatim prefix is still there.
  return std::string(path);
}

std::optional<std::string> relative_path_between(std::string_view path, std::string_view base,
                                                 PathSyntax syntax) {
  if (!is_absolute_path(path, syntax) || !is_absolute_path(base, syntax)) return std::nullopt;
  const auto path_comps = path_components(path, syntax);
  const auto base_comps = path_components(base, syntax);
  if (path_comps.empty() || base_comps.empty() ||
      !path_components_equal(path_comps.front(), base_comps.front(), syntax)) {
    return std::nullopt;
  }
  size_t common = 0;
  while (common < path_comps.size() && common < base_comps.size() &&
         path_components_equal(path_comps[common], base_comps[common], syntax)) {
    ++common;
  }
  std::string out;
  auto add = [&out](std::string_view part) {
    if (!out.empty()) out += '/';
    out += part;
  };
  // From base "/a/d" to "/a/b/c.jpg" the root and "a" are common; the leftover "d" gives one "..",
  // then "b" and "c.jpg" follow: "../b/c.jpg".
  for (size_t i = common; i < base_comps.size(); ++i) add("..");
  for (size_t i = common; i < path_comps.size(); ++i) add(lossy_text(path_comps[i].text));
  if (out.empty()) return std::string(".");
  return out;
}

std::string resolve_stored_path(std::string_view stored, std::string_view base, PathSyntax syntax) {
  if (stored.empty()) return {};
  if (is_absolute_path(stored, syntax) || has_verbatim_prefix(stored)) return std::string(stored);
  std::vector<std::string_view> parts;
  // The views in `parts` point into `base`, `stored` or a literal, never into the temporary
  // component lists, so they stay valid until the final join.
  for (const PathComponent& c : path_components(base, syntax)) parts.push_back(c.text);
  const std::string_view root_text = syntax == PathSyntax::windows ? "\\" : "/";
  // Roots are joined as the platform's own separator, whatever the text used.
  for (std::string_view& part : parts) {
    if (!part.empty() && part.size() == 1 && is_separator(part[0], syntax, false)) part = root_text;
  }
  for (const PathComponent& c : path_components(stored, syntax)) {
    switch (c.kind) {
      case PathComponentKind::current:
        break;
      case PathComponentKind::parent:
        // The first part always stays: "../../x" on "/data" drops "data", ignores the second ".."
        // and gives "/x".
        if (parts.size() >= 2) parts.pop_back();
        break;
      case PathComponentKind::root:
        // Reached for a Windows path with a root but no drive. join_path then cuts back to the
        // base's prefix, so "\x" on "C:\data" ends as "C:\x".
        parts.push_back(root_text);
        break;
      // A drive prefix, as in "D:x", lands here too and makes join_path start over from that
      // drive.
      default:
        parts.push_back(c.text);
    }
  }
  std::string out;
  for (std::string_view part : parts) {
    // An implied root (a UNC share without a separator after it) joins as a
    // separator too.
    out = join_path(out, part.empty() ? root_text : part, syntax);
  }
  return out;
}

std::optional<std::string> relink_missing_file(std::string_view path, std::string_view folder,
                                               PathSyntax syntax) {
  // Existence is checked on the host whatever `syntax` says; the syntax governs only how the name
  // is taken and joined.
  if (path.empty() || exists_here(path)) return std::nullopt;
  const auto name = path_file_name(path, syntax);
  if (!name) return std::nullopt;
  const std::string candidate = join_path(folder, *name, syntax);
  const auto a = path_components(candidate, syntax);
  const auto b = path_components(path, syntax);
  // Equal counts plus a prefix match mean the same component list, so "/a/./b.png" and the
  // candidate "/a/b.png" count as one path.
  if (a.size() == b.size() && components_prefix_of(a, b, syntax)) return std::nullopt;
  if (!exists_here(candidate)) return std::nullopt;
  return lossy_text(candidate);
}

}  // namespace velmorin
