// Fuzzes the OXS reader with arbitrary bytes. Any chart it reads must write,
// and what is written must read back; from the second round on, writing and
// reading again must give the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/core/oxs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto chart = velmorin::parse_oxs(text);
  if (!chart) {
    if (chart.error().message.empty()) std::abort();
    return 0;
  }
  auto first = velmorin::write_oxs_string(*chart);
  if (!first) std::abort();
  auto reread = velmorin::parse_oxs(*first);
  if (!reread) std::abort();
  auto second = velmorin::write_oxs_string(*reread);
  if (!second) std::abort();
  auto third = velmorin::parse_oxs(*second);
  if (!third) std::abort();
  auto again = velmorin::write_oxs_string(*third);
  if (!again || *again != *second) std::abort();
  return 0;
}
