/*
 * Converts text to numbers and booleans and back, escapes or quotes strings, and finds and
 * rewrites characters that XML forbids. The three parsers that fill an output argument trim XML
 * white space first and write to it only on success. Float output goes from append_f32 through
 * format_f32_fixed, which needs a finite value and a buffer with enough room. For XML cleaning,
 * find_non_xml_char gives the offset from which replace_non_xml_from rebuilds the string, so the
 * two must agree on which bytes are bad. No state is kept between calls.
 */
#include "engine/core/oxs_values.h"

#include "engine/core/text.h"
#include "engine/core/utf8.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace velmorin::oxs_detail {

// The result is a view into the caller's characters, so it lives only as long as they do. For text
// that is all white space, b runs up to e and the view is empty.
std::string_view trim_xml_space(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && is_xml_space(text[b])) ++b;
  while (e > b && is_xml_space(text[e - 1])) --e;
  return text.substr(b, e - b);
}

bool is_blank(std::string_view text) {
  for (char c : text) {
    if (!is_xml_space(c)) return false;
  }
  return true;
}

bool parse_unsigned(std::string_view text, uint64_t max, uint64_t& out) {
  std::string_view t = trim_xml_space(text);
  // One plus sign is dropped, after trimming, so "+ 5" and "++5" both fail in the digit loop, as
  // does any minus sign, even in "-0".
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  uint64_t value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests the bound before multiplying, so that value * 10 + digit cannot wrap around. With max
    // 255, "255" reaches value 25 and digit 5, and 25 > 250 / 10 is false, so it passes; "256"
    // gives 25 > 249 / 10, that is 25 > 24, and is refused.
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal exponent of the leading digit of a well-formed decimal number, used
// only to tell overflow from underflow when the value is out of float range.
long long leading_exponent(std::string_view t) {
  std::size_t i = 0;
  long long int_digits = 0;
  bool seen_nonzero = false;
  long long leading_fraction_zeros = 0;
  for (; i < t.size() && is_digit(t[i]); ++i) {
    if (t[i] != '0') seen_nonzero = true;
    // Leading zeros of the integer part are not counted, so "007" has one integer digit.
    if (seen_nonzero) ++int_digits;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    for (; i < t.size() && is_digit(t[i]); ++i) {
      if (!seen_nonzero) {
        if (t[i] == '0') {
          ++leading_fraction_zeros;
        } else {
          seen_nonzero = true;
        }
      }
    }
  }
  long long exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    for (; i < t.size(); ++i) {
      // Growth stops once the exponent reaches a billion, which keeps a very long exponent from
      // overflowing while its sign and rough size still decide the result.
      if (exponent < 1000000000) exponent = exponent * 10 + (t[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  // For "123.4e5" there are three integer digits, giving 2 + 5 = 7. For "0.001e50" there are none
  // and two zeros follow the point, giving 50 - 2 - 1 = 47. The caller looks only at the sign of
  // this result.
  return int_digits > 0 ? int_digits - 1 + exponent : exponent - leading_fraction_zeros - 1;
}

}  // namespace

bool parse_f32(std::string_view text, float& out) {
  std::string_view t = trim_xml_space(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    // The sign is taken off here and applied at the end, so it works alike for numbers, infinities
    // and zero. A second sign, as in "+-5", leaves no mantissa digits and is refused.
    t.remove_prefix(1);
  }
  if (t.empty()) return false;
  float value = 0.0f;
  if (ascii_equal_ignoring_case(t, "inf") || ascii_equal_ignoring_case(t, "infinity")) {
    value = std::numeric_limits<float>::infinity();
  } else if (ascii_equal_ignoring_case(t, "nan")) {
    value = std::numeric_limits<float>::quiet_NaN();
  } else {
    // The grammar is checked here; from_chars alone would accept forms such
    // as "nan(...)" or hexadecimal digits and would stop early on others.
    std::size_t i = 0;
    std::size_t mantissa_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++mantissa_digits;
    if (i < t.size() && t[i] == '.') {
      ++i;
      while (i < t.size() && is_digit(t[i])) ++i, ++mantissa_digits;
    }
    // Digits on either side of the point are enough, so "5." and ".5" pass, while "." and "e5" do
    // not.
    if (mantissa_digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
      ++i;
      if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
      std::size_t exponent_digits = 0;
      while (i < t.size() && is_digit(t[i])) ++i, ++exponent_digits;
      if (exponent_digits == 0) return false;
    }
    if (i != t.size()) return false;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
      // On a range error from_chars leaves value unmodified and does not tell which way it failed,
      // so the size of the number decides: "1e39" becomes infinity and "1e-60" becomes zero.
      value = leading_exponent(t) >= 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (ec != std::errc() || ptr != t.data() + t.size()) {
      return false;
    }
  }
  // Negating also keeps the sign of zero, so "-0" and a tiny negative number both give -0.0.
  out = negative ? -value : value;
  return true;
}

bool parse_bool(std::string_view text, bool& out) {
  std::string_view t = trim_xml_space(text);
  if (t == "true" || t == "1") {
    out = true;
    return true;
  }
  if (t == "false" || t == "0") {
    out = false;
    return true;
  }
  return false;
}

// Unlike parse_bool, this neither trims nor reports bad text: " 1" and an unknown word are simply
// false.
bool parse_flag(std::string_view text) {
  return text == "1" || text == "true" || text == "True" || text == "TRUE";
}

// Writes no terminating zero and checks no bounds; the caller supplies kMaxF32Chars of room.
// Infinity and NaN must be handled beforehand, as append_f32 does, because their text has no
// digits to lay out.
char* format_f32_fixed(char* out, float value) {
  // The shortest digits that read back exactly come from the scientific
  // form; they are then laid out in fixed notation, padded with zeros.
  char sci[32];
  auto [end, ec] = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  (void)ec;
  const char* p = sci;
  if (*p == '-') *out++ = *p++;
  char digits[16];
  int count = 0;
  for (; p < end && *p != 'e'; ++p) {
    // Collects the significant digits without the point: 12.5 arrives as "1.25e+01" and leaves
    // "125" with count 3. A float needs at most nine digits, so the array has room to spare.
    if (*p != '.') digits[count++] = *p;
  }
  int exponent = 0;
  // from_chars does not accept a leading plus sign, so it is skipped together with the "e"; a
  // minus sign is left for it to read.
  if (p < end) std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);
  // No fraction remains when the exponent covers all the digits: 150 has digits "15" and exponent
  // 2, so one zero is added. Zero itself has one digit and exponent 0 and comes out as "0".
  if (exponent >= count - 1) {
    std::memcpy(out, digits, static_cast<std::size_t>(count));
    out += count;
    for (int i = count - 1; i < exponent; ++i) *out++ = '0';
  } else if (exponent >= 0) {
    std::memcpy(out, digits, static_cast<std::size_t>(exponent + 1));
    out += exponent + 1;
    *out++ = '.';
    std::memcpy(out, digits + exponent + 1, static_cast<std::size_t>(count - exponent - 1));
    out += count - exponent - 1;
  } else {
    *out++ = '0';
    *out++ = '.';
    // The point comes before all the digits: 0.00123 has exponent -3, so two zeros go between "0."
    // and "123".
    for (int i = 0; i < -exponent - 1; ++i) *out++ = '0';
    std::memcpy(out, digits, static_cast<std::size_t>(count));
    out += count;
  }
  return out;
}

void append_unsigned(std::string& out, uint64_t value) {
  // The largest 64-bit value has 20 digits, so the conversion cannot run out of room.
  char buf[24];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  out.append(buf, ptr);
}

void append_f32(std::string& out, float value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  std::size_t start = out.size();
  // Grows the string to the worst case, formats directly into it and then cuts it back to the end
  // that was written, which avoids a temporary buffer.
  out.resize(start + kMaxF32Chars);
  char* end = format_f32_fixed(out.data() + start, value);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

namespace {

// Copies unchanged stretches in one go: run marks the start of what has not been written yet. For
// "a<b", meeting "<" writes "a" and "&lt;" and moves run to "b", which the last append writes. The
// continue statements in the switch move the outer loop on, leaving run alone. The text must not
// view the output string, since appending may move its buffer.
template <bool kAttr>
void append_escaped(std::string& out, std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  const char* run = p;
  for (; p < end; ++p) {
    const char* replacement;
    switch (*p) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '"':
        if (!kAttr) continue;
        replacement = "&quot;";
        break;
      default: continue;
    }
    out.append(run, p);
    out += replacement;
    run = p + 1;
  }
  out.append(run, end);
}

std::string_view rest(const unsigned char* p, const unsigned char* end) {
  return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)};
}

constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t kSpaces = 0x2020202020202020ull;

// True when none of the 8 bytes is a control character or a non-ASCII byte.
inline bool plain_ascii_word(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return (((w - kSpaces) | w) & kHighBits) == 0;
}

}  // namespace

