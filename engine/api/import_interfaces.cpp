#include "engine/api/import_interfaces.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace velmorin {

namespace {

constexpr std::string_view kPdfNotBuilt = "PDF import is not built yet";
constexpr std::string_view kImageNotBuilt = "image import is not built yet";

PdfImportError pdf_not_built() { return PdfImportError::unsupported(std::string(kPdfNotBuilt)); }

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

// One process-wide slot: the installed stages, else the built-in stand-in.
template <class Stages, class StandIn>
class StagesSlot {
 public:
  std::shared_ptr<Stages> get() {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_installed) return m_installed;
    static const std::shared_ptr<Stages> stand_in = std::make_shared<StandIn>();
    return stand_in;
  }
  std::shared_ptr<Stages> set(std::shared_ptr<Stages> stages) {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto previous = std::move(m_installed);
    m_installed = std::move(stages);
    return previous;
  }

 private:
  std::mutex m_mutex;
  std::shared_ptr<Stages> m_installed;
};

// Never destroyed, so that calls during the process's exit still find them.
StagesSlot<PdfImportStages, UnbuiltPdfStages>& pdf_slot() {
  static auto* slot = new StagesSlot<PdfImportStages, UnbuiltPdfStages>();
  return *slot;
}

StagesSlot<ImageImportStages, UnbuiltImageStages>& image_slot() {
  static auto* slot = new StagesSlot<ImageImportStages, UnbuiltImageStages>();
  return *slot;
}

float quantize_channel(float c) {
  // NaN stays NaN through clamp; it is taken as 0.
  if (std::isnan(c)) c = 0.0f;
  c = std::clamp(c, 0.0f, 1.0f);
  return std::round(c * 31.0f) / 31.0f;
}

}  // namespace

PdfBudgets pdf_budgets_from_options(const PdfImportOptions& options) {
  PdfBudgets budgets;
  budgets.limits = options.limits;
  if (options.time_budget) budgets.deadline = std::chrono::steady_clock::now() + *options.time_budget;
  return budgets;
}

Result<void, PdfImportError> check_deadline(const ImportDeadline& deadline) {
  if (deadline && std::chrono::steady_clock::now() >= *deadline) return fail(PdfImportError::deadline());
  return {};
}

QuantizedRgb quantize_rgb_5bit(float r, float g, float b) {
  return {quantize_channel(r), quantize_channel(g), quantize_channel(b)};
}

std::shared_ptr<PdfImportStages> pdf_import_stages() { return pdf_slot().get(); }

std::shared_ptr<PdfImportStages> set_pdf_import_stages(std::shared_ptr<PdfImportStages> stages) {
  return pdf_slot().set(std::move(stages));
}

std::shared_ptr<ImageImportStages> image_import_stages() { return image_slot().get(); }

std::shared_ptr<ImageImportStages> set_image_import_stages(std::shared_ptr<ImageImportStages> stages) {
  return image_slot().set(std::move(stages));
}

}  // namespace velmorin
