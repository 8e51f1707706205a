#pragma once
// What the import driver asks of the chart readers around it: page analysis
// with its size corrections, chart assembly, the raster fallback over
// embedded images and the whole-document legend readers. The driver reaches
// them through this one interface; `chart_readings()` gives the ones built
// into the engine, and tests put doubles in their place. A reader that is not
// part of the engine yet answers "not found" (no chart, no rows), never an
// error.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/chart.h"
#include "engine/core/quad_grid.h"
#include "engine/core/result.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/assembly/assembled_chart.h"
#include "engine/pdf/assembly/auto_scan.h"
#include "engine/pdf/assembly/no_chart.h"
#include "engine/pdf/document/page_analysis.h"
#include "engine/pdf/document/page_scan.h"
#include "engine/pdf/objects/pdf_objects.h"
#include "engine/pdf/raster/raster_records.h"

namespace velmorin::pdf {

class ChartReadings {
 public:
  virtual ~ChartReadings() = default;

  // Page analysis: every page read into a PageScan (TooComplex, Timeout).
  virtual Result<std::vector<PageScan>, PdfImportError> analyze_pdf_pages(const PdfDocument& document,
                                                                          const PdfBudgets& budgets,
                                                                          std::vector<std::string>& warnings);
  // The two size corrections change the pages' lattices and nothing else.
  // Sets on the page with the most symbol glyphs a lattice of exactly that size.
  virtual void fit_expected_size_lattice(std::vector<PageScan>& pages, std::uint32_t cols, std::uint32_t rows);
  // Trims the lattices that are larger than every declared size allows.
  virtual void match_declared_sizes(std::vector<PageScan>& pages, const std::vector<DeclaredSize>& sizes);

  // Chart assembly.
  virtual DocumentInfo read_pdf_info(const PdfDocument& document);
  virtual Result<std::optional<AssembledChart>, PdfImportError> assemble_auto_scan(
      const std::vector<PageScan>& pages, const PdfImportOptions& options, const std::vector<DeclaredSize>& sizes,
      const ImportDeadline& deadline, const BeforeStitches& before_stitches);
  virtual Result<std::optional<AssembledChart>, PdfImportError> detect_vector_fill_cells(
      const std::vector<PageScan>& pages, const PdfImportOptions& options, const std::vector<DeclaredSize>& sizes,
      const ImportDeadline& deadline);
  // An empty chart (no size, palette or stitches) whose summary text says
  // why no chart was found.
  virtual Chart no_chart_message(const std::vector<PageScan>& pages);
  virtual Result<AssembledChart, PdfImportError> assemble_user_grid(const PageScan& page, const UserGrid& grid,
                                                                    const PdfImportOptions& options,
                                                                    const std::vector<LegendRow>& extra_rows,
                                                                    const ImportDeadline& deadline);

  // The raster fallback.
  virtual void scan_page_image_xobjects(const PdfDocument& document, std::vector<std::string>& warnings,
                                        const ImportDeadline& deadline);
  virtual bool pages_with_placed_images(const PdfDocument& document, const ImportDeadline& deadline);
  virtual std::optional<ParsedChart> run_raster_fallback(const PdfDocument& document, const PdfImportOptions& options,
                                                         const PdfBudgets& budgets,
                                                         const std::vector<DeclaredSize>& sizes);
  virtual std::optional<TiledRasterRead> read_tiled_raster(const PdfDocument& document,
                                                           const PdfImportOptions& options, const PdfBudgets& budgets,
                                                           const std::vector<DeclaredSize>& sizes);
  virtual std::optional<TiledRasterRead> read_raster_2d(const PdfDocument& document, const PdfBudgets& budgets,
                                                        const std::vector<DeclaredSize>& sizes);
  virtual std::optional<ParsedChart> read_page_with_user_grid(const PdfDocument& document, std::uint32_t page,
                                                              const UserGrid& grid, const PdfImportOptions& options,
                                                              const PdfBudgets& budgets);

  // The whole-document legend readers.
  virtual std::vector<LegendRow> scan_legend_pages(const std::vector<PageScan>& pages);
  // The plain-text legend: thread codes printed as running text.
  virtual std::vector<LegendRow> read_text_legend(const std::vector<PageScan>& pages);
};

// The readers built into the engine (one shared instance; it keeps no state).
std::shared_ptr<ChartReadings> chart_readings();

// The readers' page analysis as the document loader takes it.
class ReadingsPageAnalysis final : public PageAnalysis {
 public:
  explicit ReadingsPageAnalysis(ChartReadings& readings) : m_readings(readings) {}
  Result<std::vector<PageScan>, PdfImportError> analyze_pdf_pages(const PdfDocument& document,
                                                                  const PdfBudgets& budgets,
                                                                  std::vector<std::string>& warnings) override {
    return m_readings.analyze_pdf_pages(document, budgets, warnings);
  }

 private:
  ChartReadings& m_readings;
};

}  // namespace velmorin::pdf
