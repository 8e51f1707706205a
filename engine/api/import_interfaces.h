#pragma once
// What the import, analysis, brand and region functions of the chart API need
// of the PDF importer and of the image recogniser beyond the loader's narrow
// interfaces (importers.h): the full imports with their reports, the PDF
// importer's page analysis, legend reader, user-grid assembly and brand
// finder. Each is an interface with one process-wide instance; until the real
// importers are installed, the built-in ones refuse every import as
// unsupported. An importer implements the loader's interface and this one
// and installs both.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/importers.h"
#include "engine/core/chart.h"
#include "engine/core/import_report.h"
#include "engine/core/quad_grid.h"
#include "engine/core/result.h"

namespace velmorin {

// ---- Results with their reports -------------------------------------------

// A chart with the report of the import that produced it; after a full import
// the chart carries the diagnostics record built from the report.
struct ChartWithReport {
  Chart chart;
  ImportReport report;
};

// ---- PDF importer stages ----------------------------------------------------
//
// LegendRow, PdfBudgets, pdf_budgets_from_options, check_deadline and
// quantize_rgb_5bit are the PDF importer's own names, declared here once: the
// importer uses these declarations (and may take over their definitions from
// import_interfaces.cpp) instead of declaring them a second time.

// A row of a colour legend. The chart API reads only these fields and hands
// rows back to the importer unchanged, so the legend reader may carry more.
struct LegendRow {
  std::string number;         // the thread number as printed
  std::uint32_t symbol = 0;   // the chart symbol's code point
  float r = 0, g = 0, b = 0;  // the swatch colour, each 0..1

  bool operator==(const LegendRow&) const = default;
};

// The opened document and its analysed pages (indexed from 0), owned by the
// importer and handed back to it by the region routes.
class AnalyzedPdf {
 public:
  virtual ~AnalyzedPdf() = default;
  virtual std::size_t page_count() const = 0;
};

// The page-level limits and the deadline of one PDF import.
struct PdfBudgets {
  PdfImportLimits limits;
  ImportDeadline deadline;
};

// The options' limits, and their time budget from now (no deadline without).
PdfBudgets pdf_budgets_from_options(const PdfImportOptions& options);

// The deadline error once the deadline has been reached.
Result<void, PdfImportError> check_deadline(const ImportDeadline& deadline);

// Each colour channel clamped to 0..1 and rounded to 31 steps.
struct QuantizedRgb {
  float r = 0, g = 0, b = 0;
};
QuantizedRgb quantize_rgb_5bit(float r, float g, float b);

class PdfImportStages {
 public:
  virtual ~PdfImportStages() = default;

  // The whole automatic import of a document.
  virtual Result<ChartWithReport, PdfImportError> import_pdf(std::string_view pdf, const PdfImportOptions& options) = 0;

  // Opens the document and analyses every page; checks the deadline after
  // opening.
  virtual Result<std::unique_ptr<AnalyzedPdf>, PdfImportError> load_and_analyze_pages(
      std::string_view pdf, const PdfImportOptions& options, const PdfBudgets& budgets) = 0;

  // The legend rows inside `region` of one analysed page (below page_count).
  virtual std::vector<LegendRow> read_legend(const AnalyzedPdf& document, std::uint32_t page,
                                             const UserGrid& region) = 0;

  // The chart read from one analysed page inside the grid, bound to the given
  // legend rows; its copyright carries the provenance sentence.
  virtual Result<ChartWithReport, PdfImportError> assemble_user_grid(const AnalyzedPdf& document,
                                                                     std::uint32_t page, const UserGrid& grid,
                                                                     const PdfImportOptions& options,
                                                                     const std::vector<LegendRow>& legend_rows,
                                                                     const ImportDeadline& deadline) = 0;

  // Reads the page's embedded image on the grid when the assembled chart has
  // no full stitches: nothing when the chart stays, else the new report with
  // `chart` replaced in place.
  virtual Result<std::optional<ImportReport>, PdfImportError> raster_user_grid_page(
      AnalyzedPdf& document, std::uint32_t page, const UserGrid& grid, const PdfImportOptions& options,
      const PdfBudgets& budgets, Chart& chart) = 0;

  // The first candidate named after a colour or thread keyword of the
  // document's text, spelt as in the list; nothing when none is.
  virtual Result<std::optional<std::string>, PdfImportError> resolve_pdf_brand(
      std::string_view pdf, const std::vector<std::string>& candidates) = 0;
};

// ---- Image recogniser stages ------------------------------------------------

class ImageImportStages {
 public:
  virtual ~ImageImportStages() = default;

  // The whole automatic import of encoded image bytes.
  virtual Result<ChartWithReport, ImageImportError> import_image_bytes(std::string_view bytes,
                                                                       const ImageImportOptions& options) = 0;
};

// ---- The installed stages ---------------------------------------------------

// The stages in use: the installed ones, else built-in stand-ins that refuse
// every import as not built yet (and read no legend rows).
std::shared_ptr<PdfImportStages> pdf_import_stages();
// Installs stages (nullptr restores the stand-in); returns the previous.
std::shared_ptr<PdfImportStages> set_pdf_import_stages(std::shared_ptr<PdfImportStages> stages);

std::shared_ptr<ImageImportStages> image_import_stages();
std::shared_ptr<ImageImportStages> set_image_import_stages(std::shared_ptr<ImageImportStages> stages);

}  // namespace velmorin
