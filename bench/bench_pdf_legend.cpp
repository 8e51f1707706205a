// Legend reading at the page glyph limit: the legend page scan and the
// plain-text legend over a page of 200,000 glyphs (a dense no-grid page and a
// chart page with its legend beside the lattice), beside a plain legend page
// of 60 rows; and the symbol clusters of 200,000 chart glyphs. Wall time and
// peak heap.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench_heap.h"
#include "engine/pdf/legend/legend_pages.h"
#include "engine/pdf/legend/symbol_clusters.h"
#include "engine/pdf/legend/text_legend.h"
#include "tests/pdf/legend_test_support.h"

namespace {

using namespace velmorin;

constexpr std::size_t kPageGlyphs = 200'000;

pdf::PageGlyph glyph(char32_t cp, float x, float y, float height, float r = 0) {
  return pdf::test_support::legend_glyph(cp, x, y, height, "F1", r);
}

void add_text(PageScan& page, const std::string& text, float x, float y, float step) {
  for (const char c : text) {
    page.glyphs.push_back(glyph(static_cast<unsigned char>(c), x, y, step * 1.6f));
    x += step;
  }
}

// Legend rows: swatch, symbol, number and name, in two columns.
void add_legend_rows(PageScan& page, int rows, float top) {
  for (int i = 0; i < rows; ++i) {
    const float x = (i % 2) ? 300.0f : 30.0f;
    const float y = top - 12.0f * static_cast<float>(i / 2);
    pdf::FilledRect swatch;
    swatch.x = x;
    swatch.y = y - 1;
    swatch.width = swatch.height = 8;
    swatch.r = static_cast<float>(i) / static_cast<float>(rows);
    page.rects.push_back(swatch);
    page.glyphs.push_back(glyph(static_cast<char32_t>(0x2600 + i), x + 14, y, 8));
    add_text(page, std::to_string(300 + i) + " Colour " + std::to_string(i), x + 30, y, 4.5f);
  }
}

PageScan sized_page() {
  PageScan page;
  page.width = 612;
  page.height = 792;
  page.page_number = 1;
  return page;
}

// Text at 1 pt steps on lines 3.1 pt apart, thread codes among the words,
// over the whole sheet; the rest of the page glyph limit lies off the sheet.
PageScan dense_text_page() {
  PageScan page = sized_page();
  int word = 0;
  for (float y = 785; y > 2; y -= 3.1f) {
    std::string line;
    while (line.size() < 600) line += (word++ % 9 == 0) ? "DMC-" + std::to_string(100 + word % 800) + " " : "stitch ";
    add_text(page, line.substr(0, 600), 5, y, 1.0f);
  }
  for (std::size_t i = 0; page.glyphs.size() < kPageGlyphs; ++i)
    page.glyphs.push_back(glyph('x', 700 + static_cast<float>(i % 100), static_cast<float>(i % 790), 1));
  return page;
}

// A legend, then the rest of the page glyph limit on one line: the worst
// case for the readers that work line by line.
PageScan one_line_page() {
  PageScan page = sized_page();
  add_legend_rows(page, 60, 780);
  for (std::size_t i = 0; page.glyphs.size() < kPageGlyphs; ++i)
    page.glyphs.push_back(glyph(i % 3 ? 'a' + static_cast<char32_t>(i % 26) : '0' + static_cast<char32_t>(i % 10),
                                static_cast<float>(i % 200000) * 0.003f, 100, 1));
  return page;
}

// A chart of 440 x 440 cells of 1 pt with a symbol in each cell, the legend
// beside it.
PageScan chart_page() {
  PageScan page = sized_page();
  const PageLattice lattice = pdf::test_support::test_lattice(10, 10, 450, 400, 440, 390);
  page.lattice = lattice;
  add_legend_rows(page, 60, 780);
  for (std::size_t i = 0; page.glyphs.size() < kPageGlyphs; ++i) {
    const float cx = 10.5f + static_cast<float>(i % 440), cy = 10.5f + static_cast<float>((i / 440) % 390);
    page.glyphs.push_back(glyph(static_cast<char32_t>(0x2600 + i % 60), cx, cy, 1, static_cast<float>(i % 60) / 60));
  }
  return page;
}

template <class Read>
void run_with_peak(benchmark::State& state, Read read) {
  double peak = 0;
  std::size_t rows = 0;
  for (auto _ : state) {
    bench::PeakScope scope;
    const auto result = read();
    rows = result.size();
    benchmark::DoNotOptimize(result.data());
    peak = std::max(peak, scope.megabytes());
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["peak_heap_MB"] = peak;
}

void BM_ScanLegendPlainPage(benchmark::State& state) {
  std::vector<PageScan> pages{sized_page()};
  add_legend_rows(pages[0], 60, 780);
  run_with_peak(state, [&] { return pdf::scan_legend_pages(pages); });
}
BENCHMARK(BM_ScanLegendPlainPage)->Unit(benchmark::kMillisecond);

void BM_ScanLegendDenseTextPage(benchmark::State& state) {
  const std::vector<PageScan> pages{dense_text_page()};
  run_with_peak(state, [&] { return pdf::scan_legend_pages(pages); });
}
BENCHMARK(BM_ScanLegendDenseTextPage)->Unit(benchmark::kMillisecond);

void BM_ScanLegendChartPage(benchmark::State& state) {
  const std::vector<PageScan> pages{chart_page()};
  run_with_peak(state, [&] { return pdf::scan_legend_pages(pages); });
}
BENCHMARK(BM_ScanLegendChartPage)->Unit(benchmark::kMillisecond);

void BM_ScanLegendOneLinePage(benchmark::State& state) {
  const std::vector<PageScan> pages{one_line_page()};
  run_with_peak(state, [&] { return pdf::scan_legend_pages(pages); });
}
BENCHMARK(BM_ScanLegendOneLinePage)->Unit(benchmark::kMillisecond);

void BM_TextLegendOneLinePage(benchmark::State& state) {
  const std::vector<PageScan> pages{one_line_page()};
  run_with_peak(state, [&] { return pdf::read_text_legend(pages); });
}
BENCHMARK(BM_TextLegendOneLinePage)->Unit(benchmark::kMillisecond);

void BM_TextLegendDensePage(benchmark::State& state) {
  const std::vector<PageScan> pages{dense_text_page()};
  run_with_peak(state, [&] { return pdf::read_text_legend(pages); });
}
BENCHMARK(BM_TextLegendDensePage)->Unit(benchmark::kMillisecond);

void BM_ClusterChartGlyphs(benchmark::State& state) {
  const PageScan page = chart_page();
  run_with_peak(state, [&] { return pdf::merge_same_symbol_clusters(pdf::cluster_glyphs(page.glyphs), 3.0f); });
}
BENCHMARK(BM_ClusterChartGlyphs)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
