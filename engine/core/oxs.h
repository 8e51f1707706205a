#pragma once
// Reading and writing OXS chart files: the whole document as one text.

#include <string>
#include <string_view>
#include <utility>

#include "engine/core/chart.h"
#include "engine/core/result.h"

namespace velmorin {

// The one error of the OXS codec.
struct OxsError {
  enum class Kind { Xml, Serialize, Io };

  Kind kind = Kind::Xml;
  std::string message;

  // "OXS XML error: ...", "OXS XML serialize error: ..." or "I/O error: ...".
  std::string to_string() const;

  static OxsError xml(std::string message) { return {Kind::Xml, std::move(message)}; }
  static OxsError serialize(std::string message) { return {Kind::Serialize, std::move(message)}; }
  static OxsError io(std::string message) { return {Kind::Io, std::move(message)}; }

  bool operator==(const OxsError&) const = default;
};

// Reads a whole OXS document (UTF-8 text) into a chart. Either the whole chart
// is returned or an error of kind Xml; nothing after the root's end tag is read.
Result<Chart, OxsError> parse_oxs(std::string_view text);

// Writes the chart as a complete OXS document in the fixed form: the XML
// declaration, a line feed and the root element on one line, no final line
// feed. Characters that XML does not allow are replaced by U+FFFD.
Result<std::string, OxsError> write_oxs_string(const Chart& chart);

// Replaces every character that XML 1.0 forbids (U+0000..U+0008, U+000B,
// U+000C, U+000E..U+001F, U+FFFE, U+FFFF) by U+FFFD; returns the text
// unchanged, without copying, when it holds none.
std::string replace_non_xml_chars(std::string text);

}  // namespace velmorin
