/*
 * Tells the kind of a chart source from its path alone, without opening the file. path_source_kind
 * chains the steps: the final name is cut out, its extension lower-cased, then matched against
 * oxs, pdf and the image list. A path with no usable extension yields an empty string, which
 * matches nothing and ends as Unsupported.
 */
#include "engine/core/source_kind.h"

#include <array>

#include "engine/core/text.h"
#include "engine/core/utf8.h"

namespace velmorin {

namespace {

constexpr std::array<std::string_view, 8> kImageExtensions = {"png", "jpg", "jpeg", "webp",
                                                              "gif", "bmp", "tif",  "tiff"};

// The final name of a path, ignoring trailing separators; empty for a root.
std::string_view final_path_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return path;
}

}  // namespace

// For "dir.v2/Chart.PNG/" the name is "Chart.PNG", its last dot is at 5 and the result is "png";
// dots in directory names do not count.
std::string path_extension_lower(std::string_view path) {
  const std::string_view name = final_path_name(path);
  if (name == "." || name == "..") return {};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view ext = name.substr(dot + 1);
  if (!is_utf8(ext)) return {};
  return ascii_lower(ext);
}

SourceKind source_kind(std::string_view lower_extension) {
  if (lower_extension == "oxs") return SourceKind::Oxs;
  if (lower_extension == "pdf") return SourceKind::Pdf;
  if (is_supported_image_extension(lower_extension)) return SourceKind::Image;
  return SourceKind::Unsupported;
}

SourceKind path_source_kind(std::string_view path) { return source_kind(path_extension_lower(path)); }

bool is_supported_image_extension(std::string_view extension) {
  // One dot at most is dropped: ".png" matches, "..png" does not.
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  for (const auto ext : kImageExtensions) {
    if (ascii_equal_ignoring_case(extension, ext)) return true;
  }
  return false;
}

std::string supported_image_extensions_text() {
  std::string out;
  for (const auto ext : kImageExtensions) {
    if (!out.empty()) out += " / ";
    out += '.';
    out += ext;
  }
  return out;
}

}  // namespace velmorin