// Apostrophes are left as they are, so the attribute has to be written between double quotes.
void append_escaped_attr(std::string& out, std::string_view text) { append_escaped<true>(out, text); }

void append_escaped_text(std::string& out, std::string_view text) { append_escaped<false>(out, text); }

namespace {

// Characters a quoted value shows by their code, so that a message makes
// them visible: controls, invisible format characters, spaces other than
// U+0020, line and paragraph separators, combining marks, private-use
// characters and noncharacters.
bool shown_as_code(uint32_t cp) {
  struct Range {
    uint32_t first, last;
  };
  static constexpr Range kRanges[] = {
      {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},   {0x0300, 0x036F},   {0x0483, 0x0489},
      {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x1680, 0x1680},
      {0x180E, 0x180E},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},   {0x2000, 0x200F},   {0x2028, 0x202F},
      {0x205F, 0x2064},   {0x2066, 0x206F},   {0x20D0, 0x20FF},   {0x3000, 0x3000},   {0xE000, 0xF8FF},
      {0xFDD0, 0xFDEF},   {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
      {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
  };
  // U+xFFFE and U+xFFFF are noncharacters in every plane.
  if ((cp & 0xFFFE) == 0xFFFE) return true;
  for (const Range& r : kRanges) {
    if (cp >= r.first && cp <= r.last) return true;
  }
  return false;
}

}  // namespace

std::string quoted_literal(std::string_view text) {
  std::string out = "\"";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    Utf8Fault fault;
    const std::size_t len = utf8_sequence_length(rest(p, end), &fault);
    if (len == 0) {
      // An invalid sequence is shown as a code, while a genuine U+FFFD in the text is copied as
      // the character, so the two can be told apart. Progress depends on fault.length being at
      // least 1.
      out += "\\u{fffd}";
      p += fault.length;
      continue;
    }
    const uint32_t cp = decode_utf8(rest(p, end))->value;
    // These short forms have to be tried before the range table, which also covers tab, CR, LF and
    // zero. Escaping the backslash keeps a typed \n distinct from a real line break.
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default: {
        if (shown_as_code(cp)) {
          char buf[16];
          auto [q, ec] = std::to_chars(buf, buf + sizeof buf, cp, 16);
          (void)ec;
          out += "\\u{";
          out.append(buf, q);
          out += '}';
        } else {
          out.append(reinterpret_cast<const char*>(p), len);
        }
      }
    }
    p += len;
  }
  out += '"';
  return out;
}

