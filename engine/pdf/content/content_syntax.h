#pragma once
// The lexical layer of content streams: byte classes, skipping white space and
// comments, single tokens, whole operands and the data length of an inline
// image. The operation scan and the operation iterator (op_count.h) are built
// on these so that both agree on where every operation begins and ends.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pdf/content/content_value.h"

namespace velmorin::pdf {

using ContentSpan = std::span<const std::uint8_t>;

namespace detail {
enum ByteClass : std::uint8_t {
  kFullSpace = 1,       // NUL, tab, LF, FF, CR, space
  kOperationSpace = 2,  // tab, LF, CR, space
  kImageEndNeighbour = 4,
  kDelimiter = 8,
  kOperatorChar = 16,
  kHexDigit = 32,
  kDigit = 64,
  kKeywordStart = 128,  // t, f, n: the first letters of true, false and null
};
extern const std::array<std::uint8_t, 256> kByteClasses;
}  // namespace detail

inline bool is_full_space(std::uint8_t b) { return detail::kByteClasses[b] & detail::kFullSpace; }
inline bool is_operation_space(std::uint8_t b) { return detail::kByteClasses[b] & detail::kOperationSpace; }
inline bool is_image_end_neighbour(std::uint8_t b) { return detail::kByteClasses[b] & detail::kImageEndNeighbour; }
inline bool is_delimiter(std::uint8_t b) { return detail::kByteClasses[b] & detail::kDelimiter; }
inline bool is_operator_char(std::uint8_t b) { return detail::kByteClasses[b] & detail::kOperatorChar; }
inline bool is_hex_digit(std::uint8_t b) { return detail::kByteClasses[b] & detail::kHexDigit; }

// Position after the comment that starts at `pos` (a '%') and its end of
// line; a carriage return and line feed count as one end of line.
std::size_t skip_comment(ContentSpan data, std::size_t pos);
// Position after any full white space and comments from `pos`.
std::size_t skip_full_space(ContentSpan data, std::size_t pos);
// Position after any operation-level white space (tab, LF, CR, space) from `pos`.
[[gnu::always_inline]] inline std::size_t skip_operation_space(ContentSpan data, std::size_t pos) {
  // Mostly one space between two tokens: that one is passed without a look
  // in the table.
  if (pos < data.size() && data[pos] == ' ') ++pos;
  while (pos < data.size() && is_operation_space(data[pos])) ++pos;
  return pos;
}

enum class ContentTokenKind {
  Null,
  True,
  False,
  Integer,
  Real,
  Name,
  LiteralString,
  HexString,
  Reference,
  ArrayOpen,
  DictionaryOpen,
};

// One token: its kind, the bytes it spans and, for integers, reals and
// references, its value. Names and strings keep their bytes until a value is
// made.
struct ContentToken {
  ContentTokenKind kind = ContentTokenKind::Null;
  std::size_t begin = 0;
  std::size_t end = 0;  // position after the token
  std::int64_t integer = 0;
  float real = 0;  // as parse_content_real gives it
  PdfReference reference;
};

// The token that starts exactly at `pos`, or nothing when none does (failure
// code 2). References are read only when `allow_references` is set.
std::optional<ContentToken> read_content_token(ContentSpan data, std::size_t pos, bool allow_references);
// The same into `out` (unspecified when false), cheaper in a loop.
bool read_content_token(ContentSpan data, std::size_t pos, bool allow_references, ContentToken& out);

// The object a scalar token stands for (not for openers).
PdfValue content_token_value(ContentSpan data, const ContentToken& token);

// Value helpers over a token's bytes.
std::string decode_name_bytes(ContentSpan name_after_slash);
std::string decode_literal_string(ContentSpan inside_parentheses);
std::string decode_hex_string(ContentSpan inside_angles);
// The same into `out` (replacing what it held), so that a loop can reuse
// one buffer.
void decode_name_bytes_into(ContentSpan name_after_slash, std::string& out);
void decode_literal_string_into(ContentSpan inside_parentheses, std::string& out);
void decode_hex_string_into(ContentSpan inside_angles, std::string& out);
// A real's text as a 32-bit float; text that does not parse gives 0.
float parse_content_real(ContentSpan text);

// Each byte as the character of the same code, in UTF-8.
std::string copy_byte_range(ContentSpan bytes);

// Why an operand could not be read.
enum class OperandFailure : int {
  NoOperand = 2,        // nothing readable here, or malformed or unterminated
  TooManyContainers = 3,
};

inline constexpr std::size_t kOperandContainerLimit = 100;
inline constexpr std::size_t kInlineImageContainerLimit = 99;

// What the scan needs to know of an operand without building it.
struct OperandClass {
  enum class Kind { Integer, Boolean, Name, Other };
  Kind kind = Kind::Other;
  std::int64_t integer = 0;
  bool boolean = false;
  std::size_t name_begin = 0;  // the name's bytes after the slash
  std::size_t name_end = 0;
};

// Reads one whole operand at `pos` (nested containers included, at most
// `container_limit` open at once) without building it; adds one to `elements`
// for every token read (not for keys or closers). On success `pos` is moved
// past it. `stack` is working space for the open containers.
struct OperandClassResult {
  std::optional<OperandFailure> failure;
  OperandClass operand;
};
OperandClassResult classify_operand(ContentSpan data, std::size_t& pos, bool allow_references,
                                    std::size_t container_limit, std::uint64_t& elements,
                                    std::vector<std::uint8_t>& stack);

// One operand as a view into the content, made without allocating: what the
// interpreter needs of it. Integers and reals are both numbers (their value
// as a float, as PdfValue::number gives it); a name's bytes follow the slash
// and are not yet decoded; a string's bytes lie inside its delimiters, not
// yet decoded; an array lists its items (those of its nested containers not
// included). `number` is 0 in an operand of any other kind (the readers
// keep to this; the interpreter relies on it).
struct ContentOperand {
  enum class Kind : std::uint8_t { Null, Boolean, Number, Name, LiteralString, HexString, Reference, Array, Dictionary };
  Kind kind = Kind::Null;
  bool boolean = false;
  float number = 0;
  ContentSpan bytes;
  std::uint32_t first_item = 0;  // arrays: where their items begin in the list of items
  std::uint32_t item_count = 0;

