/*
 * Turns JSON text into a tree of values and builds JSON text from a sequence of writer calls. On
 * the reading side one cursor moves forward through the text while mutually recursive functions
 * fill the tree; the first fault stores its message with the position, and false unwinds every
 * level. Numbers stay as text in the tree and become doubles only on request. On the writing side
 * a stack of open containers and an after-key flag decide commas and indentation, so begin and end
 * calls must pair up and each object value must follow its key.
 */
#include "engine/stores/store_json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "engine/core/utf8.h"

namespace velmorin {

std::string json_position_suffix(JsonPosition position) {
  return " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

namespace {

// Recursive descent over the text. Positions follow the bytes consumed so far:
// a fault at an unexpected byte is reported after that byte, a fault at the
// end of the text at the end.
class Parser {
 public:
  // Only a view is kept, so the text must outlive the parser.
  explicit Parser(std::string_view text) : m_text(text) {}

  // Accepts exactly one value with optional blanks around it. Anything left over is a fault,
  // reported after its first byte.
  Result<JsonValue, std::string> run() {
    JsonValue value;
    skip_whitespace();
    if (!parse_value(value, 0)) return fail(m_error);
    skip_whitespace();
    if (m_at < m_text.size()) {
      consume();
      return fail("trailing characters" + json_position_suffix(m_pos));
    }
    return value;
  }

 private:
  bool at_end() const { return m_at >= m_text.size(); }
  char peek() const { return m_text[m_at]; }

  // The only place that moves the cursor, which keeps m_at and m_pos in step. The caller must have
  // ruled out the end of the text. Columns count bytes, so a two-byte UTF-8 character advances the
  // column by two.
  char consume() {
    const char c = m_text[m_at++];
    if (c == '\n') {
      ++m_pos.line;
      m_pos.column = 0;
    } else {
      ++m_pos.column;
    }
    return c;
  }

  // Returns false so that a caller can record the fault and leave in a single return statement.
  bool error(const char* what) {
    m_error = std::string(what) + json_position_suffix(m_pos);
    return false;
  }

  // Reports a fault at the byte under the cursor, consuming it first.
  bool error_here(const char* what) {
    if (!at_end()) consume();
    return error(what);
  }

  void skip_whitespace() {
    while (!at_end()) {
      const char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      consume();
    }
  }

  // `depth` is the number of containers already open around this value; only arrays and objects
  // raise it. `out` must be a fresh value, because the container parsers append to it without
  // clearing.
  bool parse_value(JsonValue& out, int depth) {
    if (at_end()) return error("EOF while parsing a value");
    const char c = peek();
    switch (c) {
      case 'n':
        return parse_literal("null", out, JsonValue::Kind::null, false);
      case 't':
        return parse_literal("true", out, JsonValue::Kind::boolean, true);
      case 'f':
        return parse_literal("false", out, JsonValue::Kind::boolean, false);
      case '"':
        out.kind = JsonValue::Kind::string;
        if (!parse_string(out.text)) return false;
        out.end = m_pos;
        return true;
      case '[':
        return parse_array(out, depth + 1);
      case '{':
        return parse_object(out, depth + 1);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return parse_number(out);
        return error_here("expected value");
    }
  }

  // Matches byte by byte, so the fault lands on the first wrong letter. What follows the word is
  // left to the caller: "nullx" reads as null and then fails on the "x".
  bool parse_literal(std::string_view word, JsonValue& out, JsonValue::Kind kind, bool flag) {
    for (const char expected : word) {
      if (at_end()) return error("EOF while parsing a value");
      if (peek() != expected) return error_here("expected ident");
      consume();
    }
    out.kind = kind;
    out.boolean = flag;
    out.end = m_pos;
    return true;
  }

  bool digit_here() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

  // Checks the JSON grammar by hand before any conversion, since from_chars alone would accept
  // forms such as "01". The caller has seen a minus sign or a digit, so the first peek is within
  // the text.
  bool parse_number(JsonValue& out) {
    const size_t start = m_at;
    bool integral = true;
    if (peek() == '-') {
      consume();
      if (at_end()) return error("EOF while parsing a value");
      if (!digit_here()) return error_here("invalid number");
    }
    if (peek() == '0') {
      consume();
      // A leading zero may only be followed by a fraction or an exponent.
      if (digit_here()) return error_here("invalid number");
    } else {
      while (digit_here()) consume();
    }
    if (!at_end() && peek() == '.') {
      integral = false;
      consume();
      if (at_end()) return error("EOF while parsing a value");
      if (!digit_here()) return error_here("invalid number");
      while (digit_here()) consume();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      integral = false;
      consume();
      if (!at_end() && (peek() == '+' || peek() == '-')) consume();
      if (at_end()) return error("EOF while parsing a value");
      if (!digit_here()) return error_here("invalid number");
      while (digit_here()) consume();
    }
    out.kind = JsonValue::Kind::number;
    // The spelling is kept as written, so an integer with more digits than a double can hold loses
    // nothing here.
    out.text.assign(m_text.substr(start, m_at - start));
    out.integral = integral;
    out.end = m_pos;
    // A number too large for a double is refused wherever it stands, so a
    // reader never meets an infinity from a file.
    double value = 0;
    const auto [ptr, ec] = std::from_chars(out.text.data(), out.text.data() + out.text.size(), value);
    (void)ptr;
    // from_chars reports the same error for too large and too small, hence the second test.
    // "1e400" has magnitude 1 + 400 = 401 and is refused; "1e-400" has 1 - 400 = -399 and is
    // accepted, to be read later as zero.
    if (ec == std::errc::result_out_of_range && decimal_magnitude(out.text) > 0) {
      return error("number out of range");
    }
    return true;
  }

  // The power of ten just above the number's magnitude, from its text; only
  // its sign matters (positive: too large, otherwise: too small).
  static long long decimal_magnitude(std::string_view text) {
    // Worked example: "0.00123e5" has two zeros after the point, so leading is -2, and adding the
    // exponent 5 gives 3; the value 123 does lie just below 10^3.
    size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    long long leading = 0;  // position of the first non-zero digit relative to the point
    bool seen_nonzero = false;
    long long int_digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (text[i] != '0' || seen_nonzero) {
        if (!seen_nonzero) seen_nonzero = true;
        ++int_digits;
      }
      ++i;
    }
    if (seen_nonzero) {
      leading = int_digits;
    } else if (i < text.size() && text[i] == '.') {
      ++i;
      long long zeros = 0;
      while (i < text.size() && text[i] == '0') {
        ++zeros;
        ++i;
      }
      leading = -zeros;
    }
    while (i < text.size() && text[i] != 'e' && text[i] != 'E') ++i;
    // The digit loop below stops once the exponent reaches 100000000, so a very long exponent
    // cannot overflow the sum.
    long long exponent = 0;
    if (i < text.size()) {
      ++i;
      bool negative = false;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
      while (i < text.size() && exponent < 100000000) exponent = exponent * 10 + (text[i++] - '0');
      if (negative) exponent = -exponent;
    }
    return leading + exponent;
  }

  bool parse_hex4(uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return error("EOF while parsing a string");
      const char c = consume();
      uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return error("invalid escape");
      }
      out = (out << 4) | digit;
    }
    return true;
  }

