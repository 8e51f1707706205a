// The whole PDF import of a generated four-page pattern (a 200 x 250 stitch
// chart printed as 2 x 2 pages of 100 x 125 ruled cells with symbols in eight
// colours, a legend above each chart and the declared design size), through
// import_chart_auto into an OXS file (on disk, and in memory where writing it
// durably costs no device flush) and through the importer alone, beside
// the floor of the PDF object reader opening the file and decoding every
// stream of it. Wall time and the peak heap of each. Beside them, the
// durable write of the imported chart's bytes alone, on disk: the device
// flushes that the on-disk import pays and the in-memory one does not. And
// the import and the floor taken in turns within one benchmark, which gives
// their ratio on a machine whose speed drifts.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "bench/bench_heap.h"
#include "bench/pdf_floor.h"
#include "engine/api/import_chart.h"
#include "engine/pdf/driver/import_entries.h"
#include "engine/pdf/driver/pdf_import_pipeline.h"
#include "engine/pdf/objects/pdf_objects.h"
#include "engine/platform/atomic_write.h"
#include "engine/stores/data_dir.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace velmorin;

const std::string& pattern_pdf() {
  static const std::string pdf = test_support::four_page_pattern_pdf();
  return pdf;
}

// The benchmark's folder, removed with everything in it when the program
// ends; it is the engine's data folder too, so that the imports' lock files
// stay in it.
const std::filesystem::path& scratch() {
  static const test_support::ScratchDir dir;
  static const bool ready = [] {
    std::ofstream(dir.path() / "pattern.pdf", std::ios::binary) << pattern_pdf();
    return set_data_dir(dir.text()).ok();
  }();
  if (!ready) throw std::runtime_error("the benchmark's data folder cannot be set");
  return dir.path();
}

// Imports into `target_dir`: the benchmark's scratch folder on disk, or a
// folder in memory, where making the written chart durable costs no device
// flush and the import's own work shows alone.
void import_chart_auto_into(benchmark::State& state, const std::filesystem::path& target_dir) {
  pdf::install_pdf_importer();
  const std::string source = (scratch() / "pattern.pdf").string();
  std::size_t n = 0;
  std::uint32_t stitches = 0, width = 0, height = 0;
  bench::PeakScope peak;
  for (auto _ : state) {
    // A new target each time: nothing is answered from an earlier import.
    const std::string target = (target_dir / ("chart" + std::to_string(n++) + ".oxs")).string();
    auto result = import_chart_auto(source, target, "DMC");
    if (!result) throw std::runtime_error(result.error());
    stitches = result->summary.full_stitches;
    width = result->summary.width;
    height = result->summary.height;
    // Removing the chart is the benchmark's own tidying, not the import's.
    state.PauseTiming();
    std::filesystem::remove(target);
    state.ResumeTiming();
  }
  state.counters["peak_MiB"] = peak.megabytes();
  state.counters["stitches"] = stitches;
  state.counters["cols"] = width;
  state.counters["rows"] = height;
  state.counters["pdf_KiB"] = static_cast<double>(pattern_pdf().size()) / 1024.0;
}

void BM_ImportChartAuto(benchmark::State& state) { import_chart_auto_into(state, scratch()); }
BENCHMARK(BM_ImportChartAuto)->Unit(benchmark::kMillisecond);