// Only the value is quoted and escaped; the expected part is inserted as it stands, so it should
// be ready-made wording.
std::string invalid_type(std::string_view value, std::string_view expected) {
  std::string out = "invalid type: string ";
  out += quoted_literal(value);
  out += ", expected ";
  out += expected;
  return out;
}

std::size_t find_non_xml_char(std::string_view text, std::size_t from) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  // The offset may equal the text size, which gives npos, but must not exceed it, and it should
  // fall on a character boundary, or a continuation byte is reported as invalid.
  const auto* p = begin + from;
  const auto* end = begin + text.size();
  while (p < end) {
    // Skips plain text eight bytes at a time. When a word fails, one character is handled below
    // and the word test is tried again from the next one.
    if (end - p >= 8 && plain_ascii_word(p)) {
      p += 8;
      continue;
    }
    const unsigned char b = *p;
    if (b < 0x80) {
      if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return static_cast<std::size_t>(p - begin);
      ++p;
      continue;
    }
    const std::size_t len = utf8_sequence_length(rest(p, end));
    if (len == 0) return static_cast<std::size_t>(p - begin);
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
    if (len == 3 && b == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) {
      return static_cast<std::size_t>(p - begin);
    }
    p += len;
  }
  return std::string_view::npos;
}

// Bytes before the offset are copied unchecked, so it must not lie past the first bad one; npos
// must not be passed, as it is used as a pointer offset. The tests below mirror those of
// find_non_xml_char and have to change together with them.
void replace_non_xml_from(std::string& text, std::size_t from) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size() + 16);
  out.append(text, 0, from);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + from;
  const auto* end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
        // One control byte grows to the three bytes of U+FFFD: "a", 0x01, "b" turns from three
        // bytes into five. The result may therefore outgrow the reserved space, and the string
        // then reallocates.
        out += kReplacement;
      } else {
        out += static_cast<char>(b);
      }
      ++p;
      continue;
    }
    Utf8Fault fault;
    const std::size_t len = utf8_sequence_length(rest(p, end), &fault);
    if (len == 0) {
      out += kReplacement;
      // Skips the whole faulty stretch, so it yields one replacement character however many bytes
      // it spans.
      p += fault.length;
      continue;
    }
    if (len == 3 && b == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) {
      out += kReplacement;
    } else {
      out.append(reinterpret_cast<const char*>(p), len);
    }
    p += len;
  }
  // The source is replaced only now because p and end point into it throughout the loop.
  text = std::move(out);
}

}  // namespace velmorin::oxs_detail
