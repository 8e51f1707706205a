#pragma once
// The kind of file a chart is read from, told by the extension of its name:
// the one switch every route choice uses.

#include <string>
#include <string_view>

namespace velmorin {

// The kinds of source a chart can be loaded from.
enum class SourceKind { Oxs, Pdf, Image, Unsupported };

// The extension of a path's final name, ASCII lower-cased: the text after the
// last "." of that name; empty when the name has no ".", its only "." is its
// first character, or the extension is not valid UTF-8.
std::string path_extension_lower(std::string_view path);

// The source kind of an extension (ASCII lower-cased, without the dot): "oxs",
// "pdf", one of the supported image extensions, or none of these.
SourceKind source_kind(std::string_view lower_extension);

// The source kind of a path, told by its extension in any letter case
// (path_extension_lower).
SourceKind path_source_kind(std::string_view path);

// True for png, jpg, jpeg, webp, gif, bmp, tif and tiff (one leading dot
// allowed), ignoring ASCII case.
bool is_supported_image_extension(std::string_view extension);

// ".png / .jpg / .jpeg / .webp / .gif / .bmp / .tif / .tiff".
std::string supported_image_extensions_text();

}  // namespace velmorin