  bool is_number() const { return kind == Kind::Number; }
  bool is_string() const { return kind == Kind::LiteralString || kind == Kind::HexString; }
};

// A name operand's decoded bytes: its own bytes when it has no #XX escape,
// else decoded into `scratch`.
std::string_view operand_name(const ContentOperand& name, std::string& scratch);
namespace detail {
// A string operand decoded into `scratch`.
std::string_view decoded_operand_string(const ContentOperand& string, std::string& scratch);
}  // namespace detail

// A string operand's decoded bytes: a literal string's own bytes when it has
// no escape, else decoded into `scratch`. Inline with a plain loop: shown
// strings are mostly a byte or two.
inline std::string_view operand_string(const ContentOperand& string, std::string& scratch) {
  if (string.kind != ContentOperand::Kind::HexString) {
    std::size_t i = 0;
    while (i < string.bytes.size() && string.bytes[i] != '\\') ++i;
    if (i == string.bytes.size()) return {reinterpret_cast<const char*>(string.bytes.data()), string.bytes.size()};
  }
  return detail::decoded_operand_string(string, scratch);
}

// The operand a scalar token stands for, as a view (not for openers).
ContentOperand content_token_operand(ContentSpan data, const ContentToken& token);

inline bool starts_number(std::uint8_t b) {
  return static_cast<unsigned>(b - '0') < 10 || b == '-' || b == '.' || b == '+';
}

namespace detail {
// Powers of ten that a float holds exactly (5^10 < 2^24).
inline constexpr float kExactPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
// The largest mantissa that a float holds exactly.
inline constexpr std::uint64_t kExactMantissa = std::uint64_t{1} << 24;
// The same for a double, and the powers of ten a double holds exactly.
inline constexpr std::uint64_t kExactWideMantissa = std::uint64_t{1} << 53;
inline constexpr double kExactWidePowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};

// The float nearest `digits` / 10^fraction_digits for a mantissa past a
// float's exact range but within a double's, when one double division gives
// it: that quotient is the double nearest the value, and rounding it to a
// float gives the float nearest the value unless the quotient lies exactly
// halfway between two floats (no other float boundary can fall between the
// value and its nearest double). Those ties, and larger mantissas, give
// false and are left to the token reader. The quotients here are at least
// 10^-10, so the floats are normal ones, 24 bits of the double's 53.
[[gnu::always_inline]] inline bool wide_real_value(std::uint64_t digits, std::size_t fraction_digits, float& out) {
  if (digits > kExactWideMantissa) return false;
  const double value = static_cast<double>(digits) / kExactWidePowersOfTen[fraction_digits];
  constexpr std::uint64_t kBelowFloat = (std::uint64_t{1} << 29) - 1;
  if ((std::bit_cast<std::uint64_t>(value) & kBelowFloat) == (std::uint64_t{1} << 28)) return false;
  out = static_cast<float>(value);
  return true;
}

inline bool is_decimal_digit(std::uint8_t b) { return static_cast<unsigned>(b - '0') < 10; }

// The number token at `pos` read as a token and its value taken, for the
// numbers that read_number_value leaves to it.
std::size_t read_number_token_value(ContentSpan data, std::size_t pos, float& out);

// The float of a whole number of at most nine digits, with its sign: below
// 10^9 the negation cannot wrap round, and "-0" is the integer 0.
[[gnu::always_inline]] inline float integer_from_digits(std::uint64_t digits, bool negative) {
  const auto value = static_cast<std::int64_t>(digits);
  return static_cast<float>(negative ? -value : value);
}

// The float of a real from its digits as one whole number and the count of
// them after the point, with its sign; false, with `out` untouched, when the
// quotient needs the token reader's rule.
[[gnu::always_inline]] inline bool real_from_digits(std::uint64_t digits, std::size_t fraction_digits, bool negative,
                                                    float& out) {
  float value;
  if (digits <= kExactMantissa) {
    value = static_cast<float>(static_cast<std::int64_t>(digits)) / kExactPowersOfTen[fraction_digits];
  } else if (!wide_real_value(digits, fraction_digits, value)) {
    return false;
  }
  out = negative ? -value : value;
  return true;
}
}  // namespace detail

