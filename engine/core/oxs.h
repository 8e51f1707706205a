#pragma once
// Reading and writing OXS chart files: the whole document as one text.

#include <cstddef>
#include <functional>
#include <memory>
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

// A written OXS document. The writer fills a buffer of its own instead of a
// string, which would clear every byte of its room before the writer writes
// it; a file write takes the text as it is, str() gives a string (a copy).
class OxsText {
 public:
  OxsText(std::unique_ptr<char[]> bytes, std::size_t size) : m_bytes(std::move(bytes)), m_size(size) {}
  explicit OxsText(std::string text) : m_text(std::move(text)), m_size(m_text.size()) {}

  std::string_view view() const {
    return m_bytes ? std::string_view(m_bytes.get(), m_size) : std::string_view(m_text);
  }
  std::string str() && { return m_bytes ? std::string(view()) : std::move(m_text); }

 private:
  std::unique_ptr<char[]> m_bytes;
  std::string m_text;
  std::size_t m_size = 0;
};

// Writes the chart as a complete OXS document in the fixed form: the XML
// declaration, a line feed and the root element on one line, no final line
// feed. Characters that XML does not allow are replaced by U+FFFD.
Result<std::string, OxsError> write_oxs_string(const Chart& chart);
// The same document, without the copy into a string.
Result<OxsText, OxsError> write_oxs_text(const Chart& chart);

// Takes one piece of a written document; false refuses it (a failed file
// write), and no piece follows.
using OxsPieceSink = std::function<bool(std::string_view)>;

// The same document handed to `sink` piece by piece, in order, so that the
// whole text is never held in memory: the pieces joined are write_oxs_text's
// bytes exactly. A refused piece is an error of kind Io; what the sink knows
// of its failure is the better message.
Result<void, OxsError> write_oxs_pieces(const Chart& chart, const OxsPieceSink& sink);

// Whether the chart written and read back is the same chart. Not when a text
// would come back changed (a tab or line break in an attribute, white space
// at either end of an element's text, a character XML forbids), an absent
// text that is written all the same would come back empty, or a number is
// not a number (which equals nothing, itself included).
bool oxs_reads_back_exactly(const Chart& chart);

// Replaces every character that XML 1.0 forbids (U+0000..U+0008, U+000B,
// U+000C, U+000E..U+001F, U+FFFE, U+FFFF) by U+FFFD; returns the text
// unchanged, without copying, when it holds none.
std::string replace_non_xml_chars(std::string text);

}  // namespace velmorin
