/*
 * Splits PDF content bytes into tokens and turns tokens into operands. token_at picks a reader by
 * the first byte; numbers and references are decoded at once, while names and strings stay byte
 * ranges until a decoder is called on them. walk_operand runs token_at over nested arrays and
 * dictionaries and reports to one of three policies, which classify an operand, view it or build
 * it as a PdfValue. Callers own the position and the reusable stacks, and the position moves on
 * only once a whole operand was read. The last part computes an inline image's data length from
 * its dictionary entries.
 */
#include "engine/pdf/content/content_syntax.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "engine/core/utf8.h"

namespace velmorin::pdf {

namespace detail {

namespace {
// One byte can belong to several classes, so each class is a bit and the bits are OR-ed together:
// 'f' ends up as operator character, hex digit and keyword start at once. A test masks the table
// entry with the classes it accepts.
constexpr std::array<std::uint8_t, 256> make_byte_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int b : {0, 9, 10, 12, 13, 32}) t[b] |= kFullSpace;
  // NUL (0) and form feed (12) are left out here although they count as full space above, so the
  // two classes are not interchangeable.
  for (int b : {9, 10, 13, 32}) t[b] |= kOperationSpace;
  for (int b : {10, 13, 32}) t[b] |= kImageEndNeighbour;
  for (char c : {'%', '(', ')', '/', '<', '>', '[', ']', '{', '}'}) t[static_cast<std::uint8_t>(c)] |= kDelimiter;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kOperatorChar;
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kOperatorChar;
  for (char c : {'\'', '"', '*'}) t[static_cast<std::uint8_t>(c)] |= kOperatorChar;
  for (int c = '0'; c <= '9'; ++c) t[c] |= kHexDigit | kDigit;
  for (int c = 'A'; c <= 'F'; ++c) t[c] |= kHexDigit;
  for (int c = 'a'; c <= 'f'; ++c) t[c] |= kHexDigit;
  for (char c : {'t', 'f', 'n'}) t[static_cast<std::uint8_t>(c)] |= kKeywordStart;
  return t;
}
}  // namespace

// The initialiser is a constant expression, so the table is filled before any dynamic
// initialisation runs and can be used from other static initialisers.
const std::array<std::uint8_t, 256> kByteClasses = make_byte_classes();

}  // namespace detail

