// Chart API: the mark_stitch round trip (lock, read, parse, flip, atomic write
// with its flush, cache invalidations) on a 500 x 500 chart beside parsing and
// writing the same chart alone; a parse-cache hit beside a cold parse of a
// 250,000-stitch chart.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/api/file_access.h"
#include "engine/api/loader.h"
#include "engine/api/marking.h"
#include "engine/api/parse_cache.h"
#include "engine/core/chart.h"
#include "engine/core/oxs.h"
#include "engine/platform/atomic_write.h"
#include "tests/support/scratch_dir.h"

namespace velmorin {
namespace {

constexpr std::uint32_t kSide = 500;

Chart generated_chart() {
  Chart c;
  c.properties.software = "velmorin-core";
  c.properties.chartwidth = kSide;
  c.properties.chartheight = kSide;
  c.properties.charttitle = "Generated 500 x 500";
  for (std::uint32_t i = 0; i < 24; ++i) {
    PaletteItem item;
    item.index = i;
    item.number = "DMC " + std::to_string(300 + i);
    item.name = "Thread " + std::to_string(i);
    char hex[7];
    std::snprintf(hex, sizeof(hex), "%02X%02X%02X", (i * 37) & 255, (i * 91) & 255, (i * 53) & 255);
    item.color = hex;
    item.symbol = std::string(1, static_cast<char>('A' + i));
    c.palette.palette_item.push_back(item);
  }
  c.properties.palettecount = 24;
  c.fullstitches.stitch.reserve(kSide * kSide);
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      c.fullstitches.stitch.push_back(FullStitch{x, y, 1 + (x * 7 + y * 3) % 23, (x + y) % 5 == 0});
    }
  }
  return c;
}

// A scratch folder with the generated chart written once.
struct ChartFile {
  velmorin::test_support::ScratchDir dir;
  std::string path = dir.file("generated.oxs");
  std::string text;

  ChartFile() {
    text = *write_oxs_string(generated_chart());
    std::ofstream(path, std::ios::binary) << text;
  }
};

ChartFile& chart_file() {
  static ChartFile file;
  return file;
}

struct Percentiles {
  double median = 0;
  double p95 = 0;
};

Percentiles percentiles(std::vector<double> ms) {
  Percentiles out;
  if (ms.empty()) return out;
  std::sort(ms.begin(), ms.end());
  out.median = ms[ms.size() / 2];
  out.p95 = ms[std::min(ms.size() - 1, static_cast<std::size_t>(ms.size() * 0.95))];
  return out;
}

template <class Body>
double time_ms(Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs `body` once per iteration, timing each, and reports median and 95th
// percentile in milliseconds beside the mean.
template <class Body>
void timed_samples(benchmark::State& state, Body&& body) {
  std::vector<double> ms;
  for (auto _ : state) {
    const double t = time_ms(body);
    state.SetIterationTime(t / 1000.0);
    ms.push_back(t);
  }
  const Percentiles p = percentiles(std::move(ms));
  state.counters["median_ms"] = p.median;
  state.counters["p95_ms"] = p.p95;
}

// The floor under the frame: read, parse, flip, serialise and write the file
// atomically (with its flush), without lock or cache.
void parse_flip_write(benchmark::State& state, const std::string& path, std::size_t stitch) {
  auto text = read_whole_file(path, std::nullopt);
  auto chart = parse_oxs(*text);
  chart->fullstitches.stitch[stitch].marked = !chart->fullstitches.stitch[stitch].marked;
  auto out = write_oxs_string(*chart);
  auto written = atomic_write(path, *out, "chart");
  if (!written.ok()) state.SkipWithError(written.error().message.c_str());
}

// mark_stitch through the whole frame, and the floor on a copy of the same
// file, run alternately so that both see the same machine load. The time is
// the round trip's; the counters give both sides' median and 95th percentile.
void BM_MarkStitchRoundTrip(benchmark::State& state) {
  ChartFile& file = chart_file();
  const std::string floor_path = file.dir.file("floor.oxs");
  std::ofstream(floor_path, std::ios::binary) << file.text;
  std::vector<double> mark_ms;
  std::vector<double> floor_ms;
  std::uint32_t cell = 0;
  for (auto _ : state) {
    const std::uint32_t x = cell % kSide;
    const std::uint32_t y = (cell / kSide) % kSide;
    // Which side runs first alternates, so neither always follows the
    // other's flush.
    const bool floor_first = (cell / 7919) % 2 == 1;
    if (floor_first) floor_ms.push_back(time_ms([&] { parse_flip_write(state, floor_path, y * kSide + x); }));
    const double t = time_ms([&] {
      auto r = mark_stitch(file.path, x, y);
      if (!r.ok()) state.SkipWithError(r.error().c_str());
    });
    state.SetIterationTime(t / 1000.0);
    mark_ms.push_back(t);
    if (!floor_first) floor_ms.push_back(time_ms([&] { parse_flip_write(state, floor_path, y * kSide + x); }));
    cell += 7919;
  }
  const Percentiles mark = percentiles(mark_ms);
  const Percentiles floor = percentiles(floor_ms);
  state.counters["median_ms"] = mark.median;
  state.counters["p95_ms"] = mark.p95;
  state.counters["floor_median_ms"] = floor.median;
  state.counters["floor_p95_ms"] = floor.p95;
  state.SetLabel(std::to_string(file.text.size()) + " bytes");
}
BENCHMARK(BM_MarkStitchRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

// Parse and serialise in memory only: what the codec costs without the disk.
void BM_ParseAndSerialiseInMemory(benchmark::State& state) {
  ChartFile& file = chart_file();
  timed_samples(state, [&] {
    auto chart = parse_oxs(file.text);
    auto out = write_oxs_string(*chart);
    benchmark::DoNotOptimize(out);
  });
}
BENCHMARK(BM_ParseAndSerialiseInMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_LoadChartCacheHit(benchmark::State& state) {
  ChartFile& file = chart_file();
  auto first = load_chart({.path = file.path, .brand = "DMC"});
  if (!first.ok()) state.SkipWithError(first.error().c_str());
  for (auto _ : state) {
    auto chart = load_chart({.path = file.path, .brand = "DMC"});
    benchmark::DoNotOptimize(chart);
  }
  state.SetLabel(std::to_string(first->fullstitches.stitch.size()) + " stitches");
}
BENCHMARK(BM_LoadChartCacheHit)->Unit(benchmark::kMillisecond);

void BM_LoadChartColdParse(benchmark::State& state) {
  ChartFile& file = chart_file();
  for (auto _ : state) {
    state.PauseTiming();
    cache_invalidate(file.path);
    state.ResumeTiming();
    auto chart = load_chart({.path = file.path, .brand = "DMC"});
    benchmark::DoNotOptimize(chart);
  }
}
BENCHMARK(BM_LoadChartColdParse)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmorin

BENCHMARK_MAIN();
