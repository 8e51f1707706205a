#pragma once
// The engine's one UTF-8 well-formedness check, for every text that comes
// from outside: chart files, store files and bridge messages.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmorin {

// Where a text stops being well-formed UTF-8.
struct Utf8Fault {
  std::size_t offset = 0;   // first byte of the bad sequence
  std::size_t length = 0;   // bytes that form the bad part (1 to 3)
  bool incomplete = false;  // the text ends inside a sequence that was valid so far

  bool operator==(const Utf8Fault&) const = default;
};

// Length (1 to 4) of the well-formed sequence at the start of `bytes`, or 0
// when none starts there (or `bytes` is empty); `fault`, when given, then
// receives the bad part's length and whether the text ended inside it.
std::size_t utf8_sequence_length(std::string_view bytes, Utf8Fault* fault = nullptr);

// The first fault of the text, or nothing when it is well formed. Refused are
// stray continuation bytes, lead bytes C0, C1 and F5 to FF, overlong forms,
// surrogates, values past U+10FFFF and a sequence cut off by the end.
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);

// A Unicode scalar value read from UTF-8, with the bytes its sequence took.
struct Utf8Scalar {
  std::uint32_t value = 0;
  std::size_t length = 0;  // 1 to 4
};

// The scalar value of the well-formed sequence at the start of `bytes` (the
// check of utf8_sequence_length), or nothing when none starts there.
std::optional<Utf8Scalar> decode_utf8(std::string_view bytes);

// True when the whole text is well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// "invalid utf-8 sequence of N bytes from index I" or "incomplete utf-8 byte
// sequence from index I", with I counted from `base`.
std::string describe_utf8_fault(const Utf8Fault& fault, std::size_t base = 0);

// Appends the UTF-8 form of a Unicode scalar value (at most U+10FFFF, not a
// surrogate).
void append_utf8(std::string& out, uint32_t cp);

}  // namespace velmorin
