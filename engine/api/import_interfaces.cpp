#include "engine/api/import_interfaces.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace velmorin {

namespace {

// Deletes a shared report and keeps its readings alive with it. The deleter's
// type marks reports shared by share_import_report, which std::get_deleter
// recognises on any copy of the pointer.
struct ReportWithReadings {
  std::shared_ptr<const ImportReadings> readings;
  void operator()(const ImportReport* report) const { delete report; }
};

constexpr std::string_view kPdfNotBuilt = "PDF import is not built yet";
constexpr std::string_view kImageNotBuilt = "image import is not built yet";

PdfImportError pdf_not_built() { return PdfImportError::unsupported(std::string(kPdfNotBuilt)); }

class UnbuiltPdfStages final : public PdfImportStages {
 public:
  Result<ReadImport, PdfImportError> import_pdf(std::string_view, const PdfImportOptions&) override {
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
  Result<ReadImport, ImageImportError> import_image_bytes(std::string_view, const ImageImportOptions&) override {
    return fail(ImageImportError::unsupported(std::string(kImageNotBuilt)));
  }
};

struct Installed {
  std::mutex mutex;
  std::shared_ptr<PdfImportStages> pdf;
  std::shared_ptr<ImageImportStages> image;
};

Installed& installed() {
  static Installed* slot = new Installed();
  return *slot;
}

std::shared_ptr<PdfImportStages> unbuilt_pdf() {
  static std::shared_ptr<PdfImportStages> stand_in = std::make_shared<UnbuiltPdfStages>();
  return stand_in;
}

std::shared_ptr<ImageImportStages> unbuilt_image() {
  static std::shared_ptr<ImageImportStages> stand_in = std::make_shared<UnbuiltImageStages>();
  return stand_in;
}

float quantize_channel(float c) {
  // NaN stays NaN through clamp; it is taken as 0.
  if (std::isnan(c)) c = 0.0f;
  c = std::clamp(c, 0.0f, 1.0f);
  return std::round(c * 31.0f) / 31.0f;
}

}  // namespace

std::shared_ptr<const ImportReport> share_import_report(ImportReport report, ImportReadings readings) {
  return std::shared_ptr<const ImportReport>(
      new ImportReport(std::move(report)),
      ReportWithReadings{std::make_shared<const ImportReadings>(std::move(readings))});
}

const ImportReadings* import_readings_of(const std::shared_ptr<const ImportReport>& report) {
  const auto* keeper = std::get_deleter<ReportWithReadings>(report);
  return keeper ? keeper->readings.get() : nullptr;
}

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

std::shared_ptr<PdfImportStages> pdf_import_stages() {
  auto& slot = installed();
  std::lock_guard<std::mutex> guard(slot.mutex);
  return slot.pdf ? slot.pdf : unbuilt_pdf();
}

std::shared_ptr<PdfImportStages> set_pdf_import_stages(std::shared_ptr<PdfImportStages> stages) {
  auto& slot = installed();
  std::lock_guard<std::mutex> guard(slot.mutex);
  auto previous = std::move(slot.pdf);
  slot.pdf = std::move(stages);
  return previous;
}

std::shared_ptr<ImageImportStages> image_import_stages() {
  auto& slot = installed();
  std::lock_guard<std::mutex> guard(slot.mutex);
  return slot.image ? slot.image : unbuilt_image();
}

std::shared_ptr<ImageImportStages> set_image_import_stages(std::shared_ptr<ImageImportStages> stages) {
  auto& slot = installed();
  std::lock_guard<std::mutex> guard(slot.mutex);
  auto previous = std::move(slot.image);
  slot.image = std::move(stages);
  return previous;
}

}  // namespace velmorin
