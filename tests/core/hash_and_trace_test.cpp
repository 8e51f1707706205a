/*
 * Tests the FNV-1a hash over text, raw bytes and integers, and the switch that turns debug output
 * on from an environment variable.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/core/hash.h"
#include "engine/core/trace.h"

namespace velmorin {
namespace {

TEST(Fnv1a, MatchesThePublishedValues) {
  const struct {
    std::string text;
    std::uint64_t hash;
  } cases[] = {
      {"", 0xcbf29ce484222325ULL},
      {"a", 0xaf63dc4c8601ec8cULL},
      {"foobar", 0x85944171f73967e8ULL},
  };
  for (const auto& c : cases) EXPECT_EQ(fnv1a(c.text), c.hash) << c.text;
  const std::uint8_t bytes[] = {'f', 'o', 'o', 'b', 'a', 'r'};
  EXPECT_EQ(fnv1a_bytes(kFnv1aBasis, bytes, sizeof bytes), 0x85944171f73967e8ULL);
}

TEST(Fnv1a, HashesIntegersLeastSignificantByteFirst) {
  // The integer's bytes enter the hash as 04 03 02 01 whatever the machine's byte order.
  EXPECT_EQ(fnv1a_integer(kFnv1aBasis, std::int32_t{0x01020304}), fnv1a(std::string("\x04\x03\x02\x01", 4)));
  EXPECT_EQ(fnv1a_integer(kFnv1aBasis, std::int32_t{-1}), fnv1a(std::string(4, '\xFF')));
  // The explicit length keeps the seven zero bytes; without it the string would end after the
  // first byte.
  EXPECT_EQ(fnv1a_integer(kFnv1aBasis, std::int64_t{2}), fnv1a(std::string("\x02\0\0\0\0\0\0\0", 8)));
}

// An empty value still turns the switch on; only an unset variable or a value that is not valid
// UTF-8 leaves it off.
TEST(DebugSwitch, IsOnForAnyValidUtf8ValueAndOffOtherwise) {
  constexpr const char* kSwitch = "VELMORIN_DEBUG_TEST_SWITCH";
  const struct {
    std::optional<std::string> value;
    bool on;
  } cases[] = {
      {std::nullopt, false},
      {"", true},
      {"1", true},
      {"\xC3\xA9", true},
      {"\xFF", false},
      {"\xC3", false},
  };
  for (const auto& c : cases) {
    if (c.value) {
      ASSERT_EQ(setenv(kSwitch, c.value->c_str(), 1), 0);
    } else {
      ASSERT_EQ(unsetenv(kSwitch), 0);
    }
    EXPECT_EQ(debug_switch_on(kSwitch), c.on) << (c.value ? *c.value : "(unset)");
  }
  // Later tests in the same process would otherwise inherit the last value.
  unsetenv(kSwitch);
}

}  // namespace
}  // namespace velmorin
