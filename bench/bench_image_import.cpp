// The whole automatic import of a chart picture through the chart API
// (import_chart_auto on a PNG file, the recogniser installed as the engine
// installs it): an A4 page scanned at 300 dpi, 2480 × 3508 px, holding a
// ruled colour chart of 100 × 140 cells of 22 px with bold tenth lines, a
// third of its cells worked in six threads.
// The goal is under 2 s on one core. Also the slant check alone on that
// page, level and turned.

#include <benchmark/benchmark.h>

#include "engine/api/import_chart.h"
#include "engine/image/straighten.h"
#include "engine/installed_importers.h"
#include "tests/support/image_test_support.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace velmorin;

image::test_support::ChartSpec a4_colour_chart() {
  image::test_support::ChartSpec spec = image::test_support::colour_chart_spec();
  spec.width = 2480;
  spec.height = 3508;
  spec.left = 140;
  spec.top = 210;
  spec.pitch_x = spec.pitch_y = 22;
  spec.cols = 100;
  spec.rows = 140;
  // A third of the cells worked, as on a typical chart page.
  const auto paper = spec.paper;
  spec.fills.insert(spec.fills.begin(), 6, paper);
  return spec;
}

std::string a4_colour_chart_png() { return image::test_support::encode_png(image::test_support::draw_chart(a4_colour_chart())); }

void BM_ImportChartAutoA4Png(benchmark::State& state) {
  install_importers();
  test_support::ScratchDir dir;
  const std::string src = dir.file("a4.png");
  if (!test_support::write_file(src, a4_colour_chart_png())) {
    state.SkipWithError("cannot write the picture");
    return;
  }
  std::uint32_t cols = 0, rows = 0;
  for (auto _ : state) {
    auto imported = import_chart_auto(src, dir.file("a4.oxs"), "DMC");
    if (!imported || !imported->oxs_path) {
      state.SkipWithError(imported ? "no chart found" : imported.error().c_str());
      break;
    }
    cols = imported->summary.width;
    rows = imported->summary.height;
  }
  state.counters["cols"] = cols;
  state.counters["rows"] = rows;
}
BENCHMARK(BM_ImportChartAutoA4Png)->Unit(benchmark::kMillisecond)->Iterations(3);

// The slant check every import makes first: the chart's border searched on
// the level A4 page (found level, so the page is read as it is), and on the
// page turned by 1.5 degrees (found, warped upright).
void BM_StraightenA4(benchmark::State& state) {
  image::test_support::ChartSpec spec = a4_colour_chart();
  spec.rotation_degrees = static_cast<float>(state.range(0)) / 10.0f;
  const DecodedImage page = image::test_support::draw_chart(spec);
  bool straightened = false;
  for (auto _ : state) {
    auto found = image::straighten_chart(page, image::Deadline::from(deadline_after(std::nullopt)));
    if (!found) {
      state.SkipWithError("time budget");
      break;
    }
    straightened = found->has_value();
  }
  state.counters["straightened"] = straightened ? 1 : 0;
}
BENCHMARK(BM_StraightenA4)->Arg(0)->Arg(15)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
