#include "engine/import/pdf_importer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "engine/import/installed_slot.h"

namespace velmorin {

namespace {

using PdfSlot = detail::InstalledSlot<PdfImporter, void>;

float quantize_channel(float c) {
  // NaN stays NaN through clamp; it is taken as 0.
  if (std::isnan(c)) c = 0.0f;
  c = std::clamp(c, 0.0f, 1.0f);
  // Halves round away from zero: 0.5 gives 15.5, so step 16 and a result of 16/31, about 0.516.
  return std::round(c * 31.0f) / 31.0f;
}

}  // namespace

PdfImportOptions default_pdf_import_options() { return PdfImportOptions{}; }

PdfBudgets pdf_budgets_from_options(const PdfImportOptions& options) {
  PdfBudgets budgets;
  // value_or replaces only an absent option, so an explicit 0 stays a limit of 0 and does not mean
  // unlimited.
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

Result<void, PdfImportError> check_deadline(const PdfBudgets& budgets) { return check_deadline(budgets.deadline); }

QuantizedRgb quantize_rgb_5bit(float r, float g, float b) {
  return {quantize_channel(r), quantize_channel(g), quantize_channel(b)};
}

Result<ParsedPdfChart, PdfImportError> PdfImporter::import_pdf_with_symbol_font(std::string_view pdf,
                                                                                const PdfImportOptions& options) {
  auto parsed = import_pdf(pdf, options);
  if (!parsed) return fail(std::move(parsed).error());
  ParsedPdfChart out{std::move(*parsed), std::nullopt};
  // The first test drops a failed extraction, the second a document without a font; either way the
  // chart is still returned with symbol_font empty.
  if (auto font = extract_symbol_font(pdf); font && font->has_value()) out.symbol_font = std::move(**font);
  return out;
}

std::shared_ptr<PdfImporter> pdf_importer() {
  auto installed = PdfSlot::instance().get();
  if (!installed) {
    // Every program that reads PDFs installs the engine's importer (or a
    // test double) before its first call; reaching here is a build fault.
    std::fputs("velmorin: no PDF importer is installed\n", stderr);
    std::abort();
  }
  return installed;
}

std::shared_ptr<PdfImporter> set_pdf_importer(std::shared_ptr<PdfImporter> importer) {
  return PdfSlot::instance().set(std::move(importer));
}

}  // namespace velmorin
