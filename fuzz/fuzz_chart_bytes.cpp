// Chart bytes handed to the engine with an extension: the loader's checks and
// routes, the extension rule on arbitrary path text, the UTF-8 check and the
// cache's brand normalisation. None may crash, and a loaded chart must write.
// PDF bytes go through the engine's own PDF importer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/api/file_access.h"
#include "engine/api/loader.h"
#include "engine/api/parse_cache.h"
#include "engine/core/oxs.h"
#include "engine/core/utf8.h"
#include "engine/pdf/driver/pdf_import_pipeline.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  velmorin::pdf::install_pdf_importer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmorin;
  if (size == 0) return 0;
  static const char* const kExtensions[] = {"oxs", "OXS", "pdf", "png", "txt", "", ".pdf", "TiFF"};
  const std::string_view ext = kExtensions[data[0] % 8];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  (void)path_extension_lower(rest);
  (void)find_utf8_fault(rest);
  (void)normalize_cache_brand(std::string(rest.substr(0, 64)));

  auto chart = load_chart_bytes(rest, ext, "DMC", data[0], std::nullopt, std::nullopt);
  if (chart.ok()) {
    auto text = write_oxs_string(*chart);
    if (!text.ok()) __builtin_trap();
  } else if (error_kind_token(chart.error()).empty()) {
    __builtin_trap();  // every loader error carries its kind
  }
  return 0;
}
