#pragma once
// The font that drew a document's chart symbols: the font resource with the
// most glyphs inside the fitted chart lattices, how much of those symbols its
// embedded program covers (for the import report), and its program bytes
// (for the chart's sidecar font).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/import_report.h"
#include "engine/core/result.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/document/page_scan.h"
#include "engine/pdf/driver/chart_readings.h"
#include "engine/pdf/objects/pdf_objects.h"

namespace velmorin::pdf {

// Whether a glyph counts as inside a page's chart lattice: within its
// rectangle (edges included), in a column of 0 or more and a row below the
// row count, counting rows up from y0.
bool glyph_in_chart_grid(const PageLattice& lattice, const PageGlyph& glyph);

// The font resource name that drew most in-grid glyphs over the pages with a
// lattice (the byte-wise smallest of equal counts), with the distinct code
// points it drew there in ascending order; nothing without in-grid glyphs.
struct DominantFont {
  std::string name;
  std::vector<char32_t> code_points;
};
std::optional<DominantFont> dominant_chart_font(const std::vector<PageScan>& pages);

// What the import report says of the symbol font.
struct SymbolFontCoverage {
  std::string font_name;   // BaseFont, else the resource name
  float coverage = -1.0f;  // share of the symbols the program maps; -1 not measured, 0 no program
  bool embedded = false;
  bool has_tounicode = false;
};

// The coverage record of the dominant font, from the first page whose own
// resources name it; nothing without in-grid glyphs or such a page. Font
// programs are decoded under `stream_bytes`. Never fails.
std::optional<SymbolFontCoverage> symbol_font_coverage(const PdfDocument& document,
                                                       const std::vector<PageScan>& pages,
                                                       std::optional<std::uint64_t> stream_bytes);
// The same for the pages' dominant font found already.
std::optional<SymbolFontCoverage> symbol_font_coverage(const PdfDocument& document,
                                                       const std::optional<DominantFont>& dominant,
                                                       std::optional<std::uint64_t> stream_bytes);

// Writes the record onto every chart page of the report.
void apply_symbol_font(std::vector<ImportPageReport>& pages, const std::optional<SymbolFontCoverage>& record);

// Font programs are read up to this size.
inline constexpr std::uint64_t kSymbolFontProgramLimit = 134'217'728;

// The dominant font's name and embedded program, from the first page that
// names it in its own resources with a simple font whose descriptor holds a
// program FreeType can open. The analysis runs under the default options;
// its errors are returned.
Result<std::optional<PdfEmbeddedFont>, PdfImportError> extract_symbol_font(std::string_view pdf,
                                                                           ChartReadings& readings);

// The same for a document whose dominant font is known already (from an
// import of the same bytes under the default reading limits): the pages are
// not analysed again. Nothing when `dominant` is absent.
Result<std::optional<PdfEmbeddedFont>, PdfImportError> extract_named_symbol_font(
    std::string_view pdf, const std::optional<std::string>& dominant);

// The program of the font resource `dominant` as extract_symbol_font picks it.
std::optional<PdfEmbeddedFont> embedded_symbol_font(const PdfDocument& document, const std::string& dominant);

// Whether two option sets read a document's pages alike: the same limits on
// the file, its streams and its pages (brand, regions, hints and the time
// budget aside).
bool same_reading_limits(const PdfImportOptions& a, const PdfImportOptions& b);

// The dominant font of an import's pages as analysed, before any size hint
// or declared size refits their lattices: what extract_symbol_font finds for
// the same bytes under the same reading limits.
struct AnalysedChartFont {
  bool read = false;                // the pages were analysed
  std::optional<std::string> name;  // the dominant font, if any
  // Asked for by the caller: the program embedded_symbol_font finds for
  // `name` in the imported document, taken while it is open.
  bool want_program = false;
  std::optional<PdfEmbeddedFont> program;
};

}  // namespace velmorin::pdf
