// Colour matching: nearest thread on a cold and a warm Lab cache, on one and
// on eight threads at once, against a plain scan of precomputed Lab values,
// and the CIEDE2000 difference per call.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/core/colour.h"
#include "engine/core/palettes.h"

namespace velmorin {
namespace {

const ThreadPalette& dmc() { return thread_palettes()[0]; }

std::vector<Rgb> sample_colours() {
  std::mt19937 random(7);
  std::vector<Rgb> colours(1024);
  for (Rgb& c : colours) {
    const std::uint32_t word = random();
    c = Rgb::from_packed(word & 0xFFFFFF);
  }
  return colours;
}

const std::vector<Rgb>& colours() {
  static const std::vector<Rgb> kColours = sample_colours();
  return kColours;
}

// First lookup on a palette whose Lab list is not cached yet: each iteration
// uses a new copy of the DMC entries, which the cache takes for a new palette.
void BM_NearestCold(benchmark::State& state) {
  static std::vector<std::unique_ptr<std::vector<ThreadEntry>>> copies;
  std::size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    copies.push_back(std::make_unique<std::vector<ThreadEntry>>(dmc().entries.begin(),
                                                                dmc().entries.end()));
    const ThreadPalette palette{"DMC copy", std::span<const ThreadEntry>(*copies.back()), ThreadKind::Stranded};
    state.ResumeTiming();
    benchmark::DoNotOptimize(nearest_palette_entry(palette, colours()[i++ % colours().size()]));
  }
}
BENCHMARK(BM_NearestCold)->Iterations(200)->Unit(benchmark::kMicrosecond);

// Repeated lookups on DMC with its Lab list cached.
void BM_NearestWarm(benchmark::State& state) {
  (void)nearest_palette_entry(dmc(), Rgb{});
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * 97;
  for (auto _ : state) {
    benchmark::DoNotOptimize(nearest_palette_entry(dmc(), colours()[i++ % colours().size()]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NearestWarm)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kNanosecond);

// The bound a warm lookup is held to: a plain scan of 512 precomputed Lab
// values for the nearest one, after converting the query colour.
void BM_PlainLabScan512(benchmark::State& state) {
  std::vector<Lab> labs;
  for (const ThreadEntry& entry : dmc().entries) labs.push_back(srgb_to_lab(parse_hex_rgb(entry)));
  std::size_t i = 0;
  for (auto _ : state) {
    const Lab q = srgb_to_lab(colours()[i++ % colours().size()]);
    std::size_t best = 0;
    float best_distance = INFINITY;
    for (std::size_t k = 0; k < labs.size(); ++k) {
      const float dl = labs[k].l - q.l, da = labs[k].a - q.a, db = labs[k].b - q.b;
      const float d = std::sqrt(dl * dl + da * da + db * db);
      if (d < best_distance) {
        best_distance = d;
        best = k;
      }
    }
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_PlainLabScan512)->Unit(benchmark::kNanosecond);

// Taking a shared reference to a cached list.
void BM_PaletteLabListWarm(benchmark::State& state) {
  (void)palette_lab_list(dmc());
  for (auto _ : state) benchmark::DoNotOptimize(palette_lab_list(dmc()));
}
BENCHMARK(BM_PaletteLabListWarm)->Threads(1)->Threads(8)->UseRealTime();

void BM_DeltaE2000(benchmark::State& state) {
  std::vector<Lab> labs;
  for (const Rgb& c : colours()) labs.push_back(srgb_to_lab(c));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(delta_e_2000(labs[i % labs.size()], labs[(i + 1) % labs.size()]));
    ++i;
  }
}
BENCHMARK(BM_DeltaE2000);

void BM_SrgbToLab(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(srgb_to_lab(colours()[i++ % colours().size()]));
}
BENCHMARK(BM_SrgbToLab);

}  // namespace
}  // namespace velmorin

BENCHMARK_MAIN();
