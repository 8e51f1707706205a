// The user-grid chart assembly on an 8192 x 8192 grid over one page of
// 200,000 symbol glyphs, each on a filled square of its thread colour: cell
// lookup, fill colours, clustering, binding and stitches, with peak heap.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>

#include "bench/bench_heap.h"
#include "engine/pdf/assembly/user_grid.h"

namespace {

using namespace velmorin;

constexpr std::uint32_t kCells = 8192;
constexpr std::size_t kGlyphs = 200'000;

PageScan dense_page() {
  PageScan page;
  page.page_number = 1;
  std::uint64_t state = 0x2545F4914F6CDD1DULL;  // a fixed sequence: the same page every run
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (std::size_t i = 0; i < kGlyphs; ++i) {
    const auto col = static_cast<float>(next() % kCells), row = static_cast<float>(next() % kCells);
    const int thread = static_cast<int>(next() % 24);
    page.glyphs.emplace_back(pdf::FontName("F1"), U'A' + static_cast<char32_t>(thread % 12), col + 0.5f,
                             static_cast<float>(kCells) - row - 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, false);
    pdf::FilledRect square;
    square.x = col;
    square.y = static_cast<float>(kCells) - row - 1;
    square.width = square.height = 1;
    square.r = static_cast<float>(thread) / 24.0f;
    square.g = 0.5f;
    square.b = 1.0f - square.r;
    page.rects.push_back(square);
  }
  return page;
}

void BM_UserGrid8192(benchmark::State& state) {
  const PageScan page = dense_page();
  const float side = static_cast<float>(kCells);
  const UserGrid grid{{GridPoint{0, side}, GridPoint{side, side}, GridPoint{side, 0}, GridPoint{0, 0}}, kCells, kCells};
  std::size_t stitches = 0;
  const bench::PeakScope peak;
  for (auto _ : state) {
    auto result = pdf::assemble_user_grid(page, grid, PdfImportOptions{}, {}, ImportDeadline{});
    if (!result) throw std::runtime_error("no chart");
    stitches = result->chart.fullstitches.stitch.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["stitches"] = static_cast<double>(stitches);
  state.counters["peak_MiB"] = peak.megabytes();
}
BENCHMARK(BM_UserGrid8192)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