// Reads the number token at `pos` (which must start with a digit, a sign or
// a point) as view_operand would: its value as a float into `out` and the
// position after it, or 0 when no number starts there (`out` is then
// unspecified).
//
// Numbers are most of what content holds, so the common ones ("0.780",
// "104.62", "-7") are read here in one pass over their bytes, inline: at most
// nine digits before the point and ten after it, which keeps the digits as
// one whole number below 10^19. Their value follows the token's rule (an
// integer as the float of its value; a real whose digits as a whole number
// fit a float's mantissa exactly, as that number divided by an exact power of
// ten; one whose digits fit a double's, as the float nearest the double
// quotient where that is the nearest float). Longer runs of digits, larger
// mantissas and halfway quotients go to the token reader, which is the rule
// itself.
[[gnu::always_inline]] inline std::size_t read_number_value(ContentSpan data, std::size_t pos, float& out) {
  using detail::is_decimal_digit;
  const std::uint8_t* const bytes = data.data();
  const std::size_t n = data.size();
  std::size_t i = pos;
  const bool negative = bytes[i] == '-';
  if (negative || bytes[i] == '+') ++i;
  const std::size_t whole_begin = i;
  std::uint64_t digits = 0;
  if (n - i > 21) {
    // Room for nine digits, the point, ten digits and the byte after them:
    // the loops need no bounds test, only the count of digits, which they
    // test where a digit run would pass it.
    const std::size_t whole_limit = i + 9;
    for (unsigned d; (d = static_cast<unsigned>(bytes[i] - '0')) < 10; ++i) {
      if (i == whole_limit) return detail::read_number_token_value(data, pos, out);
      digits = digits * 10 + d;
    }
    const bool whole = i > whole_begin;
    if (bytes[i] != '.') {
      if (!whole) return 0;
      out = detail::integer_from_digits(digits, negative);
      return i;
    }
    const std::size_t fraction_begin = ++i;
    const std::size_t fraction_limit = i + 10;
    for (unsigned d; (d = static_cast<unsigned>(bytes[i] - '0')) < 10; ++i) {
      if (i == fraction_limit) return detail::read_number_token_value(data, pos, out);
      digits = digits * 10 + d;
    }
    const std::size_t fraction_digits = i - fraction_begin;
    if (!whole && fraction_digits == 0) return 0;
    if (!detail::real_from_digits(digits, fraction_digits, negative, out)) {
      return detail::read_number_token_value(data, pos, out);
    }
    return i;
  }
  // Near the end of the content: the same with bounds tests.
  const std::size_t whole_limit = n - i < 9 ? n : i + 9;
  while (i < whole_limit && is_decimal_digit(bytes[i])) digits = digits * 10 + (bytes[i++] - '0');
  if (i < n && is_decimal_digit(bytes[i])) return detail::read_number_token_value(data, pos, out);
  const bool has_whole = i > whole_begin;
  if (i >= n || bytes[i] != '.') {
    if (!has_whole) return 0;
    out = detail::integer_from_digits(digits, negative);
    return i;
  }
  const std::size_t fraction_begin = ++i;
  const std::size_t fraction_limit = n - i < 10 ? n : i + 10;
  while (i < fraction_limit && is_decimal_digit(bytes[i])) digits = digits * 10 + (bytes[i++] - '0');
  if (i < n && is_decimal_digit(bytes[i])) return detail::read_number_token_value(data, pos, out);
  const std::size_t fraction_digits = i - fraction_begin;
  if (!has_whole && fraction_digits == 0) return 0;
  if (!detail::real_from_digits(digits, fraction_digits, negative, out)) {
    return detail::read_number_token_value(data, pos, out);
  }
  return i;
}

