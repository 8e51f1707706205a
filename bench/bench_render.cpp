// Chart rendering: a 300 × 300-cell chart at 20 px a cell (6001 × 6001 px,
// about 36 Mpx) with filled cells, symbols from DejaVu Sans, progress marks
// and back stitches, beside a plain fill of the same raster (the memory
// bandwidth floor), and eight renders at once on eight threads. Peak heap is
// counted through operator new; FreeType's own heap is bounded separately.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "engine/core/chart.h"
#include "engine/render/draw.h"
#include "engine/render/render.h"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void note_alloc(std::size_t n) {
  const std::size_t now = g_live.fetch_add(n) + n;
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

// Each block carries its size so that the live count can be kept.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* counted_alloc(std::size_t n) {
  void* block = std::malloc(n + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = n;
  note_alloc(n);
  return static_cast<unsigned char*>(block) + kHeader;
}

void counted_free(void* p) {
  if (p == nullptr) return;
  void* block = static_cast<unsigned char*>(p) - kHeader;
  g_live.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}

}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace velmorin {
namespace {

constexpr std::uint32_t kCells = 300;
constexpr std::uint32_t kCellPx = 20;
constexpr std::size_t kSide = kCells * kCellPx + 1;

std::vector<std::uint8_t> dejavu_sans() {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "DejaVuSans.ttf is missing (package fonts-dejavu-core)\n");
    std::abort();
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 60 threads with letter, digit and shape symbols, every cell stitched, one
// in ten marked, and 20,000 back stitches of one to three cells.
Chart benchmark_chart() {
  static const char* const kSymbols[] = {
      "A", "B", "C", "D", "E", "F", "G", "H", "K", "M", "N", "P", "R", "S", "T", "U", "V", "W", "X", "Z",
      "a", "b", "d", "e", "g", "h", "k", "m", "n", "q", "r", "s", "u", "w", "x", "z", "2", "3", "4", "5",
      "6", "7", "8", "9", "#", "%", "&", "@", "+", "=", "\xE2\x96\xA0", "\xE2\x97\x8F", "\xE2\x96\xB2",
      "\xE2\x96\xBC", "\xE2\x97\x86", "\xE2\x98\x85", "\xE2\x99\xA5", "\xE2\x99\xA3", "\xE2\x99\xA0", "\xC2\xA7"};
  std::mt19937 random(5);  // 32-bit draws
  Chart chart;
  chart.properties.chartwidth = kCells;
  chart.properties.chartheight = kCells;
  PaletteItem fabric;
  fabric.index = 0;
  fabric.color = "F4F0E8";
  chart.palette.palette_item.push_back(fabric);
  std::uint32_t index = 1;
  for (const char* symbol : kSymbols) {
    PaletteItem item;
    item.index = index++;
    char color[8];
    std::snprintf(color, sizeof color, "%06X", static_cast<unsigned>(random() & 0xFFFFFF));
    item.color = color;
    item.symbol = symbol;
    chart.palette.palette_item.push_back(item);
  }
  const std::uint32_t threads = index - 1;
  for (std::uint32_t y = 0; y < kCells; ++y) {
    for (std::uint32_t x = 0; x < kCells; ++x) {
      const auto palindex = static_cast<std::uint32_t>(1 + (x / 7 + y / 5 + random() % 3) % threads);
      chart.fullstitches.stitch.push_back({x, y, palindex, random() % 10 == 0});
    }
  }
  Backstitches lines;
  for (int i = 0; i < 20000; ++i) {
    Backstitch line;
    line.x1 = static_cast<float>(random() % kCells);
    line.y1 = static_cast<float>(random() % kCells);
    line.x2 = line.x1 + static_cast<float>(static_cast<int>(random() % 7) - 3);
    line.y2 = line.y1 + static_cast<float>(static_cast<int>(random() % 7) - 3);
    line.palindex = static_cast<std::uint32_t>(1 + random() % threads);
    lines.backstitch.push_back(line);
  }
  chart.backstitches = std::move(lines);
  return chart;
}

const Chart& chart() {
  static const Chart kChart = benchmark_chart();
  return kChart;
}

RenderOptions options() {
  RenderOptions out;
  out.cell_px = kCellPx;
  out.major_every = 10;
  out.backstitch_px = 2;
  out.show_symbols = true;
  out.show_progress = true;
  out.fill_cells = true;
  static const std::vector<std::uint8_t> kFont = dejavu_sans();
  out.font = kFont;
  return out;
}

void report_peak(benchmark::State& state, std::size_t base) {
  state.counters["peak_MB"] = static_cast<double>(g_peak.load() - base) / (1 << 20);
}

// The floor: one colour written over a raster already in memory.
void BM_PlainFill(benchmark::State& state) {
  std::vector<std::uint8_t> raster(kSide * kSide * 3);
  const std::uint8_t rgb[3] = {244, 240, 232};
  for (auto _ : state) {
    std::uint8_t* row = raster.data();
    for (std::size_t x = 0; x < kSide; ++x) std::copy(rgb, rgb + 3, row + 3 * x);
    for (std::size_t y = 1; y < kSide; ++y) std::copy(row, row + 3 * kSide, raster.data() + 3 * kSide * y);
    benchmark::DoNotOptimize(raster.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raster.size()));
}
BENCHMARK(BM_PlainFill)->Unit(benchmark::kMillisecond);

// The floor with a fresh raster each time, as a render has: the page faults
// of new memory are part of it.
void BM_AllocateAndFill(benchmark::State& state) {
  const std::uint8_t rgb[3] = {244, 240, 232};
  for (auto _ : state) {
    std::vector<std::uint8_t> raster(kSide * kSide * 3);
    std::uint8_t* row = raster.data();
    for (std::size_t x = 0; x < kSide; ++x) std::copy(rgb, rgb + 3, row + 3 * x);
    for (std::size_t y = 1; y < kSide; ++y) std::copy(row, row + 3 * kSide, raster.data() + 3 * kSide * y);
    benchmark::DoNotOptimize(raster.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AllocateAndFill)->Unit(benchmark::kMillisecond);

void BM_RenderChart(benchmark::State& state) {
  const Chart& c = chart();
  const RenderOptions o = options();
  const std::size_t base = g_live.load();
  g_peak.store(base);
  for (auto _ : state) {
    auto rendered = render_chart(c, o);
    if (!rendered.ok() || rendered->stats.symbols_from_font != kCells * kCells) {
      state.SkipWithError("render failed or symbols fell back");
      break;
    }
    benchmark::DoNotOptimize(rendered->image.pixels.data());
  }
  report_peak(state, base);
}
BENCHMARK(BM_RenderChart)->Unit(benchmark::kMillisecond);

// The drawing alone, into a raster that is already in memory: the render
// without the page faults of a fresh 108 MB allocation, which dominate on
// machines where first-touch faults are slow.
void BM_DrawIntoWarmRaster(benchmark::State& state) {
  const Chart& c = chart();
  const RenderOptions o = options();
  std::vector<std::uint8_t> raster(kSide * kSide * 3);
  const detail::Canvas canvas{raster.data(), static_cast<std::int32_t>(kSide), static_cast<std::int32_t>(kSide)};
  for (auto _ : state) {
    RenderStats stats;
    detail::draw_chart(c, o, canvas, stats);
    benchmark::DoNotOptimize(raster.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawIntoWarmRaster)->Unit(benchmark::kMillisecond);

// Eight renders started together on eight threads; the time is the wall
// time until all eight are done.
void BM_RenderChartEightThreads(benchmark::State& state) {
  const Chart& c = chart();
  const RenderOptions o = options();
  const std::size_t base = g_live.load();
  g_peak.store(base);
  for (auto _ : state) {
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t) {
      workers.emplace_back([&] {
        auto rendered = render_chart(c, o);
        if (!rendered.ok()) failures.fetch_add(1);
        benchmark::DoNotOptimize(rendered);
      });
    }
    for (std::thread& w : workers) w.join();
    if (failures.load() != 0) {
      state.SkipWithError("render failed");
      break;
    }
  }
  report_peak(state, base);
}
BENCHMARK(BM_RenderChartEightThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velmorin

BENCHMARK_MAIN();
