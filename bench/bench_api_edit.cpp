// Chart API edits and queries: a flood fill over a region of 1,000,000 cells
// on a chart in memory and through the edit frame on a real file, and cell
// inspection with a warm Lab cache on a file and on a chart in memory.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/api/cell_editing.h"
#include "engine/api/cell_inspection.h"
#include "engine/core/oxs.h"
#include "tests/support/scratch_dir.h"

namespace velmorin {
namespace {

PaletteItem thread(std::uint32_t index, const char* number, const char* color, const char* symbol) {
  PaletteItem item;
  item.index = index;
  item.number = number;
  item.name = number;
  item.color = color;
  item.symbol = symbol;
  return item;
}

// A side x side chart whose every cell holds a stitch: all of index 1, or
// indices 1 and 2 in a checkerboard.
Chart filled_chart(std::uint32_t side, bool checkered = false) {
  Chart chart;
  chart.properties.chartwidth = side;
  chart.properties.chartheight = side;
  chart.palette.palette_item = {thread(0, "cloth", "FFFFFF", ""), thread(1, "DMC 310", "000000", "X"),
                                thread(2, "DMC Blanc", "FCFCFF", "O")};
  chart.fullstitches.stitch.reserve(std::size_t{side} * side);
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      const std::uint32_t palindex = checkered && (x + y) % 2 == 1 ? 2 : 1;
      chart.fullstitches.stitch.push_back(FullStitch{x, y, palindex, false});
    }
  }
  return chart;
}

using ScratchFolder = velmorin::test_support::ScratchDir;

const ScratchFolder& scratch() {
  static const ScratchFolder folder;
  return folder;
}

std::string write_chart_file(const char* name, const Chart& chart) {
  const std::string path = scratch().file(name);
  auto text = write_oxs_string(chart);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (text.ok()) out << *text;
  return path;
}

void BM_FloodFillChart1M(benchmark::State& state) {
  const Chart source = filled_chart(1000);
  for (auto _ : state) {
    state.PauseTiming();
    Chart chart = source;
    state.ResumeTiming();
    auto filled = flood_fill_in_chart(chart, 500, 500, 2);
    if (!filled.ok() || *filled != 1'000'000u) state.SkipWithError("fill did not cover the chart");
    benchmark::DoNotOptimize(chart);
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_FloodFillChart1M)->Unit(benchmark::kMillisecond);

// The whole API call: lock, read, parse, fill, write atomically. Each call
// fills back the other way, so every iteration changes all cells.
void BM_FloodFillFile1M(benchmark::State& state) {
  const std::string path = write_chart_file("fill.oxs", filled_chart(1000));
  std::uint32_t next = 2;
  for (auto _ : state) {
    auto filled = flood_fill(path, 0, 0, next);
    if (!filled.ok() || *filled != 1'000'000u) state.SkipWithError("fill did not cover the chart");
    next = next == 2 ? 1 : 2;
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_FloodFillFile1M)->Unit(benchmark::kMillisecond)->Iterations(5);

// inspect_cell reads and parses the file on every call; the brand's Lab
// colours come from the warm process-wide cache. Arg: chart side in cells.
void BM_InspectCellWarmFile(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  const std::string path = write_chart_file("inspect.oxs", filled_chart(side, true));
  if (!inspect_cell(path, 1, 0, "DMC").ok()) state.SkipWithError("inspect failed");
  for (auto _ : state) {
    auto inspected = inspect_cell(path, side / 2, side / 2, "DMC");
    benchmark::DoNotOptimize(inspected);
  }
}
BENCHMARK(BM_InspectCellWarmFile)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// The inspection alone: stitch search, colour parse, 512 distances, top three.
void BM_InspectCellWarmChart(benchmark::State& state) {
  const Chart chart = filled_chart(100, true);
  if (!inspect_chart_cell(chart, 1, 0, "DMC").ok()) state.SkipWithError("inspect failed");
  for (auto _ : state) {
    auto inspected = inspect_chart_cell(chart, 1, 0, "DMC");
    benchmark::DoNotOptimize(inspected);
  }
}
BENCHMARK(BM_InspectCellWarmChart)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmorin

BENCHMARK_MAIN();
