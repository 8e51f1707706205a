#pragma once
// Value codecs of the OXS format: how numbers, booleans, flags and texts are
// read from attribute or element text and written back, and the texts of the
// errors those conversions give.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmorin::oxs_detail {

// True for the four white-space characters XML knows: space, tab, LF, CR.
constexpr bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text without XML white space at either end.
std::string_view trim_xml_space(std::string_view text);

// True when the text holds only XML white space (or nothing).
bool is_blank(std::string_view text);

// Unsigned decimal with an optional "+", white space around allowed, at most
// `max`. False when the text is not such a number.
bool parse_unsigned(std::string_view text, uint64_t max, uint64_t& out);

// A 32-bit float: decimal with optional sign, fraction and exponent, or
// inf / infinity / nan in any letter case; rounded to nearest, overflowing to
// infinity and underflowing to zero. False when the text is not a number.
bool parse_f32(std::string_view text, float& out);

// "true"/"1" and "false"/"0" (white space around allowed, exact case).
bool parse_bool(std::string_view text, bool& out);

// The progress flag: true only for exactly "1", "true", "True" or "TRUE".
bool parse_flag(std::string_view text);

void append_unsigned(std::string& out, uint64_t value);

// Room that format_f32_fixed may need: the largest float has 39 integer
// digits, the smallest denormal 45 fraction digits after "0.".
inline constexpr std::size_t kMaxF32Chars = 64;

// Writes a finite float in the shortest fixed form that reads back exactly;
// returns the end of what was written.
char* format_f32_fixed(char* out, float value);

// Shortest text that reads back to the same float, never in exponent form;
// "NaN", "inf" and "-inf" for the values that are not finite.
void append_f32(std::string& out, float value);

// Escapes & < > and " for an attribute value.
void append_escaped_attr(std::string& out, std::string_view text);

// Escapes & < and > for element text.
void append_escaped_text(std::string& out, std::string_view text);

// The text as a quoted literal: "..." with \" \\ \t \r \n \0 and \u{..} for
// other control and unprintable characters.
std::string quoted_literal(std::string_view text);

// "invalid type: string \"<value>\", expected <expected>".
std::string invalid_type(std::string_view value, std::string_view expected);

// Offset of the first byte from which the text, starting at `from`, must be
// rewritten for XML: a forbidden character or a byte that is not part of valid
// UTF-8. npos when the rest of the text is clean.
std::size_t find_non_xml_char(std::string_view text, std::size_t from = 0);

// Rewrites `text` from `from` on, replacing forbidden characters and invalid
// UTF-8 bytes with U+FFFD; `from` must be the value find_non_xml_char gave.
void replace_non_xml_from(std::string& text, std::size_t from);

}  // namespace velmorin::oxs_detail
