/*
 * Keeps the process-wide import stages, one slot for PDF and one for images, each falling back to
 * a class that refuses imports. Beside them stand helpers for import steps: one turns a time
 * budget into a fixed deadline, one tests that deadline, and one rounds colours so that near-equal
 * swatches compare equal. Importers reach callers through the getters and setters at the end.
 */
#include "engine/api/import_interfaces.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/api/installed_slot.h"

namespace velmorin {

namespace {

constexpr std::string_view kPdfNotBuilt = "PDF import is not built yet";
constexpr std::string_view kImageNotBuilt = "image import is not built yet";

PdfImportError pdf_not_built() { return PdfImportError::unsupported(std::string(kPdfNotBuilt)); }

// Methods that can report an error fail as unsupported, so a caller needs no null check before
// using the stages.
class UnbuiltPdfStages final : public PdfImportStages {
 public:
  Result<ChartWithReport, PdfImportError> import_pdf(std::string_view, const PdfImportOptions&) override {
    return fail(pdf_not_built());
  }
  Result<std::unique_ptr<AnalyzedPdf>, PdfImportError> load_and_analyze_pages(std::string_view,
                                                                              const PdfImportOptions&,
                                                                              const PdfBudgets&) override {
    return fail(pdf_not_built());
  }
  // This signature has no room for an error, so the answer looks the same as a region without
  // legend rows.
  std::vector<LegendRow> read_legend(const AnalyzedPdf&, std::uint32_t, const UserGrid&) override { return {}; }
  Result<ChartWithReport, PdfImportError> assemble_user_grid(const AnalyzedPdf&, std::uint32_t, const UserGrid&,
                                                             const PdfImportOptions&,
                                                             const std::vector<LegendRow>&,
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

class UnbuiltImageStages final : public ImageImportStages {
 public:
  Result<ChartWithReport, ImageImportError> import_image_bytes(std::string_view,
                                                              const ImageImportOptions&) override {
    return fail(ImageImportError::unsupported(std::string(kImageNotBuilt)));
  }
};

using PdfStagesSlot = detail::InstalledSlot<PdfImportStages, UnbuiltPdfStages>;
using ImageStagesSlot = detail::InstalledSlot<ImageImportStages, UnbuiltImageStages>;

// Rounds to the nearest of 32 levels, 0/31 to 31/31. For example 0.5 gives 15.5, which rounds away
// from zero to 16, so the result is 16/31 or about 0.516; 0.51 gives 15.81 and lands on the same
// level.
float quantize_channel(float c) {
  // NaN stays NaN through clamp; it is taken as 0.
  if (std::isnan(c)) c = 0.0f;
  c = std::clamp(c, 0.0f, 1.0f);
  return std::round(c * 31.0f) / 31.0f;
}

}  // namespace

// The budget starts running at this call, so call it once per import and pass the result on; a
// second call would grant the full time again.
PdfBudgets pdf_budgets_from_options(const PdfImportOptions& options) {
  PdfBudgets budgets;
  budgets.limits = options.limits;
  if (options.time_budget) budgets.deadline = std::chrono::steady_clock::now() + *options.time_budget;
  return budgets;
}

// Work stops only where a step calls this. Reaching the exact deadline already counts as expired,
// so a budget of zero fails at the first check; without a deadline it succeeds.
Result<void, PdfImportError> check_deadline(const ImportDeadline& deadline) {
  if (deadline && std::chrono::steady_clock::now() >= *deadline) return fail(PdfImportError::deadline());
  return {};
}

QuantizedRgb quantize_rgb_5bit(float r, float g, float b) {
  return {quantize_channel(r), quantize_channel(g), quantize_channel(b)};
}

// The caller shares ownership, so stages it holds stay alive when others are installed meanwhile.
std::shared_ptr<PdfImportStages> pdf_import_stages() { return PdfStagesSlot::instance().get(); }

// Keep the returned stages to put them back later.
std::shared_ptr<PdfImportStages> set_pdf_import_stages(std::shared_ptr<PdfImportStages> stages) {
  return PdfStagesSlot::instance().set(std::move(stages));
}

std::shared_ptr<ImageImportStages> image_import_stages() { return ImageStagesSlot::instance().get(); }

std::shared_ptr<ImageImportStages> set_image_import_stages(std::shared_ptr<ImageImportStages> stages) {
  return ImageStagesSlot::instance().set(std::move(stages));
}

}  // namespace velmorin
