// Fuzzes the PDF pre-scan and the loader under tight limits, then reads what
// a loaded document offers: pages, their content, dictionaries and streams.
// Every failure must be one of the importer's errors with a text; memory is
// held to the caps and time to the import deadline.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/pdf/document/doc_scan.h"
#include "engine/pdf/document/document_loading.h"

namespace {

velmorin::PdfImportOptions fuzz_options() {
  auto options = velmorin::default_pdf_import_options();
  options.file_bytes = 1 << 20;
  options.stream_bytes = 4 << 20;
  options.object_stream_bytes = 1 << 20;
  options.document_elements = 100'000;
  options.pages = 64;
  options.time_budget = std::chrono::seconds(5);
  return options;
}

void read_document(const velmorin::PdfDocument& document) {
  (void)document.is_encrypted();
  (void)document.info().get("Title").as_string();
  std::size_t streams = 0;
  for (const auto& entry : document.xref_entries()) {
    if (++streams > 256) break;
    const auto object = document.object(entry.id);
    if (object.is_stream()) (void)velmorin::decompress_stream_limited(object, 1 << 20);
    for (const auto& key : object.keys()) (void)velmorin::resolve_dictionary_entry(object, key);
  }
  for (const auto& page : document.pages()) {
    (void)document.page_contents(page, 1 << 20);
    const auto fonts = velmorin::resolve_dictionary_entry(page.get("Resources"), "Font");
    if (fonts) {
      for (const auto& key : fonts->keys()) (void)fonts->get(key).get("BaseFont").as_name();
    }
    const auto box = page.get("MediaBox");
    for (std::size_t i = 0; i < box.size() && i < 4; ++i) (void)box.at(i).as_number();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)velmorin::trailer_has_encrypt(bytes);
  const auto options = fuzz_options();
  const auto budgets = velmorin::pdf_budgets_from_options(options);
  auto loaded = velmorin::load_pdf_with_limits(bytes, options, budgets.deadline);
  if (!loaded.ok()) {
    if (loaded.error().to_string().empty()) std::abort();
    return 0;
  }
  read_document(*loaded);
  return 0;
}
