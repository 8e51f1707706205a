#include "engine/pdf/driver/symbol_font.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>
#include <utility>

#include "engine/pdf/document/document_loading.h"
#include "engine/pdf/font_data/font_program.h"
#include "engine/pdf/fonts/page_fonts.h"
#include "engine/pdf/legend/legend_pages.h"

namespace velmorin::pdf {

namespace {

// The page's own font dictionary under `name` (a direct dictionary or a
// reference to one at each step; resources inherited from the page tree do
// not count).
std::optional<PdfObject> page_font_dictionary(const PdfObject& page, const std::string& name) {
  if (!page.is_dictionary()) return std::nullopt;
  const auto resources = resolve_dictionary_entry(page, "Resources");
  if (!resources) return std::nullopt;
  const auto fonts = resolve_dictionary_entry(*resources, "Font");
  if (!fonts) return std::nullopt;
  return resolve_dictionary_entry(*fonts, name);
}

std::string font_display_name(const PdfObject& font, const std::string& resource_name) {
  if (auto base = font.get("BaseFont").as_name()) return lossy_utf8(*base);
  return resource_name;
}

bool is_composite(const PdfObject& font) { return font.get("Subtype").as_name() == std::optional<std::string>("Type0"); }

// The first non-empty program among FontFile2, FontFile3 and FontFile that
// `accept` takes.
template <class Accept>
std::optional<PdfBytes> descriptor_program(const PdfObject& descriptor, std::optional<std::uint64_t> cap,
                                           Accept&& accept) {
  for (const char* key : {"FontFile2", "FontFile3", "FontFile"}) {
    const PdfObject file = descriptor.get(key);
    if (!file.is_stream()) continue;
    auto bytes = decompress_stream_limited(file, cap);
    if (bytes && !bytes->empty() && accept(*bytes)) return bytes;
  }
  return std::nullopt;
}

// glyph_in_chart_grid, inline for the walk over every glyph below.
inline bool in_chart_grid(const PageLattice& lattice, const PageGlyph& glyph) {
  if (!(lattice.x0 <= glyph.x && glyph.x <= lattice.x1 && lattice.y0 <= glyph.y && glyph.y <= lattice.y1)) {
    return false;
  }
  return cell_quotients_in_lattice(lattice, (glyph.x - lattice.x0) / lattice.pitch_x,
                                   (glyph.y - lattice.y0) / lattice.pitch_y);
}

// a == b for the short resource names every glyph carries, compared in
// place rather than through a library call.
inline bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

bool glyph_in_chart_grid(const PageLattice& lattice, const PageGlyph& glyph) { return in_chart_grid(lattice, glyph); }

std::optional<DominantFont> dominant_chart_font(const std::vector<PageScan>& pages) {
  // Ordered maps: the result never depends on hashing order. Glyphs come in
  // runs of one font, so the last font's entry is kept at hand.
  struct FontCount {
    std::uint64_t glyphs = 0;
    std::vector<char32_t> code_points;  // sorted, without repeats: a chart has few symbols
    std::optional<char32_t> last;       // the code point counted last, in code_points already
  };
  std::map<std::string, FontCount, std::less<>> counts;
  FontCount* last = nullptr;
  const std::string* last_name = nullptr;
  // Glyphs of one look share its number: the same number, the same font.
  std::uint32_t last_style = 0;
  for (const PageScan& page : pages) {
    if (!page.lattice) continue;
    for (const PageGlyph& glyph : page.glyphs) {
      if (!in_chart_grid(*page.lattice, glyph)) continue;
      if (!last || (glyph.style.number() != last_style && !same_name(*last_name, glyph.font()))) {
        auto it = counts.try_emplace(glyph.font()).first;
        last = &it->second;
        last_name = &it->first;
      }
      last_style = glyph.style.number();
      ++last->glyphs;
      // Symbols repeat in runs too: a repeat is in the list already.
      if (last->last == glyph.code_point) continue;
      last->last = glyph.code_point;
      std::vector<char32_t>& seen = last->code_points;
      const auto at = std::lower_bound(seen.begin(), seen.end(), glyph.code_point);
      if (at == seen.end() || *at != glyph.code_point) seen.insert(at, glyph.code_point);
    }
  }
  if (counts.empty()) return std::nullopt;
  auto best = counts.begin();
  for (auto it = counts.begin(); it != counts.end(); ++it) {
    if (it->second.glyphs > best->second.glyphs) best = it;
  }
  DominantFont out;
  out.name = best->first;
  out.code_points = std::move(best->second.code_points);
  return out;
}

std::optional<SymbolFontCoverage> symbol_font_coverage(const PdfDocument& document,
                                                       const std::vector<PageScan>& pages,
                                                       std::optional<std::uint64_t> stream_bytes) {
  return symbol_font_coverage(document, dominant_chart_font(pages), stream_bytes);
}

std::optional<SymbolFontCoverage> symbol_font_coverage(const PdfDocument& document,
                                                       const std::optional<DominantFont>& dominant,
                                                       std::optional<std::uint64_t> stream_bytes) {
  if (!dominant) return std::nullopt;
  std::optional<PdfObject> font;
  for (const PdfObject& page : document.pages()) {
    font = page_font_dictionary(page, dominant->name);
    if (font) break;
  }
  if (!font) return std::nullopt;

  SymbolFontCoverage record;
  record.font_name = font_display_name(*font, dominant->name);
  record.has_tounicode = font->has("ToUnicode");
  record.coverage = 0.0f;
  const bool composite = is_composite(*font);
  std::optional<PdfObject> holder = composite ? first_descendant_font(*font) : font;
  if (!holder) return record;
  const auto descriptor = resolve_dictionary_entry(*holder, "FontDescriptor");
  if (!descriptor) return record;
  const auto program = descriptor_program(*descriptor, stream_bytes.value_or(UINT64_MAX), [](const PdfBytes&) {
    return true;
  });
  if (!program) return record;
  record.embedded = true;
  record.coverage = -1.0f;
  if (composite) return record;
  if (auto share = font_program_coverage(*program, dominant->code_points)) record.coverage = *share;
  return record;
}

void apply_symbol_font(std::vector<ImportPageReport>& pages, const std::optional<SymbolFontCoverage>& record) {
  if (!record) return;
  for (ImportPageReport& page : pages) {
    if (page.role != ImportPageRole::chart) continue;
    ImportPageFont font;
    font.base_font = record->font_name;
    font.glyph_coverage = record->coverage;
    font.embedded = record->embedded;
    font.has_tounicode = record->has_tounicode;
    page.font = std::move(font);
  }
}

std::optional<PdfEmbeddedFont> embedded_symbol_font(const PdfDocument& document, const std::string& dominant) {
  for (const PdfObject& page : document.pages()) {
    const auto font = page_font_dictionary(page, dominant);
    if (!font) continue;
    // A composite font keeps its descriptor in its descendant, which is not
    // consulted: its own FontDescriptor is absent and the page is passed.
    const auto descriptor = resolve_dictionary_entry(*font, "FontDescriptor");
    if (!descriptor) continue;
    // The program becomes the chart's sidecar font: only one the font
    // library can open is kept.
    auto program = descriptor_program(*descriptor, kSymbolFontProgramLimit,
                                      [](const PdfBytes& bytes) { return font_program_opens(bytes); });
    if (!program) continue;
    return PdfEmbeddedFont{font_display_name(*font, dominant), std::move(*program)};
  }
  return std::nullopt;
}

Result<std::optional<PdfEmbeddedFont>, PdfImportError> extract_symbol_font(std::string_view pdf,
                                                                           ChartReadings& readings) {
  ReadingsPageAnalysis analysis(readings);
  auto loaded = analyze_pdf_bytes(pdf, default_pdf_import_options(), analysis);
  if (!loaded) return fail(std::move(loaded).error());
  const auto dominant = dominant_chart_font(loaded->pages);
  if (!dominant) return std::optional<PdfEmbeddedFont>{};
  return embedded_symbol_font(loaded->document, dominant->name);
}

Result<std::optional<PdfEmbeddedFont>, PdfImportError> extract_named_symbol_font(
    std::string_view pdf, const std::optional<std::string>& dominant) {
  if (!dominant) return std::optional<PdfEmbeddedFont>{};
  const PdfImportOptions options = default_pdf_import_options();
  auto document = load_pdf_with_limits(pdf, options, pdf_budgets_from_options(options).deadline);
  if (!document) return fail(std::move(document).error());
  return embedded_symbol_font(*document, *dominant);
}

bool same_reading_limits(const PdfImportOptions& a, const PdfImportOptions& b) {
  return a.glyphs == b.glyphs && a.file_bytes == b.file_bytes && a.stream_bytes == b.stream_bytes &&
         a.page_content_bytes == b.page_content_bytes && a.page_operations == b.page_operations &&
         a.operand_elements == b.operand_elements && a.document_elements == b.document_elements &&
         a.object_stream_bytes == b.object_stream_bytes && a.xref_offset_repeats == b.xref_offset_repeats &&
         a.page_forms == b.page_forms && a.page_positions == b.page_positions && a.page_glyphs == b.page_glyphs &&
         a.pages == b.pages;
}

}  // namespace velmorin::pdf
