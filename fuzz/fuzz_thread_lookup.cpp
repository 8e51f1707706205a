// Brand names and thread codes arrive from documents and the app: the input is
// "<brand>\0<code>", fed to the palette lookup and every DMC conversion.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/core/cross_reference.h"
#include "engine/core/palettes.h"
#include "engine/core/text.h"

namespace {

void check(const std::optional<std::string_view>& value) {
  if (value && value->empty()) std::abort();  // an empty cell must give none
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view brand = input.substr(0, split);
  const std::string_view code = split == std::string_view::npos ? input : input.substr(split + 1);

  const std::string_view trimmed = velmorin::trim_unicode_white_space(brand);
  if (trimmed.data() < brand.data() || trimmed.data() + trimmed.size() > brand.data() + brand.size()) {
    std::abort();
  }
  if (const velmorin::ThreadPalette* palette = velmorin::find_thread_palette(brand)) {
    if (!velmorin::ascii_equal_ignoring_case(palette->name, trimmed)) std::abort();
  }
  check(velmorin::dmc_to_anchor(code));
  check(velmorin::dmc_to_sullivans(code));
  check(velmorin::dmc_to_weeks_dye_works(code));
  check(velmorin::dmc_to_gentle_art(code));
  check(velmorin::dmc_to_classic_colorworks(code));
  check(velmorin::convert_dmc_code(brand, code));
  return 0;
}
