#include "engine/pdf/driver/pdf_import_pipeline.h"

#include <chrono>
#include <mutex>
#include <utility>

#include "engine/pdf/brand/brand_resolution.h"
#include "engine/pdf/driver/import_driver.h"
#include "engine/pdf/driver/import_entries.h"
#include "engine/pdf/driver/symbol_font.h"

namespace velmorin::pdf {

namespace {

// Whether the import's page analysis is the one extract_symbol_font makes:
// read, under the default reading limits.
bool default_font_analysis(const PdfImportOptions& options, const AnalysedChartFont& font) {
  return font.read && same_reading_limits(options, default_pdf_import_options());
}

// The dominant chart font of the last document imported under the default
// reading limits, by the digest of its bytes. Writing an imported chart asks
// for the font of the file just imported; the memo spares it a second
// analysis of every page. Hit or miss, the answer is the same.
class ChartFontMemo {
 public:
  void remember(std::string_view pdf, const PdfImportOptions& options, const AnalysedChartFont& font) {
    if (!default_font_analysis(options, font)) return;
    std::string digest = pdf_bytes_digest(pdf);
    std::lock_guard<std::mutex> held(m_lock);
    m_digest = std::move(digest);
    m_font = font.name;
  }
  // The remembered font of these bytes, or nothing when they are not the
  // remembered ones.
  std::optional<std::optional<std::string>> recall(std::string_view pdf) const {
    const std::string digest = pdf_bytes_digest(pdf);
    std::lock_guard<std::mutex> held(m_lock);
    if (m_digest.empty() || digest != m_digest) return std::nullopt;
    return m_font;
  }

 private:
  mutable std::mutex m_lock;
  std::string m_digest;
  std::optional<std::string> m_font;
};

// What the last brand detection read of a document (opened, its pages
// analysed, under the default reading limits), kept for the automatic import
// of the same bytes that follows it: the import screen asks for the brand and
// then imports in it, and the import goes on from this first stage instead of
// opening and analysing the document again. One document is kept, known by
// the digest of its bytes, for at most a minute: the import takes it, and a
// detection of another document or any other reading lets it go. Hit or
// miss, the answer is the same.
class FirstStageHandOver {
 public:
  void keep(std::string_view pdf, AnalysedPdf analysed) {
    std::string digest = pdf_bytes_digest(pdf);
    std::optional<AnalysedPdf> gone(std::move(analysed));
    {
      std::lock_guard<std::mutex> held(m_lock);
      m_digest.swap(digest);
      m_kept_at = std::chrono::steady_clock::now();
      m_analysed.swap(gone);
    }
    // The document let go is closed outside the lock.
  }
  // The first stage kept for these bytes, now no longer kept; nothing when
  // it was made from other bytes or too long ago.
  std::optional<AnalysedPdf> take(std::string_view pdf) {
    std::optional<AnalysedPdf> taken;
    std::string digest;
    std::chrono::steady_clock::time_point kept_at;
    {
      std::lock_guard<std::mutex> held(m_lock);
      if (!m_analysed) return std::nullopt;
      taken.swap(m_analysed);
      digest.swap(m_digest);
      kept_at = m_kept_at;
    }
    if (std::chrono::steady_clock::now() - kept_at > kKeptFor || pdf_bytes_digest(pdf) != digest) return std::nullopt;
    return taken;
  }
  void drop() {
    std::optional<AnalysedPdf> gone;
    std::lock_guard<std::mutex> held(m_lock);
    gone.swap(m_analysed);
  }

 private:
  // The document's reader keeps the detection's deadline; a minute is a
  // small part of the import's time budget.
  static constexpr std::chrono::seconds kKeptFor{60};
  std::mutex m_lock;
  std::string m_digest;
  std::chrono::steady_clock::time_point m_kept_at;
  std::optional<AnalysedPdf> m_analysed;
};

class PdfImportPipeline final : public PdfImporter {
 public:
  explicit PdfImportPipeline(std::shared_ptr<ChartReadings> readings) : m_readings(std::move(readings)) {}

