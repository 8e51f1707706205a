// The UTF-8 well-formedness check: what it refuses, where it says the fault
// is, and the decoder's message for it.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/core/utf8.h"

namespace velmorin {
namespace {

TEST(Utf8, FindsTheFirstFaultWithItsOffsetAndLength) {
  // A Utf8Fault lists the offset of the first bad sequence, the number of bytes it covers, and
  // whether the text ended before the sequence was complete.
  struct Case {
    std::string text;
    std::optional<Utf8Fault> fault;
  };
  // The length counts the bytes that were still a possible start of a character. E2 82 followed by
  // 'x' gives 2, but E0 80 gives 1, since 80 can't follow E0. The last two rows differ only in the
  // flag: C3 at the end is incomplete, C3 before '(' is wrong.
  const Case cases[] = {
      {"", std::nullopt},
      {"plain ascii text longer than one word", std::nullopt},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\xA7\xB5 \xF4\x8F\xBF\xBF", std::nullopt},
      {"ab\xFFz", Utf8Fault{2, 1, false}},
      {"\x80", Utf8Fault{0, 1, false}},                    // stray continuation byte
      {"\xC0\xAF", Utf8Fault{0, 1, false}},                // overlong two-byte form
      {"\xE0\x80\xAF", Utf8Fault{0, 1, false}},            // overlong three-byte form
      {"\xF0\x80\x80\xAF", Utf8Fault{0, 1, false}},        // overlong four-byte form
      {"\xED\xA0\x80", Utf8Fault{0, 1, false}},            // surrogate
      {"\xF4\x90\x80\x80", Utf8Fault{0, 1, false}},        // past U+10FFFF
      {"\xF5\x80\x80\x80", Utf8Fault{0, 1, false}},
      {"\xE2\x82x", Utf8Fault{0, 2, false}},
      {"\xF0\x9F\xA7x", Utf8Fault{0, 3, false}},
      {"a\xE2\x82", Utf8Fault{1, 2, true}},                // cut off by the end
      {"0123456789abcdef\xC3", Utf8Fault{16, 1, true}},
      {"0123456789abcdef\xC3(", Utf8Fault{16, 1, false}},
  };
  for (const auto& c : cases) {
    // PrintToString escapes the malformed bytes, so a failure message stays readable.
    EXPECT_EQ(find_utf8_fault(c.text), c.fault) << ::testing::PrintToString(c.text);
    EXPECT_EQ(is_utf8(c.text), !c.fault.has_value()) << ::testing::PrintToString(c.text);
  }
}

TEST(Utf8, MeasuresOneSequence) {
  EXPECT_EQ(utf8_sequence_length("A"), 1u);
  EXPECT_EQ(utf8_sequence_length("\xC3\xA9z"), 2u);
  EXPECT_EQ(utf8_sequence_length("\xE2\x82\xAC"), 3u);
  EXPECT_EQ(utf8_sequence_length("\xF0\x9F\xA7\xB5"), 4u);
  EXPECT_EQ(utf8_sequence_length(""), 0u);
  // The optional second argument receives the fault when the length is 0; here the text ends after
  // two bytes of a three-byte character.
  Utf8Fault fault;
  EXPECT_EQ(utf8_sequence_length("\xE2\x82", &fault), 0u);
  EXPECT_EQ(fault, (Utf8Fault{0, 2, true}));
}

TEST(Utf8, EncodesCodePointsOfEveryLength) {
  std::string out;
  // One code point for each length from one to four bytes, then the highest one, all appended to
  // the same string.
  for (uint32_t cp : {0x41u, 0xE9u, 0x20ACu, 0x1F9F5u, 0x10FFFFu}) append_utf8(out, cp);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\xA7\xB5\xF4\x8F\xBF\xBF");
  EXPECT_TRUE(is_utf8(out));
}

TEST(Utf8, DescribesAFaultLikeTheDecoder) {
  // The second argument is added to the fault's offset, so 10 + 2 gives index 12. The message for
  // an incomplete sequence leaves out the length.
  EXPECT_EQ(describe_utf8_fault(Utf8Fault{2, 1, false}, 10), "invalid utf-8 sequence of 1 bytes from index 12");
  EXPECT_EQ(describe_utf8_fault(Utf8Fault{0, 2, false}), "invalid utf-8 sequence of 2 bytes from index 0");
  EXPECT_EQ(describe_utf8_fault(Utf8Fault{1, 2, true}), "incomplete utf-8 byte sequence from index 1");
}

}  // namespace
}  // namespace velmorin
