// Two-dimensional tile reading of a 2000 x 2000 chart printed as 2 x 2
// picture tiles (4,000,000 chart cells, 4,008,004 cells read with the
// repeated ones): placing the tiles by their ruler numbers, decoding each
// tile and reading its cells, the seam checks, with the peak heap.
#include <benchmark/benchmark.h>

#include <array>
#include <optional>
#include <stdexcept>

#include "bench/bench_heap.h"
#include "engine/pdf/raster/raster_fallback.h"
#include "tests/support/raster_pdf.h"

namespace {

using namespace velmorin;

void BM_ReadRaster2d2000(benchmark::State& state) {
  const test_support::ChartColour colour = [](std::uint32_t c,
                                              std::uint32_t r) -> std::optional<std::array<std::uint8_t, 3>> {
    static const std::array<std::uint8_t, 3> threads[] = {{200, 30, 40}, {20, 90, 180}, {30, 150, 60}};
    const std::uint32_t h = (c * 7 + r * 13 + (c / 5) * (r / 3)) % 5;
    if (h < 2) return std::nullopt;
    return threads[h % 3];
  };
  test_support::TiledChartLayout layout;
  layout.cell_px = 4;
  layout.ruler_every = 10;
  const std::vector<test_support::TileSpan> tiles = {
      {0, 1001, 0, 1001}, {999, 2000, 0, 1001}, {0, 1001, 999, 2000}, {999, 2000, 999, 2000}};
  const std::string pdf = test_support::tiled_chart_pdf(colour, tiles, layout);
  auto document = PdfDocument::open(pdf, {});
  if (!document) throw std::runtime_error("fixture does not open");
  std::size_t cells = 0;
  double peak = 0;
  for (auto _ : state) {
    bench::PeakScope heap;
    auto read = pdf::read_raster_2d(*document, PdfBudgets{}, {{2000, 2000}});
    if (!read) throw std::runtime_error("tiles did not join");
    cells = read->cell_colours.size();
    peak = heap.megabytes();
    benchmark::DoNotOptimize(read);
  }
  state.counters["stitched_cells"] = static_cast<double>(cells);
  state.counters["peak_heap_MiB"] = peak;
  state.counters["pdf_MiB"] = static_cast<double>(pdf.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ReadRaster2d2000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
BENCHMARK_MAIN();
