// Page analysis of one chart page of 250 x 250 ruled cells with a symbol in
// every cell: content reading, budgets, the lattice chain and the score.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "engine/pdf/grid/page_grid.h"
#include "tests/support/pdf_fixtures.h"

namespace {

using namespace velmorin;

// Generates a page of ruled lines and letters as PDF operators, wraps it in a one-page document
// and times the page analysis of it. The document is opened once, before the timed loop, so each
// iteration measures analysis alone. A failed open or a missing lattice throws and stops the run.
std::string chart_page_content(int cells, float pitch) {
  std::string content = "0.2 w 0 G\n";
  char line[128];
  const float x0 = 20, y0 = 20, span = pitch * static_cast<float>(cells);
  for (int i = 0; i <= cells; ++i) {
    const float at = static_cast<float>(i) * pitch;
    std::snprintf(line, sizeof line, "%.2f %.2f m %.2f %.2f l S %.2f %.2f m %.2f %.2f l S\n", x0 + at, y0, x0 + at,
                  y0 + span, x0, y0 + at, x0 + span, y0 + at);
    content += line;
  }
  content += "BT /F1 2 Tf\n";
  for (int r = 0; r < cells; ++r) {
    for (int c = 0; c < cells; ++c) {
      // Tm sets an absolute position, so no offset builds up from cell to cell. With 250 cells,
      // row 1 starts at index 250, and 250 % 7 = 5 gives 'F'.
      std::snprintf(line, sizeof line, "1 0 0 1 %.2f %.2f Tm (%c) Tj\n", x0 + pitch * (c + 0.5f), y0 + pitch * (r + 0.5f),
                    'A' + (r * cells + c) % 7);
      content += line;
    }
  }
  return content + "ET\n";
}

void BM_AnalyzeChartPage250(benchmark::State& state) {
  test_support::PdfFixture fixture;
  fixture.page_contents = {chart_page_content(250, 2.2f)};
  fixture.fonts = {"Helvetica"};
  auto document = PdfDocument::open(test_support::write_pdf(fixture), {});
  if (!document) throw std::runtime_error("fixture does not open");
  std::size_t cols = 0;
  for (auto _ : state) {
    std::vector<std::string> warnings;
    auto pages = pdf::analyze_pdf_pages(*document, {}, warnings);
    // The result is tested before its first page is read; without a lattice the time would cover
    // only part of the work.
    if (!pages || !(*pages)[0].lattice) throw std::runtime_error("no lattice");
    cols = (*pages)[0].lattice->cols;
    benchmark::DoNotOptimize(pages);
  }
  state.counters["cols"] = static_cast<double>(cols);
}
BENCHMARK(BM_AnalyzeChartPage250)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
