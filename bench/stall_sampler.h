#pragma once
// A sampler of the UI thread's long stalls, for the application benchmarks.
// The UI thread calls beat() from a short timer; a watcher thread that sees
// no beat for longer than the threshold interrupts the UI thread with a
// signal and records its call stack, every couple of milliseconds while the
// stall lasts. report() prints, for each stall, its length and the frames
// seen most often in its samples, so the work behind a stall can be named.
// Only on when the environment sets VELMORIN_STALL_SAMPLES (a threshold in
// milliseconds, 10 when empty); otherwise every call does nothing.

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace velmorin::bench {

class StallSampler {
 public:
  StallSampler() {
    const char* threshold = std::getenv("VELMORIN_STALL_SAMPLES");
    if (threshold == nullptr) return;
    m_thresholdMs = *threshold != '\0' ? std::max(1, std::atoi(threshold)) : 10;
    m_ui = pthread_self();
    m_samples.resize(4096);
    instance() = this;
    struct sigaction action {};
    action.sa_handler = &StallSampler::onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPROF, &action, nullptr);
    // The unwinder's first use allocates; it happens here, not in the handler.
    void* warm[4];
    backtrace(warm, 4);
  }
  ~StallSampler() {
    stop();
    if (instance() == this) instance() = nullptr;
  }
  StallSampler(const StallSampler&) = delete;
  StallSampler& operator=(const StallSampler&) = delete;

  bool on() const { return m_thresholdMs > 0; }

  // Called on the UI thread at every turn of its timer.
  void beat() {
    if (!on()) return;
    m_lastBeat.store(nowUs(), std::memory_order_relaxed);
    m_stall.fetch_add(1, std::memory_order_relaxed);
  }

  void start() {
    if (!on() || m_watcher.joinable()) return;
    beat();
    m_running = true;
    m_watcher = std::thread([this] { watch(); });
  }
  void stop() {
    m_running = false;
    if (m_watcher.joinable()) m_watcher.join();
  }

  // Prints each stall of at least the threshold with its top frames.
  void report(std::FILE* out = stderr) const {
    if (!on()) return;
    std::map<unsigned, std::vector<const Sample*>> byStall;
    const std::size_t count = std::min<std::size_t>(m_taken.load(), m_samples.size());
    for (std::size_t i = 0; i < count; ++i) {
      if (m_samples[i].depth > 0) byStall[m_samples[i].stall].push_back(&m_samples[i]);
    }
    for (const auto& [stall, samples] : byStall) {
      const long long lengthMs = (samples.back()->atUs - samples.front()->sinceUs) / 1000;
      std::fprintf(out, "stall of at least %lld ms, %zu samples:\n", lengthMs, samples.size());
      std::map<std::string, int> frames;
      for (const Sample* sample : samples) {
        std::vector<std::string> seen;
        for (int f = 2; f < sample->depth; ++f) {
          std::string name = symbolOf(sample->frames[std::size_t(f)]);
          if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
          seen.push_back(name);
          ++frames[name];
        }
      }
      std::vector<std::pair<int, std::string>> ranked;
      for (const auto& [name, n] : frames) ranked.emplace_back(n, name);
      std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      // The innermost-first stack of the last sample, then the most frequent frames.
      const Sample* last = samples.back();
      std::fprintf(out, "  last stack:\n");
      for (int f = 2; f < std::min(last->depth, 40); ++f) {
        std::fprintf(out, "    %s\n", symbolOf(last->frames[std::size_t(f)]).c_str());
      }
      std::fprintf(out, "  frames in most samples:\n");
      for (std::size_t i = 0; i < std::min<std::size_t>(ranked.size(), 40); ++i) {
        std::fprintf(out, "    %3d  %s\n", ranked[i].first, ranked[i].second.c_str());
      }
    }
  }

 private:
  static constexpr int kDepth = 64;
  struct Sample {
    unsigned stall = 0;
    long long sinceUs = 0;
    long long atUs = 0;
    int depth = 0;
    std::array<void*, kDepth> frames{};
  };

  static StallSampler*& instance() {
    static StallSampler* current = nullptr;
    return current;
  }
  static long long nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  static void onSignal(int) {
    StallSampler* self = instance();
    if (self == nullptr) return;
    const std::size_t slot = self->m_claimed;
    if (slot >= self->m_samples.size()) return;
    Sample& sample = self->m_samples[slot];
    sample.depth = backtrace(sample.frames.data(), kDepth);
    self->m_taken.store(slot + 1);
  }
  static std::string symbolOf(void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_sname == nullptr) {
      char text[64];
      std::snprintf(text, sizeof text, "%p (%s)", address, info.dli_fname ? info.dli_fname : "?");
      return text;
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : info.dli_sname;
    std::free(demangled);
    if (name.size() > 160) name = name.substr(0, 160) + "…";
    return name;
  }

  void watch() {
    while (m_running) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const long long since = m_lastBeat.load(std::memory_order_relaxed);
      const long long now = nowUs();
      const unsigned stall = m_stall.load(std::memory_order_relaxed);
      if (now - since < m_thresholdMs * 1000LL) continue;
      const std::size_t slot = m_taken.load();
      if (slot >= m_samples.size()) continue;
      Sample& sample = m_samples[slot];
      sample.stall = stall;
      sample.sinceUs = since;
      sample.atUs = now;
      sample.depth = 0;
      m_claimed = slot;
      pthread_kill(m_ui, SIGPROF);
      // The handler has run once the count moves (or the UI thread is gone).
      for (int wait = 0; wait < 200 && m_taken.load() == slot; ++wait) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
  }

  int m_thresholdMs = 0;
  pthread_t m_ui{};
  std::atomic<long long> m_lastBeat{0};
  std::atomic<unsigned> m_stall{0};
  std::atomic<bool> m_running{false};
  std::thread m_watcher;
  std::vector<Sample> m_samples;
  volatile std::size_t m_claimed = 0;
  std::atomic<std::size_t> m_taken{0};
};

}  // namespace velmorin::bench
