// find_cell_at_point on grids of 100², 1000² and 8192² cells: points inside
// the grid (hits) and points beside it (misses), on a turned, perspective
// grid as a photographed chart gives. The full scan is measured beside it on
// the smaller grids for reference.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/core/quad_grid.h"

namespace {

using velmorin::GridPoint;
using velmorin::UserGrid;

UserGrid photo_grid(std::uint32_t cells) {
  // About 3000 x 2600 pixels, slightly turned and narrowing towards the top.
  return UserGrid{{GridPoint{212.5f, 180.25f}, GridPoint{3105.0f, 240.75f},
                   GridPoint{3230.5f, 2890.0f}, GridPoint{95.0f, 2801.5f}},
                  cells, cells};
}

std::vector<GridPoint> points(const UserGrid& grid, bool hits, std::size_t n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> inside(0.0f, 1.0f);
  std::vector<GridPoint> out;
  const float c = static_cast<float>(grid.cols), r = static_cast<float>(grid.rows);
  while (out.size() < n) {
    if (hits) {
      out.push_back(velmorin::grid_point_at(grid, inside(rng) * c, inside(rng) * r));
    } else {
      // Beside the grid, within a tenth of its size of it.
      const GridPoint p{inside(rng) * 3600.0f - 200.0f, inside(rng) * 3300.0f - 200.0f};
      if (!velmorin::detail::find_cell_at_point_by_scan(
              UserGrid{grid.corners, 1, 1}, p.x, p.y)) {
        out.push_back(p);
      }
    }
  }
  return out;
}

template <bool kScan>
void find_cell(benchmark::State& state) {
  const UserGrid grid = photo_grid(static_cast<std::uint32_t>(state.range(0)));
  const bool hits = state.range(1) != 0;
  const auto pts = points(grid, hits, 256);
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    const GridPoint& p = pts[i++ % pts.size()];
    const auto cell = kScan ? velmorin::detail::find_cell_at_point_by_scan(grid, p.x, p.y)
                            : velmorin::find_cell_at_point(grid, p.x, p.y);
    found += cell.has_value();
    benchmark::DoNotOptimize(cell);
  }
  state.counters["found"] =
      benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
  state.SetLabel(hits ? "hits" : "misses");
}

void FindCellAtPoint(benchmark::State& state) { find_cell<false>(state); }
void FindCellAtPointFullScan(benchmark::State& state) { find_cell<true>(state); }

}  // namespace

BENCHMARK(FindCellAtPoint)->ArgsProduct({{100, 1000, 8192}, {1, 0}})->Unit(benchmark::kMicrosecond);
BENCHMARK(FindCellAtPointFullScan)->ArgsProduct({{100, 1000}, {1, 0}})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