  // Expects the cursor on the opening quotation mark and leaves it after the closing one.
  // Multi-byte UTF-8 is copied byte by byte, which works because its bytes are all 0x80 or above
  // and never look like a quotation mark, backslash or control character.
  bool parse_string(std::string& out) {
    consume();  // the opening quotation mark
    out.clear();
    while (true) {
      if (at_end()) return error("EOF while parsing a string");
      const char c = consume();
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) {
        return error("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_end()) return error("EOF while parsing a string");
      const char e = consume();
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = 0;
          if (!parse_hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return error("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // At the end of the text substr gives an empty view, which simply compares unequal, so
            // no separate end check is needed.
            if (m_text.substr(m_at, 2) != "\\u") return error("unexpected end of hex escape");
            consume();
            consume();
            uint32_t low = 0;
            if (!parse_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return error("lone leading surrogate in hex escape");
            // Each half of the pair carries ten bits. For D83D DE00 this is 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return error("invalid escape");
      }
    }
  }

  bool parse_array(JsonValue& out, int depth) {
    // Tested before the bracket is consumed and before any recursion, which bounds the call stack.
    // The outermost container has depth 1, so at most kJsonMaxDepth - 1 can be open at once.
    if (depth >= kJsonMaxDepth) return error_here("recursion limit exceeded");
    consume();  // '['
    out.kind = JsonValue::Kind::array;
    skip_whitespace();
    if (at_end()) return error("EOF while parsing a list");
    if (peek() == ']') {
      consume();
      out.end = m_pos;
      return true;
    }
    while (true) {
      // The element is built in place. The reference stays good during the nested call, because
      // that call grows only the element's own lists.
      out.items.emplace_back();
      if (!parse_value(out.items.back(), depth)) return false;
      skip_whitespace();
      if (at_end()) return error("EOF while parsing a list");
      const char c = peek();
      if (c == ']') {
        consume();
        out.end = m_pos;
        return true;
      }
      if (c != ',') return error_here("expected `,` or `]`");
      consume();
      skip_whitespace();
      if (at_end()) return error("EOF while parsing a value");
      // Caught here so that "[1,]" is named a trailing comma; parse_value would otherwise report
      // the bracket as "expected value".
      if (peek() == ']') return error_here("trailing comma");
    }
  }

  // Members are kept in the order of the text, and a repeated key gives a second member rather
  // than replacing the first.
  bool parse_object(JsonValue& out, int depth) {
    if (depth >= kJsonMaxDepth) return error_here("recursion limit exceeded");
    consume();  // '{'
    out.kind = JsonValue::Kind::object;
    skip_whitespace();
    if (at_end()) return error("EOF while parsing an object");
    if (peek() == '}') {
      consume();
      out.end = m_pos;
      return true;
    }
    while (true) {
      if (at_end()) return error("EOF while parsing an object");
      if (peek() != '"') return error_here("key must be a string");
      JsonMember member;
      if (!parse_string(member.key)) return false;
      // Recorded before the colon is looked for, so it marks the point just after the key's
      // closing quotation mark.
      member.key_end = m_pos;
      skip_whitespace();
      if (at_end()) return error("EOF while parsing an object");
      if (peek() != ':') return error_here("expected `:`");
      consume();
      skip_whitespace();
      if (!parse_value(member.value, depth)) return false;
      out.members.push_back(std::move(member));
      skip_whitespace();
      if (at_end()) return error("EOF while parsing an object");
      const char c = peek();
      if (c == '}') {
        consume();
        out.end = m_pos;
        return true;
      }
      if (c != ',') return error_here("expected `,` or `}`");
      consume();
      skip_whitespace();
      if (at_end()) return error("EOF while parsing a value");
      if (peek() == '}') return error_here("trailing comma");
    }
  }

  std::string_view m_text;
  size_t m_at = 0;
  JsonPosition m_pos;
  // Set by the failing step and read by run() once the recursion has unwound.
  std::string m_error;
};

}  // namespace

// Strings and number spellings are copied into the tree, so the result does not depend on `text`
// staying alive.
Result<JsonValue, std::string> parse_json(std::string_view text) { return Parser(text).run(); }

// Meant for numbers that came through the parser. It has already refused values that are too
// large, so an out-of-range result here means too small and gives zero with the sign kept:
// "-1e-400" becomes -0.0.
double json_number_value(const JsonValue& number) {
  double value = 0;
  const char* first = number.text.data();
  const char* last = first + number.text.size();
  const auto [ptr, ec] = std::from_chars(first, last, value);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    return (!number.text.empty() && number.text.front() == '-') ? -0.0 : 0.0;
  }
  return value;
}

// Example: 1234.5 arrives as "1.2345e+03", giving digits "12345" and point 4, and is laid out as
// "1234.5".
std::string format_json_double(double value) {
  // The shortest round-trip digits come from to_chars in scientific form,
  // "d[.ddd]e±x"; they are then laid out by magnitude.
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) return "null";
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  // The shortest finite form, such as "1e+00", starts with a digit, while "inf" and "nan" start
  // with a letter.
  if (sci.size() < 3 || (sci[0] < '0' || sci[0] > '9')) return "null";  // inf or nan
  const size_t e_at = sci.find('e');
  std::string digits;
  for (size_t i = 0; i < e_at; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  const int exp10 = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
  // value = 0.digits * 10^point, with point counted like "kk" of the layout.
  const int length = static_cast<int>(digits.size());
  const int point = exp10 + 1;
  // The sign is already in the output, so negative zero comes out as "-0.0".
  if (digits == "0") {
    out += "0.0";
    return out;
  }
  // Whole numbers are padded with zeros: 1e15 has point 16 and is written in full, 1e16 has point
  // 17 and falls through to the exponent form. The ".0" makes the parser read the number back as
  // non-integral.
  if (point >= length && point <= 16) {
    out += digits;
    out.append(static_cast<size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    // Here there are more digits than `point`, so at least one digit follows the decimal point.
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  } else if (point > -5 && point <= 0) {
    // 0.00012 has digits "12" and point -3, hence three zeros after "0.". The smallest power of
    // ten written this way is 0.00001; 1e-6 takes the exponent form.
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

// Two spaces for each container open at the time of the call, so the level stack must be up to
// date first.
void JsonWriter::newline_indent() {
  m_out += '\n';
  m_out.append(m_levels.size() * 2, ' ');
}

// Runs ahead of every value and key. A value right after its key needs no separator, since key()
// has written the colon; otherwise a comma goes before all but the first entry of the container.
void JsonWriter::before_value() {
  if (m_after_key) {
    m_after_key = false;
    return;
  }
  if (m_levels.empty()) return;
  Level& level = m_levels.back();
  if (!level.empty) m_out += ',';
  level.empty = false;
  if (m_layout == Layout::pretty) newline_indent();
}

void JsonWriter::open(char bracket) {
  before_value();
  m_out += bracket;
  m_levels.push_back(Level{});
}

// Needs an open container. The level is popped before indenting so that the bracket lines up with
// the line that opened it; an empty container stays on one line as "[]" or "{}".
void JsonWriter::close(char bracket) {
  const bool empty = m_levels.back().empty;
  m_levels.pop_back();
  if (m_layout == Layout::pretty && !empty) newline_indent();
  m_out += bracket;
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

// The name goes through string() to get its comma, indentation and escapes. The flag must be set
// afterwards, or before_value() would use it up on the key itself.
void JsonWriter::key(std::string_view name) {
  string(name);
  m_out += m_layout == Layout::pretty ? ": " : ":";
  m_after_key = true;
}

void JsonWriter::string(std::string_view value) {
  before_value();
  // Only the first fault is kept, and writing goes on, so the output counts only if m_error is
  // still empty at the end.
  if (!is_utf8(value) && m_error.empty()) m_error = "text is not valid UTF-8";
  static constexpr char kHex[] = "0123456789abcdef";
  m_out += '"';
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': m_out += "\\\""; break;
      case '\\': m_out += "\\\\"; break;
      case '\b': m_out += "\\b"; break;
      case '\t': m_out += "\\t"; break;
      case '\n': m_out += "\\n"; break;
      case '\f': m_out += "\\f"; break;
      case '\r': m_out += "\\r"; break;
      default:
        if (u < 0x20) {
          m_out += "\\u00";
          m_out += kHex[u >> 4];
          m_out += kHex[u & 0xF];
        } else {
          m_out += c;
        }
    }
  }
  m_out += '"';
}

// Written without a decimal point, unlike number(): 3 gives "3" here and "3.0" there.
void JsonWriter::integer(int64_t value) {
  before_value();
  m_out += std::to_string(value);
}

void JsonWriter::unsigned_integer(uint64_t value) {
  before_value();
  m_out += std::to_string(value);
}

void JsonWriter::number(double value) {
  before_value();
  // JSON has no infinity or NaN. The fault is recorded, and "null" fills the place so that the
  // surrounding layout stays well formed.
  if (!std::isfinite(value)) {
    if (m_error.empty()) m_error = "number is not finite";
    m_out += "null";
    return;
  }
  m_out += format_json_double(value);
}

void JsonWriter::boolean(bool value) {
  before_value();
  m_out += value ? "true" : "false";
}

}  // namespace velmorin
