// The whole process of a PDF import beside programs that only read the same
// file: `qpdf --check`, `pdftotext` and `mutool draw -F stext` (each where it
// is installed; a missing one is skipped with the reason). Each iteration
// starts the program and waits for it; the time is the wall time from start
// to exit (with /usr/bin/time's own start, about a millisecond). The CPU
// column is this benchmark's own, which only waits: the program's CPU time
// (user and system) is `cpu_s`, in seconds per run, and `peak_MB` its peak
// resident memory (its maximum resident set), both as /usr/bin/time reports
// them (0 where that program is not installed); `pdf_MB` is the file's size.
// The counters are in units that keep their figures under a thousand, which
// the report would otherwise print with a "k" (a 2.8 MB file as
// "pdf_KiB=2.80026k").
//
// The files: the import corpus's vector PDF with the most pages (when the
// corpus has been generated), a generated 64-page pattern, and every PDF
// named in $VELMORIN_BENCH_PDFS (paths separated by ':').
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/pdf_fixtures.h"
#include "tests/support/scratch_dir.h"
#include "tools/corpus/check.h"

extern char** environ;

namespace {

using namespace velmorin;

// The benchmark's folder, in memory where the system has one, removed with
// everything in it when the program ends.
const std::filesystem::path& scratch() {
  static const test_support::ScratchDir dir(test_support::memory_scratch_parent());
  return dir.path();
}

// The program that imports one file, beside this benchmark.
std::filesystem::path importer_program() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pdf_import_file";
}

// An installed program by name, or empty.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string list = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    const std::filesystem::path candidate = std::filesystem::path(list.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return {};
}

struct RunOutcome {
  double seconds = 0;
  double cpu_seconds = 0;
  double peak_mb = 0;
  int status = -1;
};

// Starts `argv` with its output thrown away and waits for it. The peak
// memory and the CPU time are read through /usr/bin/time: a process started
// from this one straight away would be charged this process's own memory,
// which it shares until it runs the program (the small `time` stands
// between them instead).
RunOutcome run(const std::vector<std::string>& argv) {
  static const std::string time_program = ::access("/usr/bin/time", X_OK) == 0 ? "/usr/bin/time" : "";
  const std::string peak_file = (scratch() / "peak.txt").string();
  std::vector<std::string> command;
  if (!time_program.empty()) command = {time_program, "-f", "%M %U %S", "-o", peak_file};
  command.insert(command.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (const auto& a : command) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  RunOutcome out;
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return out;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return out;
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!time_program.empty()) {
    std::ifstream in(peak_file);
    double kilobytes = 0, user = 0, system = 0;
    in >> kilobytes >> user >> system;
    out.peak_mb = kilobytes / 1024.0;
    out.cpu_seconds = user + system;
  }
  return out;
}

// `make_argv` gives the command for one iteration (its number).
template <typename MakeArgv>
void time_process(benchmark::State& state, const std::filesystem::path& pdf, MakeArgv make_argv) {
  double peak = 0, cpu = 0;
  std::size_t n = 0;
  for (auto _ : state) {
    const RunOutcome outcome = run(make_argv(n++));
    if (outcome.status != 0) {
      state.SkipWithError("the program failed");
      return;
    }
    state.SetIterationTime(outcome.seconds);
    peak = std::max(peak, outcome.peak_mb);
    cpu += outcome.cpu_seconds;
  }
  state.counters["cpu_s"] = n > 0 ? cpu / static_cast<double>(n) : 0.0;
  state.counters["peak_MB"] = peak;
  std::error_code error;
  state.counters["pdf_MB"] = static_cast<double>(std::filesystem::file_size(pdf, error)) / (1024.0 * 1024.0);
}

void register_file(const std::string& name, const std::filesystem::path& pdf) {
  const std::string file = pdf.string();
  benchmark::RegisterBenchmark(("BM_Process/velmorin_import/" + name).c_str(), [pdf, file](benchmark::State& state) {
    const std::string data = (scratch() / "data").string();
    std::filesystem::create_directories(data);
    const std::string program = importer_program().string();
    time_process(state, pdf, [&](std::size_t n) {
      const std::string target = (scratch() / ("chart" + std::to_string(n) + ".oxs")).string();
      return std::vector<std::string>{program, file, target, data};
    });
  })->UseManualTime()->Unit(benchmark::kMillisecond);
  const struct {
    const char* label;
    const char* program;
    std::vector<std::string> args;
  } tools[] = {
      {"qpdf_check", "qpdf", {"--check", file}},
      {"pdftotext", "pdftotext", {file, "/dev/null"}},
      {"mutool_stext", "mutool", {"draw", "-q", "-F", "stext", "-o", "/dev/null", file}},
  };
  for (const auto& tool : tools) {
    const std::string path = find_program(tool.program);
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), tool.args.begin(), tool.args.end());
    benchmark::RegisterBenchmark(("BM_Process/" + std::string(tool.label) + "/" + name).c_str(),
                                 [pdf, argv, program = std::string(tool.program)](benchmark::State& state) {
                                   if (argv[0].empty()) {
                                     state.SkipWithError((program + " is not installed").c_str());
                                     return;
                                   }
                                   time_process(state, pdf, [&](std::size_t) { return argv; });
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::filesystem::path> files;
  const std::string dir = VELMORIN_CORPUS_DIR;
  if (auto manifest = corpus::read_manifest(dir)) {
    const corpus::CorpusItem* most_pages = nullptr;
    for (const corpus::CorpusItem& item : *manifest) {
      if (item.kind == "vector-pdf" && item.pages &&
          (most_pages == nullptr || *item.pages > most_pages->pages.value_or(0))) {
        most_pages = &item;
      }
    }
    if (most_pages != nullptr) files[most_pages->id] = std::filesystem::path(dir) / most_pages->file;
  }
  const std::filesystem::path generated = scratch() / "pattern64.pdf";
  std::ofstream(generated, std::ios::binary) << test_support::tiled_pattern_pdf(8, 8, 100, 125);
  files["pattern64"] = generated;
  if (const char* named = std::getenv("VELMORIN_BENCH_PDFS")) {
    const std::string list = named;
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t end = std::min(list.find(':', start), list.size());
      if (end > start) {
        const std::filesystem::path path = list.substr(start, end - start);
        files[path.stem().string()] = path;
      }
      start = end + 1;
    }
  }
  for (const auto& [name, path] : files) register_file(name, path);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
