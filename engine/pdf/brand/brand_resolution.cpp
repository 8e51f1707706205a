#include "engine/pdf/brand/brand_resolution.h"

#include <array>

#include "engine/core/text.h"
#include "engine/core/utf8.h"
#include "engine/pdf/document/document_loading.h"
#include "engine/pdf/grid/page_grid.h"

namespace velmorin::pdf {
namespace {

constexpr std::array<std::string_view, 5> kBrandHeadings = {"colours:", "colors:", "color:", "threads:", "thread:"};
constexpr std::size_t kWindowBytes = 32;

// `text` cut to at most `bytes` bytes, ending on a character boundary (a
// character the cut would split is left out whole).
std::string_view cut_on_character(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string brand_search_text(std::span<const PageScan> pages) {
  std::string text;
  for (const PageScan& page : pages) {
    for (const PageGlyph& glyph : page.glyphs) {
      const auto cp = static_cast<std::uint32_t>(glyph.code_point);
      // A code point that is no character (a surrogate, beyond U+10FFFF)
      // stands as the replacement character.
      append_utf8(text, (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ? 0xFFFD : cp);
    }
    text.push_back('\n');
  }
  return text;
}

std::optional<std::string> brand_named_in_text(std::string_view text, std::span<const std::string> candidates) {
  const std::string lowered = ascii_lower(text);
  const std::string_view haystack = lowered;
  std::vector<std::string> lowered_candidates;
  lowered_candidates.reserve(candidates.size());
  for (const std::string& candidate : candidates) lowered_candidates.push_back(ascii_lower(candidate));
  for (std::string_view heading : kBrandHeadings) {
    const std::size_t at = haystack.find(heading);
    if (at == std::string_view::npos) continue;
    const std::string_view window = cut_on_character(haystack.substr(at + heading.size()), kWindowBytes);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (window.find(lowered_candidates[i]) != std::string_view::npos) return candidates[i];
    }
  }
  return std::nullopt;
}

Result<std::optional<std::string>, PdfImportError> resolve_pdf_brand(std::string_view bytes,
                                                                     std::span<const std::string> candidates) {
  const PdfImportOptions options = default_pdf_import_options();
  PdfPageAnalysis analysis;
  auto loaded = analyze_pdf_bytes(bytes, options, analysis);
  if (!loaded) return fail(std::move(loaded).error());
  // The document and its pages are released when `loaded` goes out of scope.
  return brand_named_in_text(brand_search_text(loaded->pages), candidates);
}

}  // namespace velmorin::pdf
