// Fuzzes font decoding with arbitrary font dictionaries: the input is the
// text of one font object in a small document that also holds a composite
// font, a descendant and a ToUnicode CMap for it to refer to (objects 6 to
// 8). Decoding never fails, and the page's entry count is the sum of the
// decoded fonts' entries.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/pdf/fonts/page_fonts.h"
#include "tests/support/pdf_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace velmorin;
  using namespace velmorin::pdf;
  if (size > 64 * 1024) return 0;
  const std::string cmap = "1 beginbfchar <0001> <0041> endbfchar 1 beginbfrange <10> <20> <0061> endbfrange";
  test_support::RawPdf raw;
  raw.add("<< /Type /Catalog /Pages 2 0 R >>");
  raw.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 4 0 R >>");
  raw.add("<< /Font << /F1 5 0 R /F2 6 0 R /F3 5 0 R >> >>");
  raw.add(std::string(reinterpret_cast<const char*>(data), size));
  raw.add("<< /Type /Font /Subtype /Type0 /DescendantFonts [7 0 R] /ToUnicode 8 0 R >>");
  raw.add("<< /DW 500 /W [1 [400 600] 10 200 300] >>");
  raw.add_stream("", cmap);
  auto document = PdfDocument::open(raw.finish(), {.stream_cap = 1 << 20});
  if (!document.ok()) return 0;
  FontCache cache;
  cache.stream_limit = 1 << 20;
  const PdfObject resources = document->pages().at(0).get("Resources");
  const PageFontMap fonts = decode_page_fonts(resources, cache);
  std::uint64_t entries = 0;
  for (const auto& [id, font] : cache.decoded) entries += font->entry_count();
  if (entries != cache.entries) std::abort();
  const std::string shown("\x00\x01\x00\x15\xFF", 5);
  for (const auto& entry : fonts) {
    const DecodedFont& font = *entry.second;
    if (font.code_bytes != (font.composite ? 2 : 1)) std::abort();
    for_each_glyph_code(&font, shown, [&](std::uint32_t code) {
      (void)glyph_char(&font, code);
      (void)glyph_width(font, code);
    });
  }
  // A second reading with the same cache shares every font.
  const PageFontMap again = decode_page_fonts(resources, cache);
  for (const auto& [name, font] : again) {
    if (fonts.count(name) && fonts.at(name) != font) std::abort();
  }
  return 0;
}