namespace {

bool is_digit(std::uint8_t b) { return detail::kByteClasses[b] & detail::kDigit; }

// The byte must already be known to be a hex digit; anything else gives a meaningless number.
// Setting bit 0x20 folds upper case to lower, so 'C' (0x43) becomes 'c' (0x63) and gives 0x63 -
// 0x61 + 10 = 12.
int hex_value(std::uint8_t b) {
  if (b <= '9') return b - '0';
  return (b | 0x20) - 'a' + 10;
}

// Tokens are written in place: returning them by value costs more than
// reading most of them.
bool set_token(ContentToken& out, ContentTokenKind kind, std::size_t begin, std::size_t end) {
  out.kind = kind;
  out.begin = begin;
  out.end = end;
  // Tokens are reused from one read to the next, so the number fields are cleared here and a
  // reader with a number stores it after this call. The reference field keeps its old content and
  // means something only for the Reference kind.
  out.integer = 0;
  out.real = 0;
  return true;
}

// True when the bytes at `pos` spell `word`.
bool has_word(ContentSpan data, std::size_t pos, std::string_view word) {
  // The subtraction is unsigned, so `pos` must not lie past the end. What follows the word is not
  // looked at.
  if (data.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (data[pos + i] != static_cast<std::uint8_t>(word[i])) return false;
  }
  return true;
}

// A byte below '0' gives a negative difference that turns into a huge unsigned number, so a single
// comparison rejects bytes on both sides of the digits.
bool is_decimal_digit(std::uint8_t b) { return static_cast<unsigned>(b - '0') < 10; }

// End of the run of digits from `pos`, with `value` (which already holds
// the digits before `pos`) saturated just above `max` when it passes it.
std::size_t digit_run(ContentSpan data, std::size_t pos, std::uint64_t max, std::uint64_t& value) {
  // Digits are consumed even after the value has saturated, so the returned end is that of the
  // whole run. With max 65535 and value 6553, a digit 5 passes, as (65535 - 5) / 10 is 6553, but a
  // digit 6 gives 6552 and the value becomes 65536.
  while (pos < data.size() && is_digit(data[pos])) {
    const unsigned digit = data[pos] - '0';
    // Saturates before the product could wrap round.
    if (value <= max) value = value > (max - digit) / 10 ? max + 1 : value * 10 + digit;
    ++pos;
  }
  return pos;
}

// Starts on the opening parenthesis and looks for the one that balances it, so unescaped inner
// pairs belong to the string. A string that is never closed is no token.
bool read_literal_string(ContentSpan data, std::size_t pos, ContentToken& out) {
  const std::size_t n = data.size();
  std::size_t depth = 1;
  std::size_t i = pos + 1;
  while (i < n) {
    const std::uint8_t b = data[i];
    if (b == '\\') {
      if (i + 1 >= n) return false;
      // Stepping over the escaped byte keeps \( and \) out of the depth count. Two bytes are
      // enough for octal escapes as well, since the digits left over are ordinary bytes here.
      i += 2;
      continue;
    }
    if (b == '(') {
      // The outer parenthesis counts as depth 1, so up to 100 further levels may be open inside
      // it; one more makes the string unreadable.
      if (depth >= 101) return false;
      ++depth;
    } else if (b == ')') {
      if (--depth == 0) return set_token(out, ContentTokenKind::LiteralString, pos, i + 1);
    }
    ++i;
  }
  return false;
}

// Reads "12 0 R" as one token. Nothing is written to `out` until the R is found, so after a
// failure the caller can read the same digits again as a plain number. `pos` must stand on a
// digit, as no check for an empty first run is made.
bool read_reference(ContentSpan data, std::size_t pos, ContentToken& out) {
  std::uint64_t object = 0;
  std::size_t i = digit_run(data, pos, 4'294'967'295u, object);
  if (object > 4'294'967'295u) return false;
  // Comments count as space here too. The run above took every digit, so a digit found after this
  // belongs to a second number.
  i = skip_full_space(data, i);
  if (i >= data.size() || !is_digit(data[i])) return false;
  std::uint64_t generation = 0;
  i = digit_run(data, i, 65'535, generation);
  if (generation > 65'535) return false;
  i = skip_full_space(data, i);
  if (i >= data.size() || data[i] != 'R') return false;
  set_token(out, ContentTokenKind::Reference, pos, i + 1);
  out.reference = PdfReference{static_cast<std::uint32_t>(object), static_cast<std::uint16_t>(generation)};
  return true;
}

using detail::kExactMantissa;
using detail::kExactPowersOfTen;

// Numbers are most of what content holds: inlined into the readers.
[[gnu::always_inline]] inline bool read_number(ContentSpan data, std::size_t pos, ContentToken& out) {
  // Reads the byte at `pos` unchecked, so `pos` must lie inside the data. A point makes the number
  // a real; without one it has to fit a signed 64-bit integer.
  const std::size_t n = data.size();
  std::size_t i = pos;
  bool negative = false;
  if (data[i] == '+' || data[i] == '-') {
    negative = data[i] == '-';
    ++i;
  }
  const std::size_t digits_begin = i;
  // One more than the largest magnitude, so a passing magnitude is told apart.
  constexpr std::uint64_t kMax = 9'223'372'036'854'775'808u;
  std::uint64_t magnitude = 0;
  // Eighteen digits stay below 10^18, which can neither wrap round nor pass
  // kMax; only longer runs need the saturating count.
  const std::size_t short_end = std::min(n, i + 18);
  while (i < short_end && is_decimal_digit(data[i])) magnitude = magnitude * 10 + (data[i++] - '0');
  // Taken from the nineteenth digit on; `magnitude` already holds the first eighteen and digit_run
  // carries on from them.
  if (i < n && is_decimal_digit(data[i])) i = digit_run(data, i, kMax, magnitude);
  const bool has_whole = i > digits_begin;
  if (i < n && data[i] == '.') {
    // The value is made here for the common short reals, by the rule of
    // parse_content_real's fast path (all digits as one exact whole number,
    // at most ten of them after the point, one division), so that most
    // reals are read in one pass over their bytes.
    // The mantissa only grows, so it stops growing once past the exact range
    // (it cannot wrap round then) and is judged at the end.
    std::uint64_t mantissa = magnitude;
    const std::size_t fraction_begin = ++i;
    while (i < n && is_decimal_digit(data[i])) {
      if (mantissa <= kExactMantissa) mantissa = mantissa * 10 + (data[i] - '0');
      ++i;
    }
    const std::size_t fraction_digits = i - fraction_begin;
    // A digit is needed on at least one side of the point: "4." and ".5" are numbers, "." and "-."
    // are not.
    if (!has_whole && fraction_digits == 0) return false;
    set_token(out, ContentTokenKind::Real, pos, i);
    if (mantissa <= kExactMantissa && fraction_digits <= 10) {
      // "12.5" arrives here with mantissa 125 and one fraction digit and becomes 125 / 10. The
      // sign is applied afterwards, so the division sees the plain digits.
      const float value = static_cast<float>(mantissa) / kExactPowersOfTen[fraction_digits];
      out.real = negative ? -value : value;
    } else {
      // The slow path reads the text again from `pos`, sign included, so its result is not negated
      // here.
      out.real = parse_content_real(data.subspan(pos, i - pos));
    }
    return true;
  }
  if (!has_whole) return false;
  // 9223372036854775808 exists as a 64-bit integer only with a minus sign. A whole number out of
  // range is refused, not clamped, so no token comes of it.
  if (magnitude > kMax || (!negative && magnitude == kMax)) return false;
  std::int64_t value = 0;
  if (negative) {
    // The smallest integer is named directly because its magnitude has no positive counterpart,
    // and negating it after the cast would overflow.
    value = magnitude == kMax ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  } else {
    value = static_cast<std::int64_t>(magnitude);
  }
  set_token(out, ContentTokenKind::Integer, pos, i);
  out.integer = value;
  return true;
}

// Returns the end of a name whose first byte after the slash is at `i`; an empty name is possible
// and ends where it starts.
std::size_t name_end(ContentSpan data, std::size_t i) {
  const std::size_t n = data.size();
  while (i < n) {
    const std::uint8_t b = data[i];
    if (detail::kByteClasses[b] & (detail::kFullSpace | detail::kDelimiter)) break;
    if (b == '#') {
      // A '#' without two hex digits after it ends the name in front of it: "A#20B" is taken
      // whole, "A#GB" stops after the A.
      if (i + 2 >= n || !is_hex_digit(data[i + 1]) || !is_hex_digit(data[i + 2])) break;
      i += 3;
      continue;
    }
    ++i;
  }
  return i;
}

// A hex string is tried first. In "<<" the second '<' is neither space nor hex digit, so the loop
// breaks at once and the dictionary check below decides; "<>" is an empty hex string.
bool read_angle(ContentSpan data, std::size_t pos, ContentToken& out) {
  const std::size_t n = data.size();
  for (std::size_t i = pos + 1; i < n; ++i) {
    const std::uint8_t b = data[i];
    if (b == '>') return set_token(out, ContentTokenKind::HexString, pos, i + 1);
    if (!(detail::kByteClasses[b] & (detail::kFullSpace | detail::kHexDigit))) break;
  }
  if (pos + 1 < n && data[pos + 1] == '<') return set_token(out, ContentTokenKind::DictionaryOpen, pos, pos + 2);
  return false;
}

}  // namespace

// Returns the position after the line end, with CR LF taken as one line end, or the end of the
// data when the comment runs to it.
std::size_t skip_comment(ContentSpan data, std::size_t pos) {
  const std::size_t n = data.size();
  std::size_t i = pos;
  while (i < n && data[i] != '\n' && data[i] != '\r') ++i;
  if (i >= n) return n;
  if (data[i] == '\r' && i + 1 < n && data[i + 1] == '\n') return i + 2;
  return i + 1;
}

// A comment counts as space, and so space after a comment, or another comment, is skipped in the
// same call.
std::size_t skip_full_space(ContentSpan data, std::size_t pos) {
  const std::size_t n = data.size();
  while (pos < n) {
    if (is_full_space(data[pos])) {
      ++pos;
    } else if (data[pos] == '%') {
      pos = skip_comment(data, pos);
    } else {
      break;
    }
  }
  return pos;
}

namespace {

// read_content_token, kept here where the operand readers can have it
// inlined into their loops.
inline bool token_at(ContentSpan data, std::size_t pos, bool allow_references, ContentToken& out) {
  // Closing brackets have no token: "]" and ">>" make this fail, and walk_operand relies on that
  // failure to notice the end of an array. Leading space is not skipped either, so callers step
  // over it first.
  if (pos >= data.size()) return false;
  const std::uint8_t b = data[pos];
  switch (b) {
    case '(':
      return read_literal_string(data, pos, out);
    case '/':
      return set_token(out, ContentTokenKind::Name, pos, name_end(data, pos + 1));
    case '<':
      return read_angle(data, pos, out);
    case '[':
      return set_token(out, ContentTokenKind::ArrayOpen, pos, pos + 1);
    case 't':
      if (has_word(data, pos, "true")) return set_token(out, ContentTokenKind::True, pos, pos + 4);
      return false;
    case 'f':
      if (has_word(data, pos, "false")) return set_token(out, ContentTokenKind::False, pos, pos + 5);
      return false;
    case 'n':
      if (has_word(data, pos, "null")) return set_token(out, ContentTokenKind::Null, pos, pos + 4);
      return false;
    case '+':
    case '-':
    case '.':
      return read_number(data, pos, out);
    default:
      if (!is_digit(b)) return false;
      // The reference has to be tried before the number, or "12 0 R" would be read as the integer
      // 12. When no R follows, as in "12 0 m", the same digits are read again as a number.
      if (allow_references) {
        if (read_reference(data, pos, out)) return true;
      }
      return read_number(data, pos, out);
  }
}

}  // namespace

std::optional<ContentToken> read_content_token(ContentSpan data, std::size_t pos, bool allow_references) {
  ContentToken token;
  if (!token_at(data, pos, allow_references, token)) return std::nullopt;
  return token;
}

// On failure `out` keeps what it held, as the readers write to it only when their token is
// complete.
bool read_content_token(ContentSpan data, std::size_t pos, bool allow_references, ContentToken& out) {
  return token_at(data, pos, allow_references, out);
}

// `name` is the part after the slash and must not lie inside `out`, which is cleared first. "A#42"
// becomes "AB"; a '#' without two hex digits behind it is kept as it is.
void decode_name_bytes_into(ContentSpan name, std::string& out) {
  out.clear();
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '#' && i + 2 < name.size() && is_hex_digit(name[i + 1]) && is_hex_digit(name[i + 2])) {
      out.push_back(static_cast<char>(hex_value(name[i + 1]) * 16 + hex_value(name[i + 2])));
      i += 2;
    } else {
      out.push_back(static_cast<char>(name[i]));
    }
  }
}

// Takes the bytes between the outer parentheses. Unescaped bytes are copied unchanged, line ends
// among them.
void decode_literal_string_into(ContentSpan s, std::string& out) {
  out.clear();
  out.reserve(s.size());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = s[i];
    if (b != '\\') {
      out.push_back(static_cast<char>(b));
      continue;
    }
    if (++i >= n) break;  // a trailing backslash is dropped
    const std::uint8_t e = s[i];
    switch (e) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      // A backslash before a line end joins the two lines, so nothing is written; CR LF counts as
      // one line end.
      case '\n': break;
      case '\r':
        if (i + 1 < n && s[i + 1] == '\n') ++i;
        break;
      default:
        if (e >= '0' && e <= '7') {
          unsigned value = e - '0';
          // At most two more octal digits are taken, three in all: \0053 is the byte 5 followed by
          // the character '3'.
          for (int k = 0; k < 2 && i + 1 < n && s[i + 1] >= '0' && s[i + 1] <= '7'; ++k) {
            value = value * 8 + (s[++i] - '0');
          }
          // Three octal digits reach 511, so the value is cut to its low eight bits; \400 gives 0.
          out.push_back(static_cast<char>(value & 0xFF));
        } else {
          out.push_back(static_cast<char>(e));
        }
    }
  }
}

