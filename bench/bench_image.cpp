// Chart-picture decoding and the autocorrelation pitch search on an A4 page
// scanned at 300 dpi, and grid detection at the size caps (2480 × 3508 px): a ruled chart of 24-px cells with
// bold tenth lines and symbols, as PNG and as baseline JPEG. Peak heap is
// counted through operator new (the decoded raster and every stage's
// buffers); the codecs' own small row buffers come from malloc and are not
// counted.

#include <benchmark/benchmark.h>

#include "bench/bench_heap.h"
#include "engine/image/decode/decode.h"
#include "engine/image/grid/autocorr.h"
#include "engine/image/grid/grid_detection.h"
#include "tests/support/image_test_support.h"

namespace {

using namespace velmorin;
using namespace velmorin::image;

const DecodedImage& a4_chart() {
  static const DecodedImage image = [] {
    test_support::ChartSpec spec;
    spec.width = 2480;
    spec.height = 3508;
    spec.left = 160;
    spec.top = 230;
    spec.pitch_x = spec.pitch_y = 24;
    spec.cols = 90;
    spec.rows = 126;
    spec.bold_every = 10;
    spec.symbols = true;
    return test_support::draw_chart(spec);
  }();
  return image;
}

const std::string& a4_png() {
  static const std::string bytes = test_support::encode_png(a4_chart());
  return bytes;
}

const std::string& a4_jpeg() {
  static const std::string bytes = test_support::encode_jpeg(a4_chart(), 85);
  return bytes;
}

void decode(benchmark::State& state, const std::string& bytes) {
  double peak = 0;
  for (auto _ : state) {
    bench::PeakScope scope;
    auto image = decode_image_with_options(bytes, default_image_import_options());
    if (!image) state.SkipWithError(image.error().to_string().c_str());
    benchmark::DoNotOptimize(image);
    peak = std::max(peak, scope.megabytes());
  }
  state.counters["peak_heap_MB"] = peak;
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
}

void BM_DecodePngA4(benchmark::State& state) { decode(state, a4_png()); }
void BM_DecodeJpegA4(benchmark::State& state) { decode(state, a4_jpeg()); }

void pitch_search(benchmark::State& state, AutocorrMode mode) {
  auto decoded = decode_image_with_options(a4_jpeg(), default_image_import_options());
  if (!decoded) {
    state.SkipWithError("decode failed");
    return;
  }
  double peak = 0;
  for (auto _ : state) {
    bench::PeakScope scope;
    auto found = estimate_pitch_autocorr(*decoded, mode, bounded_deadline(std::nullopt));
    if (!found || !*found) state.SkipWithError("no lattice");
    benchmark::DoNotOptimize(found);
    peak = std::max(peak, scope.megabytes());
  }
  state.counters["peak_heap_MB"] = peak;
}

void BM_PitchSearchInkA4(benchmark::State& state) { pitch_search(state, AutocorrMode::Ink); }
void BM_PitchSearchGradientA4(benchmark::State& state) { pitch_search(state, AutocorrMode::Gradient); }

// Decoding and the pitch search as one call sequence from the file's bytes.
void BM_DecodeAndPitchJpegA4(benchmark::State& state) {
  double peak = 0;
  for (auto _ : state) {
    bench::PeakScope scope;
    auto image = decode_image_with_options(a4_jpeg(), default_image_import_options());
    if (!image) {
      state.SkipWithError("decode failed");
      break;
    }
    auto found = estimate_pitch_autocorr(*image, AutocorrMode::Ink, bounded_deadline(std::nullopt));
    benchmark::DoNotOptimize(found);
    peak = std::max(peak, scope.megabytes());
  }
  state.counters["peak_heap_MB"] = peak;
}

}  // namespace

BENCHMARK(BM_DecodePngA4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpegA4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PitchSearchInkA4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PitchSearchGradientA4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndPitchJpegA4)->Unit(benchmark::kMillisecond);

namespace {

// A chart picture at the size caps: 8000 × 9000 px (72 Mpx), 20-px cells
// with bold tenth lines and symbols. Covering the picture, the window pass
// is skipped (as on a scanned page); over half of it, all 17 windows run.
DecodedImage capped_chart(std::uint32_t cols, std::uint32_t rows) {
  test_support::ChartSpec spec;
  spec.width = 8000;
  spec.height = 9000;
  spec.left = 100;
  spec.top = 100;
  spec.pitch_x = spec.pitch_y = 20;
  spec.cols = cols;
  spec.rows = rows;
  spec.bold_every = 10;
  spec.symbols = true;
  return test_support::draw_chart(spec);
}

const DecodedImage& covering_chart() {
  static const DecodedImage image = capped_chart(390, 440);
  return image;
}

const DecodedImage& half_page_chart() {
  static const DecodedImage image = capped_chart(390, 220);
  return image;
}

void detect_at_the_caps(benchmark::State& state, const DecodedImage& image) {
  double peak = 0;
  for (auto _ : state) {
    bench::PeakScope scope;
    auto found = detect_grid(image, bounded_deadline(std::nullopt));
    if (!found || !*found) state.SkipWithError("no candidate");
    benchmark::DoNotOptimize(found);
    peak = std::max(peak, scope.megabytes());
  }
  state.counters["peak_heap_MB"] = peak;
  state.counters["image_MB"] = static_cast<double>(image.pixels.size()) / (1024.0 * 1024.0);
}

void BM_DetectGridAtTheCaps(benchmark::State& state) { detect_at_the_caps(state, covering_chart()); }
void BM_DetectGridAtTheCapsWithWindows(benchmark::State& state) { detect_at_the_caps(state, half_page_chart()); }

}  // namespace

BENCHMARK(BM_DetectGridAtTheCaps)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DetectGridAtTheCapsWithWindows)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
