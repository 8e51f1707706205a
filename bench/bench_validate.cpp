// validate_chart on a chart of 1,000,000 full stitches (1000 x 1000 cells,
// every cell stitched, 60 threads): one pass, and no allocation per stitch.
// The counter "allocs" is the number of heap allocations of one run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/core/validate.h"

namespace {

std::atomic<std::size_t> g_allocations{0};

velmorin::Chart million_stitches(bool with_faults) {
  velmorin::Chart chart;
  chart.properties.chartwidth = 1000;
  chart.properties.chartheight = 1000;
  for (std::uint32_t i = 0; i <= 60; ++i) {
    velmorin::PaletteItem item;
    item.index = i;
    chart.palette.palette_item.push_back(item);
  }
  chart.fullstitches.stitch.reserve(1000000);
  for (std::uint32_t y = 0; y < 1000; ++y) {
    for (std::uint32_t x = 0; x < 1000; ++x) {
      chart.fullstitches.stitch.push_back(velmorin::FullStitch{x, y, 1 + (x * 7 + y) % 60, false});
    }
  }
  if (with_faults) {
    // One stitch in a thousand names an unknown thread, lies outside or repeats a cell.
    for (std::size_t i = 0; i < chart.fullstitches.stitch.size(); i += 1000) {
      auto& s = chart.fullstitches.stitch[i];
      switch ((i / 1000) % 3) {
        case 0: s.palindex = 99; break;
        case 1: s.x += 1000; break;
        default: s.x = 0; s.y = 0; break;
      }
    }
  }
  return chart;
}

void ValidateChart(benchmark::State& state) {
  const velmorin::Chart chart = million_stitches(state.range(0) != 0);
  std::size_t issues = 0;
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = g_allocations.load();
    auto found = velmorin::validate_chart(chart);
    allocations = g_allocations.load() - before;
    issues = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000000);
  state.counters["issues"] = static_cast<double>(issues);
  state.counters["allocs"] = static_cast<double>(allocations);
  state.SetLabel(state.range(0) ? "0.1% faulty stitches" : "clean");
}

}  // namespace

BENCHMARK(ValidateChart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// Count every heap allocation of the process.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
