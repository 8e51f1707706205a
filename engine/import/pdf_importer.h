#pragma once
// The PDF importer's contract: the options and budgets of one PDF import
// (its errors are the importers' ImportError), the legend rows and the
// requests of the region imports, and the one interface through which the
// chart API reaches the importer. The importer implements PdfImporter and is
// installed with set_pdf_importer before the first call (the engine library
// installs its own as it loads).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/chart.h"
#include "engine/core/import_report.h"
#include "engine/core/quad_grid.h"
#include "engine/core/result.h"
#include "engine/import/import_deadline.h"
#include "engine/import/import_error.h"

namespace velmorin {

// A region the user drew on one page (0-based): a grid with its page.
struct PdfRegion {
  UserGrid grid;
  std::uint32_t page = 0;
};

// The settings of one PDF import. Optional limits that are absent limit
// nothing; an amount equal to a limit passes. The chart API fills the brand,
// the regions, the chart pages, the legend page, the expected size and the
// overlap rows; no stage of the importer changes the options.
struct PdfImportOptions {
  std::optional<std::uint64_t> glyphs = 4'000'000;                // glyphs over all pages
  std::optional<std::uint64_t> file_bytes = 268'435'456;          // size of the PDF file
  std::optional<std::uint64_t> stream_bytes = 134'217'728;        // decoded bytes of one stream
  std::optional<std::uint64_t> page_content_bytes = 33'554'432;   // decoded content bytes of one page
  std::optional<std::uint64_t> page_operations = 1'200'000;       // content operations of one page
  std::optional<std::uint64_t> operand_elements = 65'536;         // operand elements of one operation
  std::optional<std::uint64_t> document_elements = 1'048'576;     // syntax elements of the raw document
  std::optional<std::uint64_t> object_stream_bytes = 8'388'608;   // decoded object-stream bytes (pre-scan)
  std::optional<std::uint64_t> xref_offset_repeats = 64;          // repeats of one cross-reference offset
  std::optional<std::uint64_t> page_forms = 100'000;              // form objects run on one page
  std::optional<std::uint64_t> page_positions = 8'192;            // positions of one page kept for the grid fit
  std::optional<std::uint64_t> page_glyphs = 200'000;             // glyphs of one page
  std::string brand = "DMC";                        // thread brand whose palette binds the colours
  std::vector<PdfRegion> regions;                   // user-drawn regions
  std::optional<std::vector<std::uint32_t>> chart_pages;  // pages marked as chart pages; absent or empty = all
  std::optional<std::uint32_t> legend_page;         // the page that holds the legend
  std::optional<std::uint32_t> expected_cols;       // design width in stitches, as the user knows it
  std::optional<std::uint32_t> expected_rows;       // design height in stitches, as the user knows it
  std::optional<std::uint32_t> pages = 2000;        // pages of the document
  std::optional<std::chrono::nanoseconds> time_budget = std::chrono::seconds(300);  // wall time; absent = no deadline
  std::uint32_t overlap_rows = 0;                   // rows repeated between consecutive chart pages
  float symbol_merge_tolerance = 3.0f;              // colour distance merging clusters of one symbol; <= 0 = off
};

// The importer's defaults (the member defaults above).
PdfImportOptions default_pdf_import_options();

// Limits fixed by the importer, reported like the optional ones.
inline constexpr std::uint64_t kPageFontEntriesLimit = 2'097'152;
inline constexpr std::uint64_t kMalformedInlineImagesLimit = 0;

// The page-level limits and the deadline that travel into page analysis and
// the raster fallback. An absent option becomes the largest u64.
struct PdfBudgets {
  std::uint64_t stream_bytes = UINT64_MAX;
  std::uint64_t page_content_bytes = UINT64_MAX;
  std::uint64_t page_operations = UINT64_MAX;
  std::uint64_t operand_elements = UINT64_MAX;
  std::uint64_t page_forms = UINT64_MAX;
  std::uint64_t page_positions = UINT64_MAX;
  std::uint64_t page_glyphs = UINT64_MAX;
  std::uint64_t glyphs = UINT64_MAX;
  ImportDeadline deadline;
};

// The options' page-level limits, and their time budget from now (no
// deadline without one). Each import entry calls it once, at its start.
PdfBudgets pdf_budgets_from_options(const PdfImportOptions& options);

// Success while the budgets' deadline is absent or not reached, else Timeout.
Result<void, PdfImportError> check_deadline(const PdfBudgets& budgets);

// The code point of a legend row without a symbol.
inline constexpr std::uint32_t kNoSymbol = 0xFFFF;

// One thread of a colour legend, as the legend readers produce it.
struct LegendRow {
  std::string number;  // the thread number as printed (310, B5200, ecru)
  std::string name;    // the colour name; empty when none was read
  // Further code points that identify this row's symbol (image-painted swatches).
  std::vector<std::uint32_t> alternate_code_points;
  std::uint32_t code_point = kNoSymbol;  // the symbol's code point
  float r = 0, g = 0, b = 0;             // the row's colour, each channel 0..1
  bool has_swatch = false;               // the colour was read from a filled rectangle

