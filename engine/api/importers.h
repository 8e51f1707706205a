#pragma once
// What the chart loader needs of the PDF importer and of the image
// recogniser: their options, their errors and the few entry points the loader
// calls. Each is an interface with one process-wide instance; until the real
// importers are installed, the built-in ones refuse every import as
// unsupported.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/chart.h"
#include "engine/core/quad_grid.h"
#include "engine/core/result.h"

namespace velmorin {

struct ImportReport;

// A chart with the report of the import that produced it.
struct ImportedChart {
  Chart chart;
  std::shared_ptr<const ImportReport> report;
};

using ImportDeadline = std::optional<std::chrono::steady_clock::time_point>;

// ---- PDF importer -----------------------------------------------------------

// A legend area the user drew on a page.
struct PdfLegendRegion {
  UserGrid grid;
  std::uint32_t page = 0;
};

// Ceilings on the work one PDF import may do; absent means unlimited.
struct PdfImportLimits {
  std::optional<std::uint64_t> glyphs = 4'000'000;
  std::optional<std::uint64_t> file_bytes = 268'435'456;
  std::optional<std::uint64_t> stream_bytes = 134'217'728;
  std::optional<std::uint64_t> page_content_bytes = 33'554'432;
  std::optional<std::uint64_t> page_operations = 1'200'000;
  std::optional<std::uint64_t> operand_elements = 65'536;
  std::optional<std::uint64_t> document_elements = 1'048'576;
  std::optional<std::uint64_t> object_stream_bytes = 8'388'608;
  std::optional<std::uint64_t> xref_offset_repeats = 64;
  std::optional<std::uint64_t> page_forms = 100'000;
  std::optional<std::uint64_t> page_positions = 8'192;
  std::optional<std::uint64_t> page_glyphs = 200'000;
};

struct PdfImportOptions {
  std::string brand = "DMC";
  std::uint32_t overlap_rows = 0;
  std::optional<std::uint32_t> expected_cols;
  std::optional<std::uint32_t> expected_rows;
  std::optional<std::vector<std::uint32_t>> page_hints;
  std::optional<std::uint32_t> legend_page;
  std::vector<PdfLegendRegion> legend_regions;
  std::uint32_t pages_limit = 2000;
  std::optional<std::chrono::seconds> time_budget = std::chrono::seconds(300);
  float tolerance = 3.0f;
  PdfImportLimits limits;
};

// The importer's defaults.
PdfImportOptions default_pdf_import_options();

struct PdfImportError {
  enum class Kind { Parse, UnsupportedFeature, Extraction, Io, LimitExceeded, Deadline };

  Kind kind = Kind::Parse;
  std::string detail;
  // For LimitExceeded: the limit's name, the value reached and the limit.
  std::uint64_t value = 0;
  std::uint64_t limit = 0;

  static PdfImportError parse(std::string detail) { return {Kind::Parse, std::move(detail), 0, 0}; }
  static PdfImportError unsupported(std::string detail) { return {Kind::UnsupportedFeature, std::move(detail), 0, 0}; }
  static PdfImportError extraction(std::string detail) { return {Kind::Extraction, std::move(detail), 0, 0}; }
  static PdfImportError io(std::string detail) { return {Kind::Io, std::move(detail), 0, 0}; }
  static PdfImportError limit_exceeded(std::string name, std::uint64_t value, std::uint64_t limit) {
    return {Kind::LimitExceeded, std::move(name), value, limit};
  }
  static PdfImportError deadline() { return {Kind::Deadline, {}, 0, 0}; }

  // "PDF parsing failed: ...", "Unsupported PDF feature: ...", "Chart extraction
  // failed: ...", "I/O error: ...", "PDF too complex: {} = {} exceeds limit {}"
  // or "parse exceeded time budget".
  std::string to_string() const;
};

// A font program embedded in a PDF.
struct PdfEmbeddedFont {
  std::string name;
  std::vector<std::uint8_t> program;
};

class PdfImporter {
 public:
  virtual ~PdfImporter() = default;

  // The whole document's chart, without diagnostics record.
  virtual Result<Chart, PdfImportError> import_chart(std::string_view pdf, const PdfImportOptions& options) = 0;

  // The chart read from one page (0-based) inside a user grid, without
  // diagnostics record.
  virtual Result<Chart, PdfImportError> import_page_with_grid(std::string_view pdf, std::uint32_t page,
                                                              const UserGrid& grid,
                                                              const PdfImportOptions& options) = 0;

  // The pattern region of one page read with the given legend regions; the
  // chart carries the diagnostics record built from the report.
  virtual Result<ImportedChart, PdfImportError> import_regions(std::string_view pdf, std::uint32_t page,
                                                               const UserGrid& pattern,
                                                               const std::vector<PdfLegendRegion>& legends,
                                                               const PdfImportOptions& options) = 0;

