// OXS reading and writing on a generated 500 x 500 chart with every cell
// stitched and a progress layer (about 10 MB of text), with pugixml's DOM
// parse of the same bytes as the reference. Each benchmark reports its
// throughput and the peak heap it needed beyond what was live before it.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>
#include <string>

#include "bench/bench_heap.h"
#include "engine/core/oxs.h"

namespace {

using velmorin::bench::counted_free;
using velmorin::bench::counted_malloc;
using velmorin::bench::PeakScope;

// Builds the same chart on every call, since every value comes from the loop indices. Palette
// entry 0 is the cloth and entries 1 to 40 are threads, so palettecount is 41, and each stitch
// must refer to 1 to 40.
velmorin::Chart make_chart() {
  using namespace velmorin;
  constexpr uint32_t kSide = 500;
  Chart chart;
  chart.properties.software = "velmorin-core";
  chart.properties.chartwidth = kSide;
  chart.properties.chartheight = kSide;
  chart.properties.charttitle = "Benchmark garden";
  chart.properties.stitchesperinch = 14;
  chart.properties.palettecount = 41;
  chart.palette.palette_item.push_back({0, "cloth", "White", "FFFFFF", std::nullopt, "", std::nullopt, std::nullopt});
  for (uint32_t i = 1; i <= 40; ++i) {
    char color[8];
    // The mask keeps 24 bits, so the text is exactly six hex digits and fits the buffer with its
    // terminator: i = 5 gives 0x13B91C3, cut to 3B91C3.
    std::snprintf(color, sizeof color, "%06X", (i * 0x3F1D27u) & 0xFFFFFFu);
    chart.palette.palette_item.push_back(
        {i, std::to_string(300 + i), "Thread " + std::to_string(i), color, 2u, std::string(1, char('A' + i % 26)),
         std::nullopt, std::nullopt});
  }
  chart.fullstitches.stitch.reserve(kSide * kSide);
  VelmorinProgress progress;
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      const bool marked = (x + y) % 3 == 0;
      // The palette index stays within 1 to 40. For x = 4, y = 2: 28 + 26 = 54, 54 % 40 = 14, so
      // index 15; 4 + 2 divides by 3, so the cell is marked, and as x divides by 4 it also gets a
      // progress entry, without "tablet" because 4 % 8 is not 0.
      chart.fullstitches.stitch.push_back({x, y, 1 + (x * 7 + y * 13) % 40, marked});
      if (marked && x % 4 == 0) {
        progress.velmorin_stitch.push_back(
            {x, y, "full", "done", "2026-03-01T12:00:00Z", x % 8 == 0 ? std::optional<std::string>("tablet") : std::nullopt});
      }
    }
  }
  chart.velmorin_progress = std::move(progress);
  return chart;
}

const std::string& chart_text() {
  // Built on the first call and then shared, so all the benchmarks here work on identical bytes.
  // They fetch it before their timing loops, which keeps generation out of the measured time.
  static const std::string text = [] {
    auto written = velmorin::write_oxs_string(make_chart());
    if (!written) std::abort();
    return std::move(written).value();
  }();
  return text;
}

void BM_ParseOxs(benchmark::State& state) {
  const std::string& text = chart_text();
  for (auto _ : state) {
    auto chart = velmorin::parse_oxs(text);
    if (!chart) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(chart);
  }
  // The peak comes from one extra run outside the timed loop. The input text is already live here
  // and so is not counted; the high mark outlasts the result, which is freed before it is read.
  PeakScope peak;
  { auto chart = velmorin::parse_oxs(text); benchmark::DoNotOptimize(chart); }
  state.counters["peak_heap_MB"] = peak.megabytes();
  state.counters["input_MB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseOxs)->Unit(benchmark::kMillisecond);

void BM_WriteOxs(benchmark::State& state) {
  // The chart is parsed once, before timing and before the PeakScope, so that neither figure
  // includes it.
  const auto chart = velmorin::parse_oxs(chart_text());
  if (!chart) std::abort();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = velmorin::write_oxs_string(*chart);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  PeakScope peak;
  { auto text = velmorin::write_oxs_string(*chart); benchmark::DoNotOptimize(text); }
  state.counters["peak_heap_MB"] = peak.megabytes();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteOxs)->Unit(benchmark::kMillisecond);

// Reference: pugixml's DOM parse of the same bytes (copying the buffer, as
// parse_oxs leaves its input untouched too).
void BM_PugixmlParse(benchmark::State& state) {
  const std::string& text = chart_text();
  for (auto _ : state) {
    pugi::xml_document doc;
    auto result = doc.load_buffer(text.data(), text.size());
    if (!result) state.SkipWithError("pugixml parse failed");
    benchmark::DoNotOptimize(doc);
  }
  PeakScope peak;
  {
    pugi::xml_document doc;
    auto result = doc.load_buffer(text.data(), text.size());
    benchmark::DoNotOptimize(result);
  }
  state.counters["peak_heap_MB"] = peak.megabytes();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond);

// By default pugixml allocates with malloc, which the replaced operator new does not see.
// Initialising this constant installs the counting pair before main runs, and so before a document
// allocates; a later switch could free a block with the wrong function.
const bool g_pugixml_counted = [] {
  pugi::set_memory_management_functions(counted_malloc, counted_free);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