  bool operator==(const LegendRow&) const = default;
};

// A colour channel clamped to 0..1 (NaN as 0) and rounded to 31 steps, as
// legend rows are told apart by colour.
struct QuantizedRgb {
  float r = 0, g = 0, b = 0;
};
QuantizedRgb quantize_rgb_5bit(float r, float g, float b);

// The font program that drew a document's chart symbols, as the PDF stores it.
struct PdfEmbeddedFont {
  std::string name;
  std::vector<std::uint8_t> program;
};

// An automatic import with the font that drew its chart symbols.
struct ParsedPdfChart {
  ParsedChart parsed;
  std::optional<PdfEmbeddedFont> symbol_font;  // none also when it could not be read
};

// Where the legend of a region import comes from: regions on pages of the
// same document, whose rows are read, rid of repeats (same symbol and colour)
// and kept to the brand's thread codes, with the chart taking the document's
// title and author; or rows the caller gathered beforehand (from other
// files), bound as they are.
struct PdfLegendRegions {
  std::vector<PdfRegion> regions{};
};
struct PdfLegendRows {
  std::vector<LegendRow> rows{};
};

// One whole import of the pattern region a user drew on a page of a PDF.
struct PdfRegionImport {
  std::string_view pdf{};  // the document's bytes, owned by the caller
  PdfRegion pattern{};
  std::variant<PdfLegendRegions, PdfLegendRows> legend{};
  PdfImportOptions options{};
  // The import's deadline; a caller that read legends from other files
  // first passes the deadline those reads ran under.
  ImportDeadline deadline{};
};

// The reading of the legend rows inside one region of a PDF's page.
struct PdfLegendRead {
  std::string_view pdf{};  // the document's bytes, owned by the caller
  PdfRegion region{};
  PdfImportOptions options{};
  ImportDeadline deadline{};
};

// The PDF importer as the chart API reaches it. Every call runs on the
// calling thread and keeps no state between calls; the caller owns the bytes.
class PdfImporter {
 public:
  virtual ~PdfImporter() = default;

  // The whole automatic import; the chart carries the diagnostics record built
  // from the report.
  virtual Result<ParsedChart, PdfImportError> import_pdf(std::string_view pdf, const PdfImportOptions& options) = 0;

  // import_pdf's chart alone, without diagnostics record.
  virtual Result<Chart, PdfImportError> import_pdf_chart(std::string_view pdf, const PdfImportOptions& options) = 0;

  // The chart read from one page (0-based) inside a user grid, without
  // diagnostics record.
  virtual Result<Chart, PdfImportError> import_pdf_page_with_grid(std::string_view pdf, std::uint32_t page,
                                                                  const UserGrid& grid,
                                                                  const PdfImportOptions& options) = 0;

  // The pattern region read with its legend (see PdfLegendRegions); the
  // vector reading over legend rows names their numbers in its copyright
  // text, and a grid that places no stitch gets the page's image read with
  // it. Extraction when the pattern's page does not exist. The chart carries
  // the diagnostics record of its report.
  virtual Result<ParsedChart, PdfImportError> import_pdf_regions(const PdfRegionImport& request) = 0;

  // The legend rows inside the region; none when its page does not exist.
  // Timeout when the deadline passed by the end of the reading.
  virtual Result<std::vector<LegendRow>, PdfImportError> read_pdf_legend(const PdfLegendRead& request) = 0;

  // The font that drew most glyphs inside the document's chart grids, if one
  // is embedded.
  virtual Result<std::optional<PdfEmbeddedFont>, PdfImportError> extract_symbol_font(std::string_view pdf) = 0;

  // import_pdf with the font extract_symbol_font finds in the same bytes
  // (none when that fails). By default the two calls in turn; an importer can
  // take the font from the import's own page analysis instead.
  virtual Result<ParsedPdfChart, PdfImportError> import_pdf_with_symbol_font(std::string_view pdf,
                                                                           const PdfImportOptions& options);

  // The first candidate named after a colour or thread keyword of the
  // document's text, spelt as in the list; nothing when none is.
  virtual Result<std::optional<std::string>, PdfImportError> resolve_pdf_brand(
      std::string_view pdf, const std::vector<std::string>& candidates) = 0;
};

// The installed importer. A call before any is installed ends the process:
// that is a fault of the program's build, not of the input.
std::shared_ptr<PdfImporter> pdf_importer();

// Installs an importer (nullptr leaves none); returns the previous.
std::shared_ptr<PdfImporter> set_pdf_importer(std::shared_ptr<PdfImporter> importer);

}  // namespace velmorin