  // The document's embedded symbol font, if it has one.
  virtual Result<std::optional<PdfEmbeddedFont>, PdfImportError> embedded_font(std::string_view pdf) = 0;
};

// ---- Image recogniser -------------------------------------------------------

struct ImageImportOptions {
  std::optional<std::uint64_t> max_pixels = 72'000'000;
  std::string brand = "DMC";
  std::optional<std::uint32_t> max_side = 30'000;
  std::optional<std::chrono::seconds> time_budget = std::chrono::seconds(300);
  bool recogniser_flag1 = false;
  // Selects the alternative cell reader on user grids.
  bool recogniser_flag2 = false;
};

// The recogniser's defaults.
ImageImportOptions default_image_import_options();

struct ImageImportError {
  enum class Kind { Decode, Io, ImageTooLarge, UserGridTooLarge, Deadline, Unsupported };

  Kind kind = Kind::Decode;
  std::string detail;
  std::uint64_t amount = 0;  // pixels, or user-grid cells
  std::uint64_t cap = 0;     // the user-grid cell cap

  static ImageImportError decode(std::string detail) { return {Kind::Decode, std::move(detail), 0, 0}; }
  static ImageImportError io(std::string detail) { return {Kind::Io, std::move(detail), 0, 0}; }
  static ImageImportError image_too_large(std::uint64_t pixels) { return {Kind::ImageTooLarge, {}, pixels, 0}; }
  static ImageImportError user_grid_too_large(std::uint64_t cells, std::uint64_t cap) {
    return {Kind::UserGridTooLarge, {}, cells, cap};
  }
  static ImageImportError deadline() { return {Kind::Deadline, {}, 0, 0}; }
  // Only the built-in stand-in uses this one.
  static ImageImportError unsupported(std::string detail) { return {Kind::Unsupported, std::move(detail), 0, 0}; }

  // "image decoding failed: ...", "I/O error: ...", "image too large: {} px
  // exceeds budget", "user grid too large: {} cells exceeds the {}-cell cap",
  // "parse exceeded time budget" or "unsupported image feature: ...".
  std::string to_string() const;
};

// A decoded image: rows top to bottom, RGB bytes.
struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};

class ImageRecogniser {
 public:
  virtual ~ImageRecogniser() = default;

  // Decodes under the options' pixel and side limits.
  virtual Result<DecodedImage, ImageImportError> decode(std::string_view bytes,
                                                        const ImageImportOptions& options) = 0;

  // Finds the chart grid on a decoded image and reads the chart (no
  // diagnostics record).
  virtual Result<Chart, ImageImportError> adopt_grid(const DecodedImage& image, const ImageImportOptions& options,
                                                     const ImportDeadline& deadline) = 0;

  // Reads the chart cell by cell on the user's grid (no diagnostics record).
  virtual Result<Chart, ImageImportError> assemble_user_grid(const DecodedImage& image, const UserGrid& grid,
                                                             const ImageImportOptions& options,
                                                             const ImportDeadline& deadline) = 0;

  // The whole automatic import of encoded bytes, without diagnostics record.
  virtual Result<Chart, ImageImportError> import_chart(std::string_view bytes,
                                                       const ImageImportOptions& options) = 0;

  // The full user-grid import of encoded bytes; the chart carries its
  // diagnostics record.
  virtual Result<ImportedChart, ImageImportError> import_with_user_grid(std::string_view bytes,
                                                                        const UserGrid& grid,
                                                                        const ImageImportOptions& options) = 0;
};

// Cells a user grid on an image may hold.
inline constexpr std::uint64_t kImageUserGridCellCap = 4'000'000;

// True for png, jpg, jpeg, webp, gif, bmp, tif and tiff (one leading dot
// allowed), ignoring ASCII case.
bool is_supported_image_extension(std::string_view extension);

// ".png / .jpg / .jpeg / .webp / .gif / .bmp / .tif / .tiff".
std::string supported_image_extensions_text();

// The options' time budget from now, or no deadline.
ImportDeadline image_deadline(const ImageImportOptions& options);

// The deadline error once the deadline has been reached.
Result<void, ImageImportError> check_image_deadline(const ImportDeadline& deadline);

// ---- The installed importers ------------------------------------------------

// The importer in use: the installed one, else the built-in stand-in that
// answers every import with "PDF import is not built yet".
std::shared_ptr<PdfImporter> pdf_importer();
// Installs an importer (nullptr restores the stand-in); returns the previous.
std::shared_ptr<PdfImporter> set_pdf_importer(std::shared_ptr<PdfImporter> importer);

// Likewise for the image recogniser ("image import is not built yet").
std::shared_ptr<ImageRecogniser> image_recogniser();
std::shared_ptr<ImageRecogniser> set_image_recogniser(std::shared_ptr<ImageRecogniser> recogniser);

}  // namespace velmorin