void decode_hex_string_into(ContentSpan s, std::string& out) {
  // Written through a pointer into room for every pair and a last lone
  // digit, then cut to what was written: shown strings are decoded one
  // after another into one buffer, whose room then stays.
  out.resize(s.size() / 2 + 1);
  // Taken only after the resize, which may move the buffer.
  char* const first = out.data();
  char* next = first;
  int high = -1;
  for (std::uint8_t b : s) {
    // Bytes that are not hex digits, such as spaces between pairs, are skipped without breaking up
    // a pair.
    if (!is_hex_digit(b)) continue;
    if (high < 0) {
      high = hex_value(b);
    } else {
      *next++ = static_cast<char>(high * 16 + hex_value(b));
      high = -1;
    }
  }
  // A lone last digit is the high half of its byte, with zero as the low half: "901FA" gives 0x90,
  // 0x1F and 0xA0, filling the 5 / 2 + 1 = 3 bytes of room.
  if (high >= 0) *next++ = static_cast<char>(high * 16);
  out.resize(static_cast<std::size_t>(next - first));
}

std::string decode_name_bytes(ContentSpan name) {
  std::string out;
  decode_name_bytes_into(name, out);
  return out;
}

std::string decode_literal_string(ContentSpan s) {
  std::string out;
  decode_literal_string_into(s, out);
  return out;
}

