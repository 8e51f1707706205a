/*
 * Pins down the exact behaviour of the stores' JSON code: how doubles are written, what the parser
 * accepts, how it words and places its errors, and what the writer escapes or refuses. Most tests
 * walk a table of cases and print the input on a mismatch, so a failing row can be found without a
 * debugger. Writer and parser are also tied together: random doubles are formatted, parsed again
 * and compared. Errors are compared as whole strings, so a change of wording or of column counting
 * breaks these tests.
 */
#include "engine/stores/store_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace velmorin {
namespace {

// The rows sit on both sides of the two points where the form changes. 9999999999999998.0 is still
// written out while 1e16 gets an exponent, and 1.25e-5 becomes 0.0000125 while 9.99e-6 keeps its
// exponent. Whole values below the upper point gain ".0", and negative zero keeps its sign.
TEST(JsonDoubleForm, WritesShortestFormWithFractionOrExponent) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {2.0, "2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.5, "0.5"},
      {-3.25, "-3.25"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {123.456, "123.456"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.2345e17, "1.2345e17"},
      {-1e16, "-1e16"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {9.99e-6, "9.99e-6"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_json_double(c.value), c.text) << c.text;
}

TEST(JsonDoubleForm, ReadsBackToTheSameValue) {
  // The fixed seed gives the same 2000 bit patterns on each run, so a failure can be repeated.
  std::mt19937_64 random(42);
  for (int i = 0; i < 2000; ++i) {
    uint64_t bits = random();
    double value = 0;
    // Copying raw bits reaches very large, very small and subnormal values that a uniform range of
    // doubles would hardly hit.
    std::memcpy(&value, &bits, sizeof value);
    // Patterns that form an infinity or a NaN have no JSON form and are passed over.
    if (!std::isfinite(value)) continue;
    const std::string text = format_json_double(value);
    auto parsed = parse_json(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
    // The text has to carry a fraction or an exponent, otherwise a stored double would come back
    // marked as an integer.
    EXPECT_FALSE(parsed->integral) << text;
    EXPECT_EQ(json_number_value(*parsed), value) << text;
  }
}

TEST(JsonReader, ReportsFaultsWithLineAndColumn) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n  ", "EOF while parsing a value at line 2 column 2"},
      {"x", "expected value at line 1 column 1"},
      {"/* note */ {}", "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1} x", "trailing characters at line 1 column 9"},
      {"{\n  \"a\" 1}", "expected `:` at line 2 column 7"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul1", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[\"\\x\"]", "invalid escape at line 1 column 4"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 7"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_json(c.text);
    // Stops the test here on an accepted text, since there would be no error to compare.
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

// The limit lies between 127 and 128 open brackets. The error names column 128, the bracket that
// goes one level too deep, so it is raised on the way in and not at the end of the text.
TEST(JsonReader, RefusesNestingOf128Levels) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_json(ok).ok());
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  auto parsed = parse_json(deep);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error(), "recursion limit exceeded at line 1 column 128");
  // Far deeper input must not exhaust the stack either.
  EXPECT_FALSE(parse_json(std::string(100000, '{')).ok());
}

// A number keeps its source text, so "2.50" does not lose its last zero. 1E2 has the value 100 but
// does not count as integral, because the written form decides.
TEST(JsonReader, KeepsNumbersAsWrittenAndDecodesStrings) {
  auto parsed = parse_json(" {\"n\": -12, \"f\": 2.50, \"e\": 1E2, \"s\": \"a\\u00e9\\ud83d\\ude00\\n\\/\", \"b\": [true, null]} ");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const auto& m = parsed->members;
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].value.text, "-12");
  EXPECT_TRUE(m[0].value.integral);
  EXPECT_EQ(m[1].value.text, "2.50");
  EXPECT_FALSE(m[1].value.integral);
  EXPECT_FALSE(m[2].value.integral);
  EXPECT_EQ(json_number_value(m[2].value), 100.0);
  EXPECT_EQ(m[3].value.text, "a\xC3\xA9\xF0\x9F\x98\x80\n/");
  EXPECT_EQ(m[4].value.items[0].kind, JsonValue::Kind::boolean);
  EXPECT_EQ(m[4].value.items[1].kind, JsonValue::Kind::null);
  // A number too small for a double reads as zero, whereas the too large 1e400 above is an error.
  EXPECT_EQ(json_number_value(*parse_json("1e-400")), 0.0);
}

TEST(JsonUtf8, WriterAcceptsOnlyWellFormedText) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xE2\x82", false},          // cut short
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFF", false},
  };
  for (const Case& c : cases) {
    // A new writer for each row keeps an error of one row from showing up in the next.
    JsonWriter out(JsonWriter::Layout::compact);
    out.string(c.text);
    EXPECT_EQ(out.error().empty(), c.valid) << ::testing::PrintToString(std::string(c.text));
  }
}

TEST(JsonWriter, EscapesOnlyWhatJsonNeeds) {
  JsonWriter out(JsonWriter::Layout::compact);
  out.string("q\"b\\s\b\t\n\f\r\x01\x1f/\xC3\xA9");
  EXPECT_TRUE(out.error().empty());
  EXPECT_EQ(out.text(), "\"q\\\"b\\\\s\\b\\t\\n\\f\\r\\u0001\\u001f/\xC3\xA9\"");
}

TEST(JsonWriter, LaysOutPrettyAndCompactForms) {
  // The same calls run for both layouts, so the two may differ in white space alone. An empty
  // array stays "[]" even in the pretty form, and no newline follows the last brace.
  for (const auto layout : {JsonWriter::Layout::pretty, JsonWriter::Layout::compact}) {
    JsonWriter out(layout);
    out.begin_object();
    out.key("a");
    out.integer(-1);
    out.key("b");
    out.begin_array();
    out.boolean(true);
    out.number(2.0);
    out.end_array();
    out.key("c");
    out.begin_array();
    out.end_array();
    out.end_object();
    if (layout == JsonWriter::Layout::pretty) {
      EXPECT_EQ(out.text(), "{\n  \"a\": -1,\n  \"b\": [\n    true,\n    2.0\n  ],\n  \"c\": []\n}");
    } else {
      EXPECT_EQ(out.text(), "{\"a\":-1,\"b\":[true,2.0],\"c\":[]}");
    }
  }
}

// Bad input is reported through error() after the call, so a caller has to look there before it
// uses the text.
TEST(JsonWriter, ReportsTextThatIsNotUtf8AndNonFiniteNumbers) {
  JsonWriter bad_text(JsonWriter::Layout::compact);
  bad_text.string("\xFF");
  EXPECT_EQ(bad_text.error(), "text is not valid UTF-8");
  JsonWriter bad_number(JsonWriter::Layout::compact);
  bad_number.number(std::numeric_limits<double>::infinity());
  EXPECT_EQ(bad_number.error(), "number is not finite");
}

}  // namespace
}  // namespace velmorin