namespace detail {
// A run of digits taken by take_digits: where it stopped, and whether a
// digit still follows there (the run was longer than it takes).
struct DigitRun {
  std::size_t end;
  bool longer;
};

// Takes up to `Count` digits from `i` into `digits` (which holds those
// before them). Written out digit by digit rather than as a loop: most
// numbers have a few digits, and a loop costs more in its count than in its
// digits; only a run that uses up the count looks at the byte after it.
template <int Count>
[[gnu::always_inline]] inline DigitRun take_digits(const std::uint8_t* bytes, std::size_t i, std::uint64_t& digits) {
  if constexpr (Count == 0) {
    return {i, is_decimal_digit(bytes[i])};
  } else {
    const unsigned digit = static_cast<unsigned>(bytes[i]) - '0';
    if (digit >= 10) return {i, false};
    digits = digits * 10 + digit;
    return take_digits<Count - 1>(bytes, i + 1, digits);
  }
}

// Bytes that read_unsigned_number_ahead may look at from where it starts.
inline constexpr std::size_t kNumberLookahead = 22;

// The shortest way through the commonest numbers, for a loop that knows at
// least kNumberLookahead bytes lie ahead of `pos` and that bytes[pos] is a
// digit: up to nine digits before a point and ten after it, read as
// read_number_value reads them (the same end, the same value). Gives 0 for
// every other number (more digits, or a real that wide_real_value leaves to
// the token reader), which read_number_value must then read. Neither a sign nor the
// bounds are tested: the loops count only digits.
[[gnu::always_inline]] inline std::size_t read_unsigned_number_ahead(const std::uint8_t* bytes, std::size_t pos,
                                                                     float& out) {
  std::uint64_t digits = static_cast<unsigned>(bytes[pos] - '0');
  const DigitRun whole = take_digits<8>(bytes, pos + 1, digits);
  if (whole.longer) return 0;
  if (bytes[whole.end] != '.') {
    out = integer_from_digits(digits, false);
    return whole.end;
  }
  const std::size_t fraction_begin = whole.end + 1;
  const DigitRun fraction = take_digits<10>(bytes, fraction_begin, digits);
  if (fraction.longer) return 0;
  return real_from_digits(digits, fraction.end - fraction_begin, false, out) ? fraction.end : 0;
}
}  // namespace detail