std::string decode_hex_string(ContentSpan s) {
  std::string out;
  decode_hex_string_into(s, out);
  return out;
}

namespace {

// The common short reals ("0.25", "612", "-12.375"): when the digits as a whole
// number fit a float's mantissa exactly and the fraction has at most ten
// digits, one division of two exact floats is the correctly rounded value.
std::optional<float> short_real(const char* first, const char* last) {
  std::uint32_t mantissa = 0;
  // -1 means that no point has been seen yet; from the point on this counts the digits after it.
  // In "0.25" it ends at 2 with mantissa 25, giving 25 / 100.
  int fraction_digits = -1;
  for (const char* p = first; p < last; ++p) {
    if (*p == '.') {
      if (fraction_digits >= 0) return std::nullopt;
      fraction_digits = 0;
      continue;
    }
    if (*p < '0' || *p > '9') return std::nullopt;
    mantissa = mantissa * 10 + static_cast<std::uint32_t>(*p - '0');
    // Checked after each digit, so the next product stays below 2^28 and cannot wrap round in 32
    // bits. Up to 2^24 each whole number is exact as a float.
    if (mantissa > (1u << 24)) return std::nullopt;
    if (fraction_digits >= 0 && ++fraction_digits > 10) return std::nullopt;
  }
  if (first == last) return std::nullopt;
  return static_cast<float>(mantissa) / kExactPowersOfTen[fraction_digits < 0 ? 0 : fraction_digits];
}

}  // namespace

float parse_content_real(ContentSpan text) {
  const char* first = reinterpret_cast<const char*>(text.data());
  const char* last = first + text.size();
  bool negative = false;
  // The sign is taken off here because std::from_chars does not accept a leading plus, and
  // short_real takes digits and a point only.
  if (first < last && (*first == '+' || *first == '-')) {
    negative = *first == '-';
    ++first;
  }
  if (const auto fast = short_real(first, last)) return negative ? -*fast : *fast;
  float value = 0.0f;
  // The fixed format reads no exponent: "1e5" stops at the 'e', `end` falls short of `last`, and
  // the result is zero.
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    // Too many digits for a float: past its range when a non-zero digit comes
    // before the point, else too small to tell from zero.
    value = 0.0f;
    for (const char* p = first; p < last && *p != '.'; ++p) {
      if (*p != '0') {
        value = std::numeric_limits<float>::infinity();
        break;
      }
    }
  } else if (ec != std::errc() || end != last) {
    value = 0.0f;
  }
  return negative ? -value : value;
}

// Bytes from 0x80 up are taken as the code points of the same number and written as UTF-8, so 0xE9
// becomes the two bytes 0xC3 0xA9 and the text can grow past the reserved size.
std::string copy_byte_range(ContentSpan bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      append_utf8(out, b);
    }
  }
  return out;
}

