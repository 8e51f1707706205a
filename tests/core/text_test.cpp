/*
 * Runs the text helpers over tables of input and expected output: ASCII case folding, trimming of
 * Unicode white space, decoding of one UTF-8 character and the shortest text of a float. Each test
 * loops over its own table and no state is shared.
 */
#include "engine/core/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "engine/core/utf8.h"

namespace velmorin {
namespace {

TEST(AsciiFolding, MapsOnlyAToZ) {
  EXPECT_EQ(ascii_lower("DMC Ecru \xC3\x89"), "dmc ecru \xC3\x89");
  // '[' and '{', like '@' and '`', differ by 0x20 just as 'A' and 'a' do, so folding by that bit
  // without a range check for letters would wrongly call them equal.
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Anchor", "aNCHOR", true}, {"", "", true},           {"DMC", "DMC ", false},
      {"\xC3\x89", "\xC3\xA9", false}, {"[", "{", false}, {"@", "`", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_equal_ignoring_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(UnicodeWhiteSpace, TrimsEveryWhiteSpaceCharacterAndNothingElse) {
  // The literals are split because a \x escape takes in every hex digit that follows: "\xA0310"
  // would be read as one escape.
  const struct {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {" \t\n\v\f\rDMC\r\n", "DMC"},
      {"\xC2\x85\xC2\xA0" "310" "\xE1\x9A\x80", "310"},                       // U+0085 U+00A0 .. U+1680
      {"\xE2\x80\x80\xE2\x80\x8A" "a b" "\xE2\x80\xA8\xE2\x80\xA9", "a b"},   // U+2000 U+200A .. U+2028 U+2029
      {"\xE2\x80\xAF\xE2\x81\x9F" "x" "\xE3\x80\x80", "x"},                   // U+202F U+205F .. U+3000
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},                               // U+200B is not white space
      {"\xC0\xA0" "x" "\xA0", "\xC0\xA0" "x" "\xA0"},                         // malformed bytes stay
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.text), c.trimmed) << c.text;
}

TEST(DecodeUtf8, ReadsOneScalarOrNothing) {
  // The refused inputs are an empty string, an overlong NUL, the surrogate U+D800, U+110000 and a
  // sequence cut short. Their length of 0 is a filler that the loop doesn't compare.
  const struct {
    std::string bytes;
    std::optional<std::uint32_t> value;
    std::size_t length;
  } cases[] = {
      {"A", 'A', 1},          {"\xC3\xA9z", 0xE9, 2}, {"\xE2\x99\xA5", 0x2665, 3}, {"\xF0\x9F\x8E\x80", 0x1F380, 4},
      {"", std::nullopt, 0},  {"\xC0\x80", std::nullopt, 0}, {"\xED\xA0\x80", std::nullopt, 0},
      {"\xF4\x90\x80\x80", std::nullopt, 0}, {"\xE2\x99", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto got = decode_utf8(c.bytes);
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.bytes;
    if (got) {
      EXPECT_EQ(got->value, *c.value);
      EXPECT_EQ(got->length, c.length);
    }
  }
}


TEST(ShortestFloatText, WritesTheShortestDigitsThatReadBack) {
  const float inf = std::numeric_limits<float>::infinity();
  // ".0" is added only where the bare text would read as an integer: 12 becomes 12.0, while 1e+20,
  // -inf and nan stay as they are. Negative zero keeps its sign in both forms.
  const struct {
    float value;
    std::string bare;
    std::string with_point;
  } cases[] = {
      {12.0f, "12", "12.0"},
      {0.1f, "0.1", "0.1"},
      {11.973684f, "11.973684", "11.973684"},
      {-0.0f, "-0", "-0.0"},
      {1e20f, "1e+20", "1e+20"},
      {1.5e-7f, "1.5e-07", "1.5e-07"},
      {-inf, "-inf", "-inf"},
      {std::nanf(""), "nan", "nan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortest_float_text(c.value), c.bare) << c.bare;
    EXPECT_EQ(shortest_float_text_with_point(c.value), c.with_point) << c.bare;
  }
}

}  // namespace
}  // namespace velmorin
