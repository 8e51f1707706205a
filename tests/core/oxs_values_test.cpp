// Value codecs of the OXS format: numbers, floats, booleans, the progress
// flag, escapes, quoted literals in messages and the forbidden-character
// replacement.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/core/oxs.h"
#include "engine/core/oxs_values.h"

namespace velmorin::oxs_detail {
namespace {

// One number text, the inclusive upper limit it is read under, and the outcome. `value` is
// compared only when `ok` is true, so rejected rows carry a filler 0.
struct UnsignedCase {
  const char* text;
  uint64_t max;
  bool ok;
  uint64_t value;
};

// Surrounding ASCII white space and a single plus sign are accepted, while a minus sign, a
// fraction, inner spaces and a no-break space are refused. The row for 18446744073709551616 is
// 2^64, which would wrap to 0 in a uint64_t. Comparing the finished value with `max` would then
// accept it, so overflow has to be caught while the digits are being added up.
TEST(OxsValues, ParsesUnsignedNumbersWithinTheirRange) {
  constexpr uint64_t u8 = 255, u32 = 4294967295ull, u64 = std::numeric_limits<uint64_t>::max();
  const UnsignedCase cases[] = {
      {"0", u32, true, 0},
      {"42", u32, true, 42},
      {" 7\t\r\n", u32, true, 7},
      {"+5", u32, true, 5},
      {"0007", u32, true, 7},
      {"4294967295", u32, true, 4294967295ull},
      {"4294967296", u32, false, 0},
      {"255", u8, true, 255},
      {"256", u8, false, 0},
      {"18446744073709551615", u64, true, u64},
      {"18446744073709551616", u64, false, 0},
      {"5000000000", u64, true, 5000000000ull},
      {"", u32, false, 0},
      {"   ", u32, false, 0},
      {"+", u32, false, 0},
      {"-", u32, false, 0},
      {"-1", u32, false, 0},
      {"1.5", u32, false, 0},
      {"12a", u32, false, 0},
      {"1 2", u32, false, 0},
      {"++1", u32, false, 0},
      {"\xC2\xA0" "1", u32, false, 0},
  };
  for (const auto& c : cases) {
    uint64_t value = 0;
    EXPECT_EQ(parse_unsigned(c.text, c.max, value), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// Values out of range still parse: 1e39 is above the largest float (about 3.4e38) and becomes
// infinity, and 1e-50 is below the smallest denormal and becomes 0. 16777217 is 2^24 + 1, halfway
// between two floats, and the tie goes to the even one, 16777216.
TEST(OxsValues, ParsesFloatsRoundedToNearestWithOverflowToInfinity) {
  struct Case {
    const char* text;
    bool ok;
    float value;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"1e3", true, 1000.0f},       {"2.50", true, 2.5f},       {" -3 ", true, -3.0f},
      {"+.5", true, 0.5f},          {"5.", true, 5.0f},         {"1E-2", true, 0.01f},
      {"1e+2", true, 100.0f},       {"0.1", true, 0.1f},        {"1e39", true, inf},
      {"-1e39", true, -inf},        {"1e-50", true, 0.0f},      {"inf", true, inf},
      {"-Infinity", true, -inf},    {"INF", true, inf},         {"16777217", true, 16777216.0f},
      {"", false, 0},               {".", false, 0},            {"e5", false, 0},
      {"1e", false, 0},             {"1e+", false, 0},          {"0x10", false, 0},
      {"nan(1)", false, 0},         {"1,5", false, 0},          {"--1", false, 0},
      {"infin", false, 0},          {"1 e3", false, 0},
  };
  for (const auto& c : cases) {
    float value = 0;
    EXPECT_EQ(parse_f32(c.text, value), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  // NaN is unequal to itself, so it cannot stand in the table, whose rows are compared with
  // EXPECT_EQ.
  float nan = 0;
  ASSERT_TRUE(parse_f32("NaN", nan));
  EXPECT_TRUE(std::isnan(nan));
  ASSERT_TRUE(parse_f32("-nan", nan));
  EXPECT_TRUE(std::isnan(nan));
  // -0 compares equal to 0, so only the sign bit shows that the minus survived. Starting from 1
  // proves that the parser stored a result.
  float negative_zero = 1;
  ASSERT_TRUE(parse_f32("-0", negative_zero));
  EXPECT_TRUE(std::signbit(negative_zero));
}

// The digits are the fewest that identify the float, padded with zeros instead of an exponent.
// 1e20f really holds 100000002004087734272, yet one significant digit is enough, so 1 and twenty
// zeros are written. Negative zero keeps its sign and NaN drops it.
TEST(OxsValues, WritesFloatsInShortestFixedForm) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {3.0f, "3"},
      {14.0f, "14"},
      {0.5f, "0.5"},
      {0.1f, "0.1"},
      {2.5f, "2.5"},
      {7.2f, "7.2"},
      {1e-7f, "0.0000001"},
      {1e20f, "100000000000000000000"},
      {-0.0f, "-0"},
      {0.0f, "0"},
      {16777216.0f, "16777216"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<float>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    // append_f32 adds to the end of its string, so each case needs a fresh one.
    std::string out;
    append_f32(out, c.value);
    EXPECT_EQ(out, c.text);
  }
}

// The samples include the largest, the smallest normal and the smallest denormal float, where a
// digit too few or a stray exponent would show. The comparison is exact, without a tolerance.
TEST(OxsValues, WrittenFloatsReadBackExactly) {
  const float samples[] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::min(),
                           std::numeric_limits<float>::denorm_min(), 1.0f / 3.0f, 123456.789f, -9.87654e-12f};
  for (float f : samples) {
    std::string out;
    append_f32(out, f);
    EXPECT_EQ(out.find('e'), std::string::npos) << out;
    float back = 0;
    ASSERT_TRUE(parse_f32(out, back)) << out;
    EXPECT_EQ(back, f) << out;
  }
}

// The two parsers disagree on purpose-built rows: parse_bool trims white space but knows only
// lower-case words, while parse_flag takes exactly "true", "True", "TRUE" or "1" and gives false
// for the rest. So " 1" is a true boolean but a false flag, and "True" is the reverse.
TEST(OxsValues, ReadsBooleansAndTheProgressFlagByTheirOwnRules) {
  struct Case {
    const char* text;
    int boolean;  // 1 true, 0 false, -1 not a boolean
    bool flag;
  };
  const Case cases[] = {
      {"true", 1, true},   {"1", 1, true},     {"false", 0, false}, {"0", 0, false},   {" 0 ", 0, false},
      {" true", 1, false}, {"True", -1, true}, {"TRUE", -1, true},  {"yes", -1, false}, {"", -1, false},
      {" 1", 1, false},    {"tRUE", -1, false}, {"FALSE", -1, false},
  };
  for (const auto& c : cases) {
    bool value = false;
    const bool ok = parse_bool(c.text, value);
    // A failed parse becomes -1, so one integer comparison covers both the return value and the
    // stored value.
    EXPECT_EQ(ok ? static_cast<int>(value) : -1, c.boolean) << '"' << c.text << '"';
    EXPECT_EQ(parse_flag(c.text), c.flag) << '"' << c.text << '"';
  }
}

// A double quote is escaped only in attributes, where it would end the value. Apostrophes, tabs
// and newlines pass through unchanged.
TEST(OxsValues, EscapesAttributesAndTextDifferently) {
  std::string attr;
  append_escaped_attr(attr, "a<b&c\"d'e>\t\n");
  EXPECT_EQ(attr, "a&lt;b&amp;c&quot;d'e&gt;\t\n");
  std::string text;
  append_escaped_text(text, "a<b&c\"d'e>");
  EXPECT_EQ(text, "a&lt;b&amp;c\"d'e&gt;");
}

TEST(OxsValues, QuotesValuesInMessagesLikeLiterals) {
  struct Case {
    std::string text;
    const char* quoted;
  };
  const Case cases[] = {
      {"-1", "\"-1\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {std::string("x\0y", 3), "\"x\\0y\""},
      {"\x01\x7f", "\"\\u{1}\\u{7f}\""},
      {"it's", "\"it's\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"\xEF\xBF\xBF", "\"\\u{ffff}\""},
      // Invisible characters, odd spaces and combining marks by their code.
      {"1\xC2\xA0" "000", "\"1\\u{a0}000\""},
      {"\xE2\x80\x8B\xE3\x80\x80", "\"\\u{200b}\\u{3000}\""},
      {"\xCC\x81x", "\"\\u{301}x\""},
      {"\xEE\x80\x80\xF3\xA0\x80\x81", "\"\\u{e000}\\u{e0001}\""},
      {"\xF0\x9F\xBF\xBE", "\"\\u{1fffe}\""},
      {"\xC2\xA9\xE2\x99\xA5\xF0\x9F\xA7\xB5", "\"\xC2\xA9\xE2\x99\xA5\xF0\x9F\xA7\xB5\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_literal(c.text), c.quoted);
  EXPECT_EQ(invalid_type("-1", "u32"), "invalid type: string \"-1\", expected u32");
}

// Tab, line feed and carriage return are the control characters below 0x20 that stay; 0x7F to 0x9F
// stay too. U+FFFE and U+FFFF are replaced. A cut-off sequence such as E2 82 yields one
// replacement character, not one per byte.
TEST(OxsValues, ReplacesForbiddenCharactersOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain text", "plain text"},
      {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
      {"a\x01" "b", "a" + fffd + "b"},
      {std::string("\0", 1), fffd},
      {"\x0B\x0C\x1F", fffd + fffd + fffd},
      {"\x7F\xC2\x80\xC2\x9F", "\x7F\xC2\x80\xC2\x9F"},
      {"\xEF\xBF\xBE|\xEF\xBF\xBF", fffd + "|" + fffd},
      {"\xEF\xBF\xBD\xF0\x9F\xA7\xB5", "\xEF\xBF\xBD\xF0\x9F\xA7\xB5"},
      {"0123456789abcdef\x02", "0123456789abcdef" + fffd},
      // Bytes that are not UTF-8 cannot be written readably either.
      {"a\xFF" "b", "a" + fffd + "b"},
      {"a\xE2\x82", "a" + fffd},
  };
  for (const auto& c : cases) EXPECT_EQ(replace_non_xml_chars(c.in), c.out);
}

// The text is 1000 characters long so that its buffer lies on the heap and a move hands over the
// pointer. A short string could be stored inside the object itself, and its address would change
// even without a copy of the buffer.
TEST(OxsValues, LeavesCleanTextWithoutCopying) {
  std::string text(1000, 'x');
  const char* before = text.data();
  const std::string out = replace_non_xml_chars(std::move(text));
  EXPECT_EQ(out.data(), before);
}

}  // namespace
}  // namespace velmorin::oxs_detail