// Makes an owning value, with the delimiters cut off and escapes resolved. The flag in PdfString
// records whether the string was written in hex. An opener alone gives null, since its contents
// take a container walk to read.
PdfValue content_token_value(ContentSpan data, const ContentToken& token) {
  const ContentSpan bytes = data.subspan(token.begin, token.end - token.begin);
  switch (token.kind) {
    case ContentTokenKind::Null: return PdfNull{};
    case ContentTokenKind::True: return true;
    case ContentTokenKind::False: return false;
    case ContentTokenKind::Integer: return token.integer;
    case ContentTokenKind::Real: return token.real;
    case ContentTokenKind::Name: return PdfName{decode_name_bytes(bytes.subspan(1))};
    case ContentTokenKind::LiteralString:
      return PdfString{decode_literal_string(bytes.subspan(1, bytes.size() - 2)), false};
    case ContentTokenKind::HexString:
      return PdfString{decode_hex_string(bytes.subspan(1, bytes.size() - 2)), true};
    case ContentTokenKind::Reference: return token.reference;
    case ContentTokenKind::ArrayOpen:
    case ContentTokenKind::DictionaryOpen: break;
  }
  return PdfNull{};
}

namespace {

// The operand of a scalar token, written field by field into `out` (a copy
// of a whole operand made on the stack would cost more than reading it).
void set_operand(ContentSpan data, const ContentToken& token, ContentOperand& out) {
  using Kind = ContentOperand::Kind;
  // `out` may be an operand used before, so each field is reset before the kind decides which of
  // them is filled.
  out.boolean = false;
  out.number = 0;
  out.bytes = {};
  out.first_item = 0;
  out.item_count = 0;
  switch (token.kind) {
    case ContentTokenKind::Null: out.kind = Kind::Null; break;
    case ContentTokenKind::True:
    case ContentTokenKind::False:
      out.kind = Kind::Boolean;
      out.boolean = token.kind == ContentTokenKind::True;
      break;
    case ContentTokenKind::Integer:
      out.kind = Kind::Number;
      // Integers are narrowed to float, so above 2^24 neighbours can merge: 16777217 becomes
      // 16777216.
      out.number = static_cast<float>(token.integer);
      break;
    case ContentTokenKind::Real:
      out.kind = Kind::Number;
      out.number = token.real;
      break;
    case ContentTokenKind::Name:
      out.kind = Kind::Name;
      // A view into `data` with escapes unresolved; it holds only as long as the content bytes do.
      // operand_name decodes it on demand.
      out.bytes = data.subspan(token.begin + 1, token.end - token.begin - 1);
      break;
    case ContentTokenKind::LiteralString:
    case ContentTokenKind::HexString:
      out.kind = token.kind == ContentTokenKind::LiteralString ? Kind::LiteralString : Kind::HexString;
      out.bytes = data.subspan(token.begin + 1, token.end - token.begin - 2);
      break;
    case ContentTokenKind::Reference: out.kind = Kind::Reference; break;
    case ContentTokenKind::ArrayOpen: out.kind = Kind::Array; break;
    case ContentTokenKind::DictionaryOpen: out.kind = Kind::Dictionary; break;
  }
}

}  // namespace

ContentOperand content_token_operand(ContentSpan data, const ContentToken& token) {
  ContentOperand out;
  set_operand(data, token, out);
  return out;
}

