// How PDF import grows with the document, against its floor: the object
// reader (qpdf) parsing the same file and decoding every stream. Each
// iteration times the floor and then the whole automatic import (into a
// folder in memory, so no device flush is in the figure) on their own
// clocks, so that a machine whose speed drifts slows both alike; the counter
// `floors` is their ratio.
//
// - BM_PagesBesideFloor/pages:N: a generated pattern of N pages (1, 4, 16,
//   64) of 100 x 125 ruled cells each (the four-page benchmark's pages), tiled into one chart;
// - BM_CorpusPdfBesideFloor/ID: the import corpus's vector PDF with the most
//   pages and the one with the most stitches (when the corpus has been
//   generated: the import_corpus_data target), and every PDF named in
//   $VELMORIN_BENCH_PDFS (paths separated by ':').
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_heap.h"
#include "bench/pdf_floor.h"
#include "engine/api/import_chart.h"
#include "engine/installed_importers.h"
#include "engine/stores/data_dir.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/scratch_dir.h"
#include "tools/corpus/check.h"

namespace {

using namespace velmorin;

// The benchmark's folder, in memory (/dev/shm) where the system has one,
// removed with everything in it when the program ends; it is the engine's
// data folder too, so that the imports' lock files stay in it.
const std::filesystem::path& scratch() {
  static const test_support::ScratchDir dir(test_support::memory_scratch_parent());
  static const bool ready = [] {
    install_importers();
    return set_data_dir(dir.text()).ok();
  }();
  if (!ready) throw std::runtime_error("the benchmark's data folder cannot be set");
  return dir.path();
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void import_beside_floor(benchmark::State& state, const std::filesystem::path& source) {
  const std::string pdf = read_bytes(source);
  using Clock = std::chrono::steady_clock;
  Clock::duration floor_time{}, import_time{};
  std::size_t n = 0;
  std::uint32_t stitches = 0, width = 0, height = 0;
  bench::PeakScope peak;
  for (auto _ : state) {
    const std::string target = (scratch() / ("chart" + std::to_string(n++) + ".oxs")).string();
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(bench::parse_and_decode_all(pdf));
    const auto t1 = Clock::now();
    auto result = import_chart_auto(source.string(), target, "DMC");
    const auto t2 = Clock::now();
    if (!result) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    stitches = result->summary.full_stitches;
    width = result->summary.width;
    height = result->summary.height;
    floor_time += t1 - t0;
    import_time += t2 - t1;
    state.PauseTiming();
    std::filesystem::remove(target);
    state.ResumeTiming();
  }
  const auto ms = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
  };
  state.counters["floor_ms"] = ms(floor_time);
  state.counters["import_ms"] = ms(import_time);
  state.counters["floors"] = ms(import_time) / ms(floor_time);
  state.counters["peak_MiB"] = peak.megabytes();
  state.counters["stitches"] = stitches;
  state.counters["cols"] = width;
  state.counters["rows"] = height;
  state.counters["pdf_KiB"] = static_cast<double>(pdf.size()) / 1024.0;
}

void BM_PagesBesideFloor(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  int across = 1;
  while (across * across < pages) ++across;
  const std::filesystem::path source = scratch() / ("pattern" + std::to_string(pages) + ".pdf");
  if (!std::filesystem::exists(source)) {
    std::ofstream(source, std::ios::binary) << test_support::tiled_pattern_pdf(across, pages / across, 100, 125);
  }
  import_beside_floor(state, source);
  state.counters["pages"] = pages;
}
BENCHMARK(BM_PagesBesideFloor)->ArgName("pages")->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// The corpus's vector PDFs with the most pages and with the most bytes.
std::map<std::string, std::filesystem::path> corpus_pdfs() {
  std::map<std::string, std::filesystem::path> out;
  const std::string dir = VELMORIN_CORPUS_DIR;
  auto manifest = corpus::read_manifest(dir);
  if (manifest) {
    const corpus::CorpusItem* most_pages = nullptr;
    const corpus::CorpusItem* largest = nullptr;
    std::uintmax_t largest_size = 0;
    for (const corpus::CorpusItem& item : *manifest) {
      if (item.kind != "vector-pdf") continue;
      if (item.pages && (most_pages == nullptr || *item.pages > most_pages->pages.value_or(0))) most_pages = &item;
      std::error_code error;
      const auto size = std::filesystem::file_size(std::filesystem::path(dir) / item.file, error);
      if (!error && size > largest_size) {
        largest_size = size;
        largest = &item;
      }
    }
    for (const corpus::CorpusItem* item : {most_pages, largest}) {
      if (item != nullptr) out[item->id] = std::filesystem::path(dir) / item->file;
    }
  }
  if (const char* named = std::getenv("VELMORIN_BENCH_PDFS")) {
    std::string list = named;
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t end = std::min(list.find(':', start), list.size());
      if (end > start) {
        const std::filesystem::path path = list.substr(start, end - start);
        out[path.stem().string()] = path;
      }
      start = end + 1;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  for (const auto& [name, path] : corpus_pdfs()) {
    benchmark::RegisterBenchmark(("BM_CorpusPdfBesideFloor/" + name).c_str(),
                                 [path = path](benchmark::State& state) { import_beside_floor(state, path); })
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