// A folder of this process in memory (/dev/shm), or nothing (the benchmark
// then says why) where the system has none.
std::optional<std::filesystem::path> memory_folder(benchmark::State& state) {
  const std::filesystem::path shm = "/dev/shm";
  std::error_code error;
  if (!std::filesystem::is_directory(shm, error)) {
    state.SkipWithError("no memory-backed folder /dev/shm");
    return std::nullopt;
  }
  auto dir = shm / ("velmorin_bench_pdf_import." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

void BM_ImportChartAutoIntoMemory(benchmark::State& state) {
  const auto dir = memory_folder(state);
  if (!dir) return;
  import_chart_auto_into(state, *dir);
  std::error_code error;
  std::filesystem::remove_all(*dir, error);
}
BENCHMARK(BM_ImportChartAutoIntoMemory)->Unit(benchmark::kMillisecond);

// The chart file that the on-disk import writes, written again with the
// same durable replacement (temporary file, its flush, the rename and the
// folder's flush): what the disk adds to the import.
void BM_DurableChartWrite(benchmark::State& state) {
  pdf::install_pdf_importer();
  const std::filesystem::path chart = scratch() / "written.oxs";
  if (auto result = import_chart_auto((scratch() / "pattern.pdf").string(), chart.string(), "DMC"); !result) {
    throw std::runtime_error(result.error());
  }
  std::string bytes;
  {
    std::ifstream in(chart, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(chart);
  std::size_t n = 0;
  for (auto _ : state) {
    const std::filesystem::path target = scratch() / ("copy" + std::to_string(n++) + ".oxs");
    if (auto written = atomic_write(target, bytes, "chart"); !written) throw std::runtime_error("write failed");
    state.PauseTiming();
    std::filesystem::remove(target);
    state.ResumeTiming();
  }
  state.counters["oxs_KiB"] = static_cast<double>(bytes.size()) / 1024.0;
}
BENCHMARK(BM_DurableChartWrite)->Unit(benchmark::kMillisecond);

void BM_PdfImporterAlone(benchmark::State& state) {
  std::size_t stitches = 0;
  bench::PeakScope peak;
  for (auto _ : state) {
    auto parsed = pdf::import_pdf(pattern_pdf(), PdfImportOptions{}, *pdf::chart_readings());
    if (!parsed) throw std::runtime_error(parsed.error().to_string());
    stitches = parsed->chart.fullstitches.stitch.size();
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["peak_MiB"] = peak.megabytes();
  state.counters["stitches"] = static_cast<double>(stitches);
}
BENCHMARK(BM_PdfImporterAlone)->Unit(benchmark::kMillisecond);

// The floor: the object reader (qpdf) parses the file, resolves every object
// and decodes every stream. Returns the number of decoded bytes.
std::uint64_t parse_and_decode_all() { return bench::parse_and_decode_all(pattern_pdf()); }

void BM_QpdfParseAndDecode(benchmark::State& state) {
  std::uint64_t decoded = 0;
  bench::PeakScope peak;
  for (auto _ : state) {
    decoded = parse_and_decode_all();
    benchmark::DoNotOptimize(decoded);
  }
  state.counters["peak_MiB"] = peak.megabytes();
  state.counters["decoded_KiB"] = static_cast<double>(decoded) / 1024.0;
}
BENCHMARK(BM_QpdfParseAndDecode)->Unit(benchmark::kMillisecond);

// The floor and the import taken in turns within each iteration, each timed
// on its own. A machine whose speed drifts from one minute to the next slows
// both alike, so the ratio of their mean times ("floors") holds where the
// separate benchmarks, run minutes apart, disagree.
void import_beside_floor(benchmark::State& state, const std::filesystem::path& target_dir) {
  pdf::install_pdf_importer();
  const std::string source = (scratch() / "pattern.pdf").string();
  using Clock = std::chrono::steady_clock;
  Clock::duration floor_time{}, import_time{};
  std::size_t n = 0;
  for (auto _ : state) {
    const std::string target = (target_dir / ("beside" + std::to_string(n++) + ".oxs")).string();
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(parse_and_decode_all());
    const auto t1 = Clock::now();
    auto result = import_chart_auto(source, target, "DMC");
    const auto t2 = Clock::now();
    if (!result) throw std::runtime_error(result.error());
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
}

void BM_ImportBesideFloor(benchmark::State& state) { import_beside_floor(state, scratch()); }
BENCHMARK(BM_ImportBesideFloor)->Unit(benchmark::kMillisecond);

void BM_ImportIntoMemoryBesideFloor(benchmark::State& state) {
  const auto dir = memory_folder(state);
  if (!dir) return;
  import_beside_floor(state, *dir);
  std::error_code error;
  std::filesystem::remove_all(*dir, error);
}
BENCHMARK(BM_ImportIntoMemoryBesideFloor)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