namespace {
std::string_view as_text(ContentSpan bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
}  // namespace

// The result points into the content when the name has no escape, otherwise into `scratch`, so it
// must be used before `scratch` changes or the content goes away.
std::string_view operand_name(const ContentOperand& name, std::string& scratch) {
  const std::string_view text = as_text(name.bytes);
  // Names are short: a plain loop, not a search call.
  bool escaped = false;
  for (const char c : text) escaped |= c == '#';
  if (!escaped) return text;
  decode_name_bytes_into(name.bytes, scratch);
  return scratch;
}

// The result lies in `scratch` for both kinds and is overwritten when the next string is decoded
// into the same buffer.
std::string_view detail::decoded_operand_string(const ContentOperand& string, std::string& scratch) {
  if (string.kind == ContentOperand::Kind::HexString) {
    decode_hex_string_into(string.bytes, scratch);
  } else {
    decode_literal_string_into(string.bytes, scratch);
  }
  return scratch;
}

namespace {

bool is_opener(ContentTokenKind kind) {
  return kind == ContentTokenKind::ArrayOpen || kind == ContentTokenKind::DictionaryOpen;
}

// Walks one operand through the policy `P`, which keeps the open containers:
//   depth(), top_is_array(), push(is_array), set_key(begin, end), scalar(token),
//   close(), clear() and count() for every token read.
template <class P>
std::optional<OperandFailure> walk_operand(ContentSpan data, std::size_t& pos, bool allow_references,
                                           std::size_t limit, P& policy) {
  // Works without recursion: the policy holds the open containers, so nesting does not use the
  // call stack. `pos` is written on the two successful exits only. A finished container leaves it
  // right after the closing bracket, with the space behind it not skipped.
  const std::size_t n = data.size();
  std::size_t i = pos;
  ContentToken token;
  if (!token_at(data, i, allow_references, token)) return OperandFailure::NoOperand;
  policy.count();
  i = token.end;
  if (!is_opener(token.kind)) {
    policy.scalar(data, token);
    pos = i;
    return std::nullopt;
  }
  policy.push(token.kind == ContentTokenKind::ArrayOpen);
  i = skip_full_space(data, i);
  auto fail = [&](OperandFailure failure) {
    // The stacks belong to the caller and serve the next operand too, so a failed walk has to
    // leave them empty.
    policy.clear();
    return failure;
  };
  while (policy.depth() > 0) {
    if (policy.top_is_array()) {
      // The depth is judged when the walk looks for a container's next element, not when the
      // container opens, and in a dictionary only after a key. With a limit of 1, "[[]]" fails but
      // "[<<>>]" passes.
      if (policy.depth() > limit) return fail(OperandFailure::TooManyContainers);
    } else {
      if (i < n && data[i] == '/') {
        const std::size_t key_end = name_end(data, i + 1);
        // The key is handed over before its value is read, so that the value can be filed under
        // it. Keys are not counted as elements.
        policy.set_key(data, i + 1, key_end);
        i = key_end;
        if (policy.depth() > limit) return fail(OperandFailure::TooManyContainers);
        i = skip_full_space(data, i);
      } else if (i + 1 < n && data[i] == '>' && data[i + 1] == '>') {
        i += 2;
        policy.close();
        if (policy.depth() > 0) i = skip_full_space(data, i);
        continue;
      } else {
        // Where a key is due, a dictionary accepts just a name or ">>"; anything else, the end of
        // the data included, spoils the whole operand.
        return fail(OperandFailure::NoOperand);
      }
    }
    // References are allowed inside containers whatever the caller chose for the outermost token.
    if (!token_at(data, i, true, token)) {
      // "]" is no token, so the end of an array shows up as a failed read. In a dictionary this
      // point comes after a key, and a key without a value is an error.
      if (policy.top_is_array() && i < n && data[i] == ']') {
        ++i;
        policy.close();
        if (policy.depth() > 0) i = skip_full_space(data, i);
        continue;
      }
      return fail(OperandFailure::NoOperand);
    }
    policy.count();
    i = token.end;
    if (is_opener(token.kind)) {
      policy.push(token.kind == ContentTokenKind::ArrayOpen);
    } else {
      policy.scalar(data, token);
    }
    i = skip_full_space(data, i);
  }
  pos = i;
  return std::nullopt;
}

// Keeps only the kind of each open container and classifies the operand.
class ClassifyPolicy {
 public:
  // The vector is the caller's and is never shrunk here; m_depth tells how many entries are in
  // use, those above it being left over from earlier operands.
  ClassifyPolicy(std::uint64_t& elements, std::vector<std::uint8_t>& kinds) : m_elements(elements), m_kinds(kinds) {}

  std::size_t depth() const { return m_depth; }
  bool top_is_array() const { return m_kinds[m_depth - 1]; }
  void push(bool is_array) {
    if (m_depth == m_kinds.size()) m_kinds.push_back(is_array);
    else m_kinds[m_depth] = is_array;
    ++m_depth;
  }
  void set_key(ContentSpan, std::size_t, std::size_t) {}
  void scalar(ContentSpan, const ContentToken& token) {
    // Scalars inside a container do not affect the class, so an array or dictionary keeps the
    // default OperandClass.
    if (m_depth > 0) return;
    switch (token.kind) {
      case ContentTokenKind::Integer:
        m_class.kind = OperandClass::Kind::Integer;
        m_class.integer = token.integer;
        break;
      case ContentTokenKind::True:
      case ContentTokenKind::False:
        m_class.kind = OperandClass::Kind::Boolean;
        m_class.boolean = token.kind == ContentTokenKind::True;
        break;
      case ContentTokenKind::Name:
        m_class.kind = OperandClass::Kind::Name;
        // Offsets into the content without the slash, and with escapes still in place.
        m_class.name_begin = token.begin + 1;
        m_class.name_end = token.end;
        break;
      // Null, reals, strings and references are read and counted but keep the default class.
      default:
        break;
    }
  }
  void close() { --m_depth; }
  void clear() { m_depth = 0; }
  void count() { ++m_elements; }
  const OperandClass& result() const { return m_class; }

 private:
  std::uint64_t& m_elements;
  std::vector<std::uint8_t>& m_kinds;
  std::size_t m_depth = 0;
  OperandClass m_class;
};

// Keeps the kind of each open container, the operand as a view and the
// items of an array operand (a nested container is one item, its contents
// none).
class ViewPolicy {
 public:
  ViewPolicy(std::uint64_t& elements, std::vector<std::uint8_t>& kinds, std::vector<ContentOperand>& items,
             ContentOperand& out)
      : m_elements(elements), m_kinds(kinds), m_items(items), m_out(out), m_first_item(items.size()) {}

