// Printable copies of a 500 × 500 portable chart in 64 threads, every cell
// stitched: the SVG document and the paged HTML document (80 pages), each as
// the UTF-8 the portable chart screen saves and as a QString, with the size
// of each document.

#include <benchmark/benchmark.h>

#include "app/portable/portable_chart.h"
#include "app/portable/portable_chart_print.h"
#include "portable_print_support.h"

using namespace velmorin::app;

namespace {

const PortableChart& benchChart() {
  static const PortableChart chart = PortableChart::fromOxsUtf8(velmorin::apptest::denseChartText(500, 500, 64));
  return chart;
}

template <class Document>
void printDocument(benchmark::State& state, Document document) {
  const PortableChart& chart = benchChart();
  double bytes = 0;
  for (auto _ : state) {
    // A new copy each time, as every print makes one.
    const PortableChartPrint print(chart, ChartCopyStyle::color);
    const auto text = document(print);
    bytes = static_cast<double>(text.size());
    benchmark::DoNotOptimize(text.constData());
  }
  state.counters["MB"] = bytes / (1024.0 * 1024.0);
}

void BM_PrintableSvgUtf8(benchmark::State& state) {
  printDocument(state, [](const PortableChartPrint& print) { return print.svgUtf8(); });
}
void BM_PrintableSvg(benchmark::State& state) {
  printDocument(state, [](const PortableChartPrint& print) { return print.svg(); });
}
void BM_PrintableHtmlUtf8(benchmark::State& state) {
  printDocument(state, [](const PortableChartPrint& print) { return print.htmlUtf8(); });
}
void BM_PrintableHtml(benchmark::State& state) {
  printDocument(state, [](const PortableChartPrint& print) { return print.html(); });
}

}  // namespace

BENCHMARK(BM_PrintableSvgUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintableSvg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintableHtmlUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintableHtml)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