  Result<ParsedChart, PdfImportError> import_pdf(std::string_view pdf, const PdfImportOptions& options) override {
    m_first_stage.drop();
    AnalysedChartFont font;
    auto parsed = pdf::import_pdf(pdf, options, *m_readings, &font);
    m_fonts.remember(pdf, options, font);
    return parsed;
  }
  Result<ParsedPdfChart, PdfImportError> import_pdf_with_symbol_font(std::string_view pdf,
                                                                   const PdfImportOptions& options) override {
    AnalysedChartFont analysed;
    // Under the default reading limits the import's page analysis is the one
    // extract_symbol_font makes, so its dominant font needs no second
    // analysis, and its program is read from the document the import has
    // open rather than from the bytes opened again.
    const bool default_limits = same_reading_limits(options, default_pdf_import_options());
    analysed.want_program = default_limits;
    std::optional<AnalysedPdf> first_stage = m_first_stage.take(pdf);
    if (!default_limits) first_stage.reset();
    auto parsed = pdf::import_pdf(pdf, options, *m_readings, &analysed, std::move(first_stage));
    if (!parsed) return fail(std::move(parsed).error());
    ParsedPdfChart out{std::move(*parsed), std::nullopt};
    if (default_font_analysis(options, analysed)) {
      out.symbol_font = std::move(analysed.program);
    } else if (auto font = pdf::extract_symbol_font(pdf, *m_readings); font && font->has_value()) {
      out.symbol_font = std::move(**font);
    }
    return out;
  }
  Result<Chart, PdfImportError> import_pdf_chart(std::string_view pdf, const PdfImportOptions& options) override {
    m_first_stage.drop();
    AnalysedChartFont font;
    auto chart = pdf::import_pdf_chart(pdf, options, *m_readings, &font);
    m_fonts.remember(pdf, options, font);
    return chart;
  }
  Result<Chart, PdfImportError> import_pdf_page_with_grid(std::string_view pdf, std::uint32_t page,
                                                          const UserGrid& grid,
                                                          const PdfImportOptions& options) override {
    m_first_stage.drop();
    return pdf::import_pdf_page_with_grid(pdf, page, grid, options, *m_readings);
  }
  Result<ParsedChart, PdfImportError> import_pdf_regions(const PdfRegionImport& request) override {
    m_first_stage.drop();
    return pdf::import_pdf_regions(request, *m_readings);
  }
  Result<std::vector<LegendRow>, PdfImportError> read_pdf_legend(const PdfLegendRead& request) override {
    m_first_stage.drop();
    return pdf::read_pdf_legend(request, *m_readings);
  }
  Result<std::optional<PdfEmbeddedFont>, PdfImportError> extract_symbol_font(std::string_view pdf) override {
    if (auto known = m_fonts.recall(pdf)) return extract_named_symbol_font(pdf, *known);
    return pdf::extract_symbol_font(pdf, *m_readings);
  }
  Result<std::optional<std::string>, PdfImportError> resolve_pdf_brand(
      std::string_view pdf, const std::vector<std::string>& candidates) override {
    // The import's own first stage, under the default reading limits: the
    // document is read from a copy of the bytes, so that it outlives them.
    const PdfImportOptions options = default_pdf_import_options();
    auto analysed = analyse_pdf_for_import(pdf, options, pdf_budgets_from_options(options), *m_readings, false);
    if (!analysed) return fail(std::move(analysed).error());
    std::optional<std::string> brand = brand_named_in_text(brand_search_text(analysed->pages), candidates);
    m_first_stage.keep(pdf, std::move(*analysed));
    return brand;
  }

 private:
  std::shared_ptr<ChartReadings> m_readings;
  ChartFontMemo m_fonts;
  FirstStageHandOver m_first_stage;
};

}  // namespace

std::shared_ptr<PdfImporter> make_pdf_importer(std::shared_ptr<ChartReadings> readings) {
  return std::make_shared<PdfImportPipeline>(std::move(readings));
}

void install_pdf_importer() { set_pdf_importer(make_pdf_importer()); }

}  // namespace velmorin::pdf