  std::size_t depth() const { return m_depth; }
  bool top_is_array() const { return m_kinds[m_depth - 1]; }
  void push(bool is_array) {
    const auto kind = is_array ? ContentOperand::Kind::Array : ContentOperand::Kind::Dictionary;
    if (m_depth == 0) {
      m_out = ContentOperand{};
      m_out.kind = kind;
      // An index, not a pointer, because the shared item list may move as it grows. Items of
      // earlier operands lie before it.
      m_out.first_item = static_cast<std::uint32_t>(m_first_item);
    } else if (in_operand_array()) {
      m_items.emplace_back().kind = kind;
    }
    if (m_depth == m_kinds.size()) m_kinds.push_back(is_array);
    else m_kinds[m_depth] = is_array;
    ++m_depth;
  }
  void set_key(ContentSpan, std::size_t, std::size_t) {}
  void scalar(ContentSpan data, const ContentToken& token) {
    // Contents of deeper containers and dictionary values are parsed but not kept: "[1 [2 3] 4]"
    // yields three items, the middle one a bare Array.
    if (m_depth == 0) set_operand(data, token, m_out);
    else if (in_operand_array()) set_operand(data, token, m_items.emplace_back());
  }
  void close() {
    // The count is known only when the outermost array closes. A dictionary keeps the count of
    // zero it was given in push.
    if (--m_depth == 0 && m_out.kind == ContentOperand::Kind::Array) {
      m_out.item_count = static_cast<std::uint32_t>(m_items.size() - m_first_item);
    }
  }
  void clear() {
    m_depth = 0;
    // Drops the items of the failed operand alone; those of operands viewed before it stay.
    m_items.resize(m_first_item);
  }
  void count() { ++m_elements; }

 private:
  bool in_operand_array() const { return m_depth == 1 && m_kinds[0]; }

  std::uint64_t& m_elements;
  std::vector<std::uint8_t>& m_kinds;
  std::vector<ContentOperand>& m_items;
  ContentOperand& m_out;
  std::size_t m_first_item;
  std::size_t m_depth = 0;
};

// Builds the objects of the operand.
class BuildPolicy {
 public:
  BuildPolicy(std::vector<detail::BuildFrame>& stack, PdfValue& out, std::uint64_t* elements)
      : m_stack(stack), m_out(out), m_elements(elements) {}

  // The depth is the size of the caller's stack, so it must be empty when a walk begins; a frame
  // left over would become the parent of the new operand.
  std::size_t depth() const { return m_stack.size(); }
  bool top_is_array() const { return m_stack.back().is_array; }
  void push(bool is_array) {
    detail::BuildFrame& frame = m_stack.emplace_back();
    frame.is_array = is_array;
  }
  void set_key(ContentSpan data, std::size_t begin, std::size_t end) {
    m_stack.back().key = decode_name_bytes(data.subspan(begin, end - begin));
  }
  void scalar(ContentSpan data, const ContentToken& token) { add(content_token_value(data, token)); }
  void close() {
    // The finished frame is moved out and popped first, because add() files the value in the frame
    // that is then on top, the parent, or in m_out when none is left.
    detail::BuildFrame frame = std::move(m_stack.back());
    m_stack.pop_back();
    if (frame.is_array) add(std::move(frame.array));
    else add(std::move(frame.dictionary));
  }
  void clear() { m_stack.clear(); }
  void count() {
    if (m_elements) ++*m_elements;
  }

 private:
  void add(PdfValue value) {
    if (m_stack.empty()) {
      m_out = std::move(value);
    } else if (m_stack.back().is_array) {
      m_stack.back().array.items.push_back(std::move(value));
    } else {
      detail::BuildFrame& frame = m_stack.back();
      frame.dictionary.set(std::move(frame.key), std::move(value));
      // The key was moved from, which leaves its content unspecified; clearing it gives the next
      // key a known start.
      frame.key.clear();
    }
  }

