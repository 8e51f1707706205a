#pragma once
// The strict JSON reader and the writer of the engine's store files.
//
// The reader builds a small value tree in which every value and object key
// remembers where it ended, so that faults found while mapping the tree onto a
// record can still name a line and column. Fault texts have the form
// "<description> at line <n> column <m>"; columns count bytes from the start
// of the line (0 before its first byte).
//
// The writer produces the two store layouts: pretty (two-space indent, ": "
// after keys) and compact (no whitespace at all).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/result.h"

namespace velmorin {

// Where a value or a key ended: line from 1, column in bytes from 0.
struct JsonPosition {
  uint32_t line = 1;
  uint32_t column = 0;
};

// " at line <n> column <m>".
std::string json_position_suffix(JsonPosition position);

// Objects and arrays nested this deep or deeper are refused.
inline constexpr int kJsonMaxDepth = 128;

struct JsonMember;

// One parsed JSON value. Numbers keep their text as written so that integer
// and floating-point keys can apply their own rules.
struct JsonValue {
  enum class Kind { null, boolean, number, string, array, object };

  Kind kind = Kind::null;
  bool boolean = false;
  // Strings: the decoded text. Numbers: the text as written.
  std::string text;
  // Numbers: written without fraction and exponent.
  bool integral = false;
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;
  JsonPosition end;
};

struct JsonMember {
  std::string key;
  JsonPosition key_end;
  JsonValue value;
};

// Parses one strict JSON text: no comments, no trailing commas, whitespace
// only around tokens, nothing but whitespace after the value, nesting below
// kJsonMaxDepth. The text must already be valid UTF-8. Errors carry the
// position suffix.
Result<JsonValue, std::string> parse_json(std::string_view text);

// The double a parsed number stands for, correctly rounded; numbers too small
// for a double give zero of their sign (too large ones never parse).
double json_number_value(const JsonValue& number);

// The shortest decimal form that reads back to the same double, always with a
// fraction or an exponent: 2.0, 0.5, 1e16, 1.5e-7, -3.25. Plain digits are used
// for magnitudes from 1e-5 up to but excluding 1e16. Non-finite values have no
// JSON form; callers refuse them before writing.
std::string format_json_double(double value);

// Builds JSON text in one of the two store layouts. Misuse (a value where a key
// is due) is a programming error; the only runtime failures are texts that are
// not UTF-8 and non-finite numbers, reported by error() after the fact.
class JsonWriter {
 public:
  enum class Layout { pretty, compact };

  explicit JsonWriter(Layout layout) : m_layout(layout) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  void string(std::string_view value);
  void integer(int64_t value);
  void unsigned_integer(uint64_t value);
  void number(double value);
  void boolean(bool value);

  // The first fault met while writing, or empty.
  const std::string& error() const { return m_error; }
  // The text written so far.
  const std::string& text() const { return m_out; }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline_indent();

  struct Level {
    bool empty = true;
  };

  Layout m_layout;
  std::string m_out;
  std::string m_error;
  std::vector<Level> m_levels;
  bool m_after_key = false;
};

}  // namespace velmorin
