// The whole automatic import of a chart picture through the chart API
// (import_chart_auto on a PNG file, the recogniser installed as the engine
// installs it): an A4 page scanned at 300 dpi, 2480 × 3508 px, holding a
// ruled colour chart of 100 × 140 cells of 22 px with bold tenth lines, a
// third of its cells worked in six threads.
// Each import is set beside the decode of the same file alone, in the same
// run ("x_decode": the best import over the best decode), and its peak
// memory beside the decoded raster ("peak_MB", "x_raster"), measured in a
// child process: its resident high-water mark less its size when the import
// began. The same for the import corpus's 300 dpi page when the corpus is
// generated. Also the slant check alone on the A4 page, level and turned.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "engine/api/import_chart.h"
#include "engine/image/decode/decode.h"
#include "engine/image/grid/straighten.h"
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

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), 0 when unknown.
double status_kb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) != 0) continue;
    std::istringstream values(line.substr(field.size() + 1));
    double kb = 0;
    values >> kb;
    return kb;
  }
  return 0;
}

// With these arguments the program imports one picture and prints the
// resident memory the import added at its peak, in MB: a fresh process, so
// that no memory the benchmark freed before is reused unseen.
constexpr const char* kPeakArgument = "--import-peak";

int print_import_peak(const char* src, const char* out) {
  install_importers();
  // Writing 5 sets the high-water mark to the present size.
  std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
  if (clear == nullptr) return 1;
  const bool reset = std::fputs("5", clear) >= 0;
  if (std::fclose(clear) != 0 || !reset) return 1;
  const double base = status_kb("VmRSS");
  auto imported = import_chart_auto(src, out, "DMC");
  if (!imported || !imported->oxs_path) return 1;
  std::printf("%f\n", (status_kb("VmHWM") - base) / 1024.0);
  return 0;
}

// The peak an import of `src` adds, measured by running this program again
// with kPeakArgument; negative when it cannot be measured.
double import_peak_megabytes(const std::string& src, const std::string& out) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    return -1;
  }
  if (child == 0) {
    close(pipe_ends[0]);
    if (dup2(pipe_ends[1], STDOUT_FILENO) < 0) _exit(1);
    close(pipe_ends[1]);
    execl("/proc/self/exe", "bench_image_import", kPeakArgument, src.c_str(), out.c_str(), static_cast<char*>(nullptr));
    _exit(1);
  }
  close(pipe_ends[1]);
  std::string text;
  char buffer[64];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(pipe_ends[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::strtod(text.c_str(), nullptr);
}

// Imports `src` (a picture file) in every iteration; the counters set the
// best import beside the best of three decodes of the same bytes, and the
// import's peak memory beside the decoded raster.
void run_picture_import(benchmark::State& state, const std::string& src, const std::string& out) {
  std::ifstream file(src, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  double decode_ms = std::numeric_limits<double>::infinity();
  double raster_mb = 0;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto decoded = image::decode_image_bytes(bytes, std::nullopt, std::nullopt, std::nullopt);
    decode_ms = std::min(decode_ms, milliseconds_since(start));
    if (!decoded) {
      state.SkipWithError(decoded.error().detail.c_str());
      return;
    }
    raster_mb = static_cast<double>(decoded->pixels.size()) / (1024.0 * 1024.0);
  }
  std::uint32_t cols = 0, rows = 0;
  double import_ms = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto imported = import_chart_auto(src, out, "DMC");
    import_ms = std::min(import_ms, milliseconds_since(start));
    if (!imported || !imported->oxs_path) {
      state.SkipWithError(imported ? "no chart found" : imported.error().c_str());
      return;
    }
    cols = imported->summary.width;
    rows = imported->summary.height;
  }
  const double peak_mb = import_peak_megabytes(src, out);
  state.counters["cols"] = cols;
  state.counters["rows"] = rows;
  state.counters["decode_ms"] = decode_ms;
  state.counters["x_decode"] = import_ms / decode_ms;
  state.counters["peak_MB"] = peak_mb;
  state.counters["x_raster"] = peak_mb / raster_mb;
}

void BM_ImportChartAutoA4Png(benchmark::State& state) {
  install_importers();
  test_support::ScratchDir dir;
  const std::string src = dir.file("a4.png");
  if (!test_support::write_file(src, a4_colour_chart_png())) {
    state.SkipWithError("cannot write the picture");
    return;
  }
  run_picture_import(state, src, dir.file("a4.oxs"));
}
BENCHMARK(BM_ImportChartAutoA4Png)->Unit(benchmark::kMillisecond)->Iterations(3);

// The import corpus's page drawn at 300 dpi (2480 x 3508 px), when the
// corpus is generated (the import_corpus_data target).
void BM_ImportCorpusPage300Dpi(benchmark::State& state) {
  install_importers();
  const std::string src = std::string(VELMORIN_CORPUS_DIR) + "/items/i03-qt-v03.png";
  if (!std::filesystem::exists(src)) {
    state.SkipWithError("the import corpus is not generated (build import_corpus_data)");
    return;
  }
  test_support::ScratchDir dir;
  run_picture_import(state, src, dir.file("page.oxs"));
}
BENCHMARK(BM_ImportCorpusPage300Dpi)->Unit(benchmark::kMillisecond)->Iterations(3);

// The slant check every import makes first: the chart's border searched on
// the level A4 page (found level, so the page is read as it is), and on the
// page turned by 1.5 degrees (found, warped upright).
void BM_StraightenA4(benchmark::State& state) {
  image::test_support::ChartSpec spec = a4_colour_chart();
  spec.rotation_degrees = static_cast<float>(state.range(0)) / 10.0f;
  const DecodedImage page = image::test_support::draw_chart(spec);
  bool straightened = false;
  for (auto _ : state) {
    auto found = image::straighten_chart(page, image::bounded_deadline(deadline_after(std::nullopt)));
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

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == kPeakArgument) return print_import_peak(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