  std::vector<detail::BuildFrame>& m_stack;
  PdfValue& m_out;
  std::uint64_t* m_elements;
};

}  // namespace

OperandClassResult classify_operand(ContentSpan data, std::size_t& pos, bool allow_references,
                                    std::size_t container_limit, std::uint64_t& elements,
                                    std::vector<std::uint8_t>& stack) {
  ClassifyPolicy policy(elements, stack);
  OperandClassResult result;
  result.failure = walk_operand(data, pos, allow_references, container_limit, policy);
  // A failed walk may have ended anywhere, so the class is handed over only on success.
  if (!result.failure) result.operand = policy.result();
  return result;
}

std::optional<OperandFailure> read_operand(ContentSpan data, std::size_t& pos, bool allow_references,
                                           std::size_t container_limit, std::vector<detail::BuildFrame>& stack,
                                           PdfValue& out, std::uint64_t* elements) {
  BuildPolicy policy(stack, out, elements);
  return walk_operand(data, pos, allow_references, container_limit, policy);
}

std::size_t detail::read_number_token_value(ContentSpan data, std::size_t pos, float& out) {
  ContentToken token;
  // 0 can stand for "no number" because a number takes at least one byte, which puts its end past
  // 0.
  if (!read_number(data, pos, token)) return 0;
  out = token.kind == ContentTokenKind::Integer ? static_cast<float>(token.integer) : token.real;
  return token.end;
}

int view_operand(ContentSpan data, std::size_t& pos, bool allow_references, std::size_t container_limit,
                 std::uint64_t& elements, std::vector<std::uint8_t>& kinds, std::vector<ContentOperand>& items,
                 ContentOperand& out) {
  // Most operands are single numbers and names: made straight from their
  // token, as the container walk would make them. Numbers (without a
  // reference to look for) take the shortest way.
  ContentToken token;
  // At the end of the data a zero byte stands in, so the range is checked before the byte is read;
  // token_at checks `pos` again for itself.
  const std::uint8_t first = pos < data.size() ? data[pos] : 0;
  const bool number = !allow_references && starts_number(first);
  if (!(number ? read_number(data, pos, token) : token_at(data, pos, allow_references, token))) {
    return static_cast<int>(OperandFailure::NoOperand);
  }
  if (!is_opener(token.kind)) {
    ++elements;
    set_operand(data, token, out);
    pos = token.end;
    return 0;
  }
  // The walk reads the opener a second time from the unchanged `pos`. Nothing was counted above
  // for a container, so its opener is counted once.
  ViewPolicy policy(elements, kinds, items, out);
  const auto failure = walk_operand(data, pos, allow_references, container_limit, policy);
  return failure ? static_cast<int>(*failure) : 0;
}

void InlineImageEntries::record(const std::string& key, const OperandClass& value, const std::string& value_name) {
  struct KeyNames {
    const char* short_name;
    const char* long_name;
  };
  // Rows are looked up by slot number, so their order has to follow InlineImageEntries::Slot.
  static constexpr KeyNames kKeys[kSlots] = {
      {"W", "Width"}, {"H", "Height"}, {"BPC", "BitsPerComponent"},
      {"IM", "ImageMask"}, {"CS", "ColorSpace"}, {"F", "Filter"},
  };
  for (int slot = 0; slot < kSlots; ++slot) {
    const bool is_short = key == kKeys[slot].short_name;
    // The short and long spelling of a key are stored apart, so one does not overwrite the other;
    // a repeated spelling replaces its earlier value. Keys not in the table are ignored.
    if (!is_short && key != kKeys[slot].long_name) continue;
    (is_short ? short_form : long_form)[slot] = value;
    if (slot == ColorSpace) (is_short ? short_colour_space : long_colour_space) = value_name;
    return;
  }
}

// The length is rows times whole bytes per row. At width 10, one component of 1 bit and height 4,
// a row has 10 bits, hence 2 bytes, and the data 8 bytes.
InlineImageLength inline_image_data_length(const InlineImageEntries& entries) {
  using Kind = InlineImageLength::Kind;
  auto integer = [&](InlineImageEntries::Slot slot) -> std::optional<std::uint64_t> {
    const auto& entry = entries.entry(slot);
    if (!entry || entry->kind != OperandClass::Kind::Integer) return std::nullopt;
    return static_cast<std::uint64_t>(entry->integer);
  };
  const auto width = integer(InlineImageEntries::Width);
  const auto height = integer(InlineImageEntries::Height);
  const auto bits = integer(InlineImageEntries::BitsPerComponent);
  if (!width || !height || !bits) return {Kind::Unknown, 0, 0};

  std::uint64_t components = 0;
  const auto& mask = entries.entry(InlineImageEntries::ImageMask);
  // A mask has one component, so its colour space is not consulted. Without a true mask flag a
  // colour space is required, and one that is not a name leaves the length unknown.
  if (mask && mask->kind == OperandClass::Kind::Boolean && mask->boolean) {
    components = 1;
  } else {
    const auto& space = entries.entry(InlineImageEntries::ColorSpace);
    if (!space) return {Kind::Malformed, 0, 0};
    if (space->kind != OperandClass::Kind::Name) return {Kind::Unknown, 0, 0};
    const std::string& name = entries.short_form[InlineImageEntries::ColorSpace] ? entries.short_colour_space
                                                                                 : entries.long_colour_space;
    if (name == "DeviceGray" || name == "Gray") components = 1;
    else if (name == "DeviceRGB" || name == "RGB") components = 3;
    else if (name == "DeviceRGBA" || name == "RGBA" || name == "DeviceCMYK" || name == "CMYK") components = 4;
    else return {Kind::Unknown, 0, 0};
  }
  std::uint64_t bits_per_row = 0;
  std::uint64_t length = 0;
  // The builtin returns true when the product does not fit 64 bits. In that case the last field of
  // the result is 1; the other results carry 0 there.
  if (__builtin_mul_overflow(*bits, components, &bits_per_row) ||
      __builtin_mul_overflow(bits_per_row, *width, &bits_per_row)) {
    return {Kind::Malformed, 0, 1};
  }
  // Each row is padded to a whole byte. Adding the remainder test instead of 7 before dividing
  // keeps the rounding from overflowing.
  const std::uint64_t bytes_per_row = bits_per_row / 8 + (bits_per_row % 8 != 0);
  if (__builtin_mul_overflow(*height, bytes_per_row, &length)) return {Kind::Malformed, 0, 1};
  // Tested after the products, so dimensions that overflow count as malformed even for filtered
  // data. With a filter the stored length differs from the computed one, so it is reported as
  // unknown.
  if (entries.entry(InlineImageEntries::Filter)) return {Kind::Unknown, 0, 0};
  return {Kind::Known, length, 0};
}

}  // namespace velmorin::pdf
