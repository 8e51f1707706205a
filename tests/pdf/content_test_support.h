#pragma once
// Helpers for the content-stream tests: bytes from text and a compact text
// form of operands and operations that expectations can be written in.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pdf/content/content_value.h"
#include "engine/pdf/content/op_count.h"

namespace velmorin::pdf::test {

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// null, true, 12, 1.5r (reals), /Name, (literal), <hex bytes as hex>, 12 0 R,
// [a b], <</K v>>, stream{<</K v>> n bytes}; bytes outside 32..126 as \xNN.
std::string describe(const PdfValue& value);

// The operator followed by its operands, blank-separated: "cm 1 0 0 1 0 0".
std::string describe(const ContentOperation& op);

// Every operation the iterator yields, one describe() each.
std::vector<std::string> operations_of(std::string_view content);

// Reads `content` as built operations, as views one at a time and as views
// in batches, in step: where two first disagree (operator, operands, counts
// or how the stream ended), or empty when they agree throughout.
std::string readers_disagree(std::span<const std::uint8_t> content);

}  // namespace velmorin::pdf::test
