// The application's first window beside a minimal Qt Widgets program's: each
// program is started as its own process on the offscreen platform until its
// window has drawn its first frame and it has quit (velmorin_app with
// --quit-after-first-frame, minimal_first_window), the two alternately in one
// run. Reports the medians and their ratio. The application gets an empty
// home and data folder of its own.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRuns = 15;

// The environment of the started programs: ours, with the offscreen platform,
// the engine library's folder and a scratch home in place of the user's.
std::vector<std::string> childEnvironment(const std::string& home) {
  std::vector<std::string> env;
  const std::vector<std::string> replaced{"QT_QPA_PLATFORM=", "HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=",
                                          "XDG_CACHE_HOME=", "NATIVE_LIB_DIR="};
  for (char** entry = environ; *entry; ++entry) {
    const std::string text(*entry);
    const bool ours = std::any_of(replaced.begin(), replaced.end(),
                                  [&](const std::string& name) { return text.rfind(name, 0) == 0; });
    if (!ours) env.push_back(text);
  }
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back("HOME=" + home);
  env.push_back("XDG_DATA_HOME=" + home + "/share");
  env.push_back("XDG_CONFIG_HOME=" + home + "/config");
  env.push_back("XDG_CACHE_HOME=" + home + "/cache");
  env.push_back(std::string("NATIVE_LIB_DIR=") + VELMORIN_NATIVE_LIBRARY_DIR);
  return env;
}

// Milliseconds from starting `program` to its exit, or a negative number when
// it could not start or did not end with status 0.
double runOnce(const std::string& program, const std::vector<std::string>& args, std::vector<std::string>& env) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void BM_FirstWindow(benchmark::State& state) {
  char scratch[] = "/tmp/velmorin-first-window-XXXXXX";
  if (!mkdtemp(scratch)) return state.SkipWithError("no scratch folder");
  std::vector<std::string> env = childEnvironment(scratch);
  const std::string app = VELMORIN_APP;
  const std::string minimal = VELMORIN_MINIMAL_FIRST_WINDOW;
  std::vector<double> appMs;
  std::vector<double> minimalMs;
  for (auto _ : state) {
    // One unmeasured start of each fills the page cache.
    if (runOnce(app, {"--quit-after-first-frame"}, env) < 0 || runOnce(minimal, {}, env) < 0) {
      std::filesystem::remove_all(scratch);
      return state.SkipWithError("a program did not start and quit cleanly");
    }
    for (int run = 0; run < kRuns; ++run) {
      appMs.push_back(runOnce(app, {"--quit-after-first-frame"}, env));
      minimalMs.push_back(runOnce(minimal, {}, env));
    }
  }
  std::filesystem::remove_all(scratch);
  if (std::any_of(appMs.begin(), appMs.end(), [](double ms) { return ms < 0; }) ||
      std::any_of(minimalMs.begin(), minimalMs.end(), [](double ms) { return ms < 0; })) {
    return state.SkipWithError("a program did not start and quit cleanly");
  }
  const double appMedian = median(appMs);
  const double minimalMedian = median(minimalMs);
  state.counters["app_ms"] = appMedian;
  state.counters["minimal_ms"] = minimalMedian;
  state.counters["ratio"] = minimalMedian > 0 ? appMedian / minimalMedian : 0;
  state.SetLabel("medians of 15 starts each, offscreen");
}
BENCHMARK(BM_FirstWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