// Makes `out` a number operand of the value already in out.number: the
// fields of other kinds as a number leaves them.
[[gnu::always_inline]] inline void mark_number_operand(ContentOperand& out) {
  out.kind = ContentOperand::Kind::Number;
  out.boolean = false;
  out.bytes = {};
  out.first_item = 0;
  out.item_count = 0;
}

// read_number_value into a number operand.
[[gnu::always_inline]] inline std::size_t read_number_operand(ContentSpan data, std::size_t pos, ContentOperand& out) {
  const std::size_t end = read_number_value(data, pos, out.number);
  mark_number_operand(out);
  return end;
}

// Reads one whole operand at `pos` as a view, as classify_operand reads it
// (the same failures, the same count of elements); an array's items are
// appended to `items`, which is as it was on failure. On success (nothing
// returned) `pos` is moved past it. `kinds` is working space for the open
// containers. The failure comes back as a plain code, 0 for success, which
// is cheaper in the hottest loop than an optional.
int view_operand(ContentSpan data, std::size_t& pos, bool allow_references, std::size_t container_limit,
                 std::uint64_t& elements, std::vector<std::uint8_t>& kinds, std::vector<ContentOperand>& items,
                 ContentOperand& out);

namespace detail {
// An open array or dictionary of an operand being built.
struct BuildFrame {
  bool is_array = true;
  PdfArray array;
  PdfDictionary dictionary;
  std::string key;  // the key whose value is awaited
};
}  // namespace detail

// Reads and builds one whole operand at `pos` into `out`; on success `pos` is
// moved past it. `stack` is working space, empty on return. With `elements`,
// adds to it as classify_operand does.
std::optional<OperandFailure> read_operand(ContentSpan data, std::size_t& pos, bool allow_references,
                                           std::size_t container_limit, std::vector<detail::BuildFrame>& stack,
                                           PdfValue& out, std::uint64_t* elements = nullptr);

// The inline-image entries that decide the length of its data, each as the
// short and the long form of its key.
struct InlineImageEntries {
  enum Slot { Width, Height, BitsPerComponent, ImageMask, ColorSpace, Filter, kSlots };
  std::array<std::optional<OperandClass>, kSlots> short_form;
  std::array<std::optional<OperandClass>, kSlots> long_form;
  // The name bytes of the colour space entries (already decoded).
  std::string short_colour_space;
  std::string long_colour_space;

  // The short form when present, else the long one.
  const std::optional<OperandClass>& entry(Slot slot) const {
    return short_form[slot] ? short_form[slot] : long_form[slot];
  }
  // Records an entry under its decoded key; other keys are ignored.
  void record(const std::string& key, const OperandClass& value, const std::string& value_name);
};

struct InlineImageLength {
  enum class Kind { Known, Unknown, Malformed };
  Kind kind = Kind::Unknown;
  std::uint64_t bytes = 0;   // for Known
  int malformed_code = 0;    // 0: no colour space, 1: arithmetic overflow
};
InlineImageLength inline_image_data_length(const InlineImageEntries& entries);

}  // namespace velmorin::pdf
