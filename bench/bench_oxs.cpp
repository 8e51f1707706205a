// OXS reading and writing on a generated 500 x 500 chart with every cell
// stitched and a progress layer (about 10 MB of text), with pugixml's DOM
// parse of the same bytes as the reference. Each benchmark reports its
// throughput and the peak heap it needed beyond what was live before it.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <pugixml.hpp>
#include <string>

#include "engine/core/oxs.h"

namespace {

// Heap accounting for the whole binary: live bytes and their high mark.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void note_alloc(std::size_t n) {
  const std::size_t live = g_live.fetch_add(n) + n;
  std::size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
}

void* counted_malloc(std::size_t n) {
  // The size is kept in front of the block so that frees can be counted.
  auto* block = static_cast<std::size_t*>(std::malloc(n + 16));
  if (!block) return nullptr;
  block[0] = n;
  note_alloc(n);
  return reinterpret_cast<char*>(block) + 16;
}

void counted_free(void* p) {
  if (!p) return;
  auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - 16);
  g_live.fetch_sub(block[0]);
  std::free(block);
}

struct PeakScope {
  std::size_t base = g_live.load();
  PeakScope() { g_peak.store(base); }
  double megabytes() const { return static_cast<double>(g_peak.load() - base) / (1024.0 * 1024.0); }
};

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
  PeakScope peak;
  { auto chart = velmorin::parse_oxs(text); benchmark::DoNotOptimize(chart); }
  state.counters["peak_heap_MB"] = peak.megabytes();
  state.counters["input_MB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseOxs)->Unit(benchmark::kMillisecond);

void BM_WriteOxs(benchmark::State& state) {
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

const bool g_pugixml_counted = [] {
  pugi::set_memory_management_functions(counted_malloc, counted_free);
  return true;
}();

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = counted_malloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = counted_malloc(n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

BENCHMARK_MAIN();
