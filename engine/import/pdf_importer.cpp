#include "engine/import/pdf_importer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/import/installed_slot.h"

namespace velmorin {

namespace {

PdfImportError pdf_not_built() { return PdfImportError::unsupported("PDF import is not built yet"); }

// Answers every import as not built yet.
class UnbuiltPdfImporter final : public PdfImporter {
 public:
  Result<ParsedChart, PdfImportError> import_pdf(std::string_view, const PdfImportOptions&) override {
    return fail(pdf_not_built());
  }
  Result<Chart, PdfImportError> import_pdf_chart(std::string_view, const PdfImportOptions&) override {
    return fail(pdf_not_built());
  }
  Result<Chart, PdfImportError> import_pdf_page_with_grid(std::string_view, std::uint32_t, const UserGrid&,
                                                          const PdfImportOptions&) override {
    return fail(pdf_not_built());
  }
  Result<ParsedChart, PdfImportError> import_pdf_regions(std::string_view, std::uint32_t, const UserGrid&,
                                                         const std::vector<PdfRegion>&,
                                                         const PdfImportOptions&) override {
    return fail(pdf_not_built());
  }
  Result<std::optional<PdfEmbeddedFont>, PdfImportError> extract_symbol_font(std::string_view) override {
    return fail(pdf_not_built());
  }
  Result<std::unique_ptr<AnalyzedPdf>, PdfImportError> load_and_analyze_pages(std::string_view,
                                                                              const PdfImportOptions&,
                                                                              const PdfBudgets&) override {
    return fail(pdf_not_built());
  }
  std::vector<LegendRow> read_legend(const AnalyzedPdf&, std::uint32_t, const UserGrid&) override { return {}; }
  Result<ParsedChart, PdfImportError> assemble_user_grid(const AnalyzedPdf&, std::uint32_t, const UserGrid&,
                                                         const PdfImportOptions&, const std::vector<LegendRow>&,
                                                         const ImportDeadline&) override {
    return fail(pdf_not_built());
  }
  Result<std::optional<ImportReport>, PdfImportError> raster_user_grid_page(AnalyzedPdf&, std::uint32_t,
                                                                            const UserGrid&,
                                                                            const PdfImportOptions&,
                                                                            const PdfBudgets&, Chart&) override {
    return fail(pdf_not_built());
  }
  Result<std::optional<std::string>, PdfImportError> resolve_pdf_brand(std::string_view,
                                                                       const std::vector<std::string>&) override {
    return fail(pdf_not_built());
  }
};

using PdfSlot = detail::InstalledSlot<PdfImporter, UnbuiltPdfImporter>;

float quantize_channel(float c) {
  // NaN stays NaN through clamp; it is taken as 0.
  if (std::isnan(c)) c = 0.0f;
  c = std::clamp(c, 0.0f, 1.0f);
  return std::round(c * 31.0f) / 31.0f;
}

}  // namespace

PdfImportOptions default_pdf_import_options() { return PdfImportOptions{}; }

PdfBudgets pdf_budgets_from_options(const PdfImportOptions& options) {
  PdfBudgets budgets;
  budgets.stream_bytes = options.stream_bytes.value_or(UINT64_MAX);
  budgets.page_content_bytes = options.page_content_bytes.value_or(UINT64_MAX);
  budgets.page_operations = options.page_operations.value_or(UINT64_MAX);
  budgets.operand_elements = options.operand_elements.value_or(UINT64_MAX);
  budgets.page_forms = options.page_forms.value_or(UINT64_MAX);
  budgets.page_positions = options.page_positions.value_or(UINT64_MAX);
  budgets.page_glyphs = options.page_glyphs.value_or(UINT64_MAX);
  budgets.glyphs = options.glyphs.value_or(UINT64_MAX);
  budgets.deadline = deadline_after(options.time_budget);
  return budgets;
}

std::string PdfImportError::to_string() const {
  switch (kind) {
    case Kind::Reader: return "PDF parsing failed: " + detail;
    case Kind::Unsupported: return "Unsupported PDF feature: " + detail;
    case Kind::Extraction: return "Chart extraction failed: " + detail;
    case Kind::Io: return "I/O error: " + detail;
    case Kind::TooComplex:
      return "PDF too complex: " + detail + " = " + std::to_string(value) + " exceeds limit " +
             std::to_string(limit);
    case Kind::Timeout: return "parse exceeded time budget";
    case Kind::TooLarge:
      return "Chart too large: " + detail + " = " + std::to_string(value) + " exceeds limit " + std::to_string(limit);
  }
  return detail;
}

Result<void, PdfImportError> check_deadline(const ImportDeadline& deadline) {
  if (deadline_passed(deadline)) return fail(PdfImportError::timeout());
  return {};
}

Result<void, PdfImportError> check_deadline(const PdfBudgets& budgets) { return check_deadline(budgets.deadline); }

QuantizedRgb quantize_rgb_5bit(float r, float g, float b) {
  return {quantize_channel(r), quantize_channel(g), quantize_channel(b)};
}

std::shared_ptr<PdfImporter> pdf_importer() { return PdfSlot::instance().get(); }

std::shared_ptr<PdfImporter> set_pdf_importer(std::shared_ptr<PdfImporter> importer) {
  return PdfSlot::instance().set(std::move(importer));
}

}  // namespace velmorin
