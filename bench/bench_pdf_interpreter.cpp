// The content interpreter at the page budget: a page of 200,000 glyphs and
// 100,000 filled rectangles, read whole (fetch, pre-count, fonts,
// interpretation) and interpreted alone, with the peak heap of one reading.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_heap.h"
#include "engine/pdf/interpreter/page_content.h"
#include "tests/support/page_content_support.h"

namespace {

using namespace velmorin;
using namespace velmorin::pdf;

// Builds one large content stream and feeds it to two benchmarks: one reads it through a document,
// page and font resources, the other hands it straight to the interpreter with a ready font map.
// Both use the same default budgets, and each keeps the highest heap peak of its iterations. An
// error skips the benchmark instead of reporting a time.
constexpr int kGlyphs = 200'000;
constexpr int kRects = 100'000;

// A chart page: rows of symbol glyphs placed one by one, and a filled cell
// under every other glyph, with a colour change every tenth cell.
const std::string& page_at_budget() {
  // Built on the first call, then shared by both benchmarks.
  static const std::string content = [] {
    std::string s;
    s.reserve(8'000'000);
    char line[96];
    s += "BT /F1 6 Tf\n";
    for (int i = 0; i < kGlyphs; ++i) {
      if (i % 400 == 0) {
        // Td moves from the start of the current line, so 399 steps of 7 must be undone: every
        // later row begins with -2793 -7 Td. The first row has nothing to undo and moves by 0.
        std::snprintf(line, sizeof line, "%d -7 Td (%c) Tj\n", i == 0 ? 0 : -7 * 399, static_cast<char>('A' + i % 26));
      } else {
        std::snprintf(line, sizeof line, "7 0 Td (%c) Tj\n", static_cast<char>('A' + i % 26));
      }
      s += line;
    }
    s += "ET\n";
    for (int i = 0; i < kRects; ++i) {
      if (i % 10 == 0) {
        // Each remainder stays below 1000 and so fits the three decimals. At i = 1000 the colour
        // is 0.003 0.009 0.017.
        std::snprintf(line, sizeof line, "0.%03d 0.%03d 0.%03d rg\n", i % 997, i % 991, i % 983);
        s += line;
      }
      // Rows hold 200 rectangles, so i = 201 lands at 7 7.
      std::snprintf(line, sizeof line, "%d %d 7 7 re f\n", 7 * (i % 200), 7 * (i / 200));
      s += line;
    }
    return s;
  }();
  return content;
}

PdfBudgets default_budgets() { return pdf_budgets_from_options(default_pdf_import_options()); }

void BM_ReadPageContentAtTheBudget(benchmark::State& state) {
  const auto doc = test_support::page_document(
      page_at_budget(), "/MediaBox [0 0 1400 3600] /Resources << /Font << /F1 5 0 R >> >>",
      {"<< /Type /Font /Subtype /Type1 /FirstChar 32 /Widths [" + std::string(95 * 4, ' ') + "] >>"});
  double peak = 0;
  std::size_t glyphs = 0, rects = 0;
  for (auto _ : state) {
    bench::PeakScope scope;
    auto content = read_page_content(doc.document, doc.page, default_budgets());
    // A reading can succeed and still hold no content, so both cases are tested before the value
    // is used.
    if (!content.ok() || !content->has_value()) {
      state.SkipWithError(content.ok() ? "no content" : content.error().to_string().c_str());
      return;
    }
    glyphs = (*content)->glyphs.size();
    rects = (*content)->rects.size();
    peak = std::max(peak, scope.megabytes());
    benchmark::DoNotOptimize(content);
  }
  state.counters["glyphs"] = static_cast<double>(glyphs);
  state.counters["rects"] = static_cast<double>(rects);
  state.counters["peak_MiB"] = peak;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page_at_budget().size()));
}
BENCHMARK(BM_ReadPageContentAtTheBudget)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_InterpretAtTheBudget(benchmark::State& state) {
  // The 128 widths cover the codes of 'A' to 'Z' that the page shows. Fonts and budgets are made
  // outside the loop and stay out of the timing.
  const PageFontMap fonts{{"F1", test_support::simple_font_with_widths(std::vector<float>(128, 600.0f))}};
  const PdfBudgets budgets = default_budgets();
  double peak = 0;
  for (auto _ : state) {
    bench::PeakScope scope;
    ContentState result = test_support::run_content(page_at_budget(), fonts, budgets);
    if (result.error) {
      state.SkipWithError(result.error->to_string().c_str());
      return;
    }
    peak = std::max(peak, scope.megabytes());
    benchmark::DoNotOptimize(result.out);
  }
  state.counters["peak_MiB"] = peak;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page_at_budget().size()));
}
BENCHMARK(BM_InterpretAtTheBudget)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
