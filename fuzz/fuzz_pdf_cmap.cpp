// Fuzzes the ToUnicode CMap reader with arbitrary bytes: it never fails, keeps
// within its insertion cap and maps codes only to Unicode scalar values.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/pdf/font_data/tounicode_cmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace velmorin::pdf;
  const CharMap map = parse_tounicode_cmap({data, size});
  if (map.size() > kCmapInsertionLimit) std::abort();
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < map.entries().size(); ++i) {
    const auto& [code, ch] = map.entries()[i];
    if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) std::abort();
    if (i > 0 && code <= previous) std::abort();
    if (!map.find(code) || *map.find(code) != ch) std::abort();
    previous = code;
  }
  return 0;
}
