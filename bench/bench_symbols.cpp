// Symbol reading on a 300 × 300-cell symbol chart (14-px cells, six symbols
// drawn with DejaVu Sans, a few cells empty): the glyph clustering alone over
// the chart's 77,000-odd glyph cells (as drawn, and noisy through JPEG so
// that no two glyphs are quite alike), and the whole symbol reading (cell
// masks, mark classification and clustering). Peak heap is counted through
// operator new.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench/bench_heap.h"
#include "engine/image/decode/decode.h"
#include "engine/image/glyphs/recovered_marks.h"
#include "engine/image/glyphs/symbols.h"
#include "tests/support/image_test_support.h"

namespace {

using namespace velmorin;
using namespace velmorin::image;

const test_support::SymbolChartSpec& chart_spec() {
  static const test_support::SymbolChartSpec spec = [] {
    test_support::SymbolChartSpec s;
    s.cols = s.rows = 300;
    s.pitch = 14;
    s.symbols = {U'X', U'O', U'+', U'\u25B2', U'S', U'#'};
    s.cells = test_support::random_symbol_layout(s.cols * s.rows, 6, 3, true);
    return s;
  }();
  return spec;
}

const RgbImage& chart_picture() {
  static const RgbImage image = to_rgb8(test_support::draw_symbol_chart(chart_spec()));
  return image;
}

// The same chart with noise of up to ±60 a channel, then through JPEG at
// quality 75: the glyph edges flip, so that no two glyphs' descriptors are
// quite alike, as in a scan.
const RgbImage& jpeg_chart_picture() {
  static const RgbImage image = [] {
    DecodedImage drawn = test_support::draw_symbol_chart(chart_spec());
    std::uint32_t state = 5;
    for (std::uint8_t& v : drawn.pixels) {
      state = state * 1664525u + 1013904223u;
      const int noisy = int{v} + static_cast<int>((state >> 8) % 121) - 60;
      v = static_cast<std::uint8_t>(std::clamp(noisy, 0, 255));
    }
    const std::string bytes = test_support::encode_jpeg(drawn, 75);
    auto decoded = decode_image_with_options(bytes, default_image_import_options());
    return decoded ? to_rgb8(*decoded) : RgbImage{};
  }();
  return image;
}

CellLattice chart_lattice() { return test_support::symbol_chart_lattice(chart_spec()); }

// The glyph records of the chart's cells, read over their inset boxes.
std::vector<GlyphCellRecord> glyph_records_of(const RgbImage& image) {
  {
    const InkMask ink = image_ink_mask(image);
    const CellLattice lattice = chart_lattice();
    std::vector<GlyphCellRecord> out;
    for (std::uint32_t r = 0; r < lattice.rows; ++r) {
      for (std::uint32_t c = 0; c < lattice.cols; ++c) {
        const SignedBox box = lattice_inset_box(lattice, c, r);
        InkMask mask = crop_mask(ink, static_cast<std::uint32_t>(box.top), static_cast<std::uint32_t>(box.bottom),
                                 static_cast<std::uint32_t>(box.left), static_cast<std::uint32_t>(box.right));
        MarkClass mark = classify_mark(std::move(mask), lattice.pitch_x);
        if (mark.glyph) out.push_back({0, 0, 0, 0, c, r, *mark.glyph});
      }
    }
    return out;
  }
}

const std::vector<GlyphCellRecord>& glyph_records() {
  static const std::vector<GlyphCellRecord> records = glyph_records_of(chart_picture());
  return records;
}

const std::vector<GlyphCellRecord>& jpeg_glyph_records() {
  static const std::vector<GlyphCellRecord> records = glyph_records_of(jpeg_chart_picture());
  return records;
}

void clustering(benchmark::State& state, const std::vector<GlyphCellRecord>& records) {
  double peak = 0;
  std::size_t clusters = 0;
  for (auto _ : state) {
    bench::PeakScope scope;
    auto labels = cluster_glyph_descriptors(records, bounded_deadline(std::nullopt));
    if (!labels) state.SkipWithError("deadline");
    clusters = labels->empty() ? 0 : *std::max_element(labels->begin(), labels->end()) + 1;
    benchmark::DoNotOptimize(labels);
    peak = std::max(peak, scope.megabytes());
  }
  state.counters["glyphs"] = static_cast<double>(records.size());
  state.counters["clusters"] = static_cast<double>(clusters);
  state.counters["peak_heap_MB"] = peak;
}

void BM_GlyphClustering300x300(benchmark::State& state) { clustering(state, glyph_records()); }
void BM_GlyphClustering300x300Jpeg(benchmark::State& state) { clustering(state, jpeg_glyph_records()); }

// The worst case: every glyph's descriptor differs from every other's (a
// corner value nudged a little per glyph), so each unsampled glyph is
// compared with all 900 samples.
void BM_GlyphClustering300x300AllDistinct(benchmark::State& state) {
  static const std::vector<GlyphCellRecord> records = [] {
    std::vector<GlyphCellRecord> out = jpeg_glyph_records();
    for (std::size_t i = 0; i < out.size(); ++i) out[i].glyph.grid[0] += 1e-6f * static_cast<float>(i % 1000 + 1);
    return out;
  }();
  clustering(state, records);
}

void symbol_reading(benchmark::State& state, const RgbImage& image) {
  double peak = 0;
  std::size_t groups = 0;
  for (auto _ : state) {
    bench::PeakScope scope;
    auto read = read_symbols(image, chart_lattice(), std::nullopt, bounded_deadline(std::nullopt));
    if (!read) state.SkipWithError("deadline");
    groups = read->has_value() ? (*read)->size() : 0;
    benchmark::DoNotOptimize(read);
    peak = std::max(peak, scope.megabytes());
  }
  state.counters["groups"] = static_cast<double>(groups);
  state.counters["picture_MB"] = static_cast<double>(image.pixels.size()) / (1024.0 * 1024.0);
  state.counters["peak_heap_MB"] = peak;
}

void BM_SymbolReading300x300(benchmark::State& state) { symbol_reading(state, chart_picture()); }
void BM_SymbolReading300x300Jpeg(benchmark::State& state) { symbol_reading(state, jpeg_chart_picture()); }

}  // namespace

BENCHMARK(BM_GlyphClustering300x300)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GlyphClustering300x300Jpeg)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GlyphClustering300x300AllDistinct)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SymbolReading300x300)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SymbolReading300x300Jpeg)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
