// The application's portable chart model on a 500 × 500 chart with 250,000
// stitches (a third of them marked) and 40 colours, written by the engine's
// own OXS writer: reading and writing beside the engine's reader and writer
// on the same text, taken in turns within each iteration so that their ratio
// holds on a machine whose speed drifts; marking the whole chart; and the
// memory a read chart holds.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QByteArray>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/portable/portable_chart.h"
#include "bench/bench_heap.h"
#include "bench/portable_bench_charts.h"
#include "engine/core/oxs.h"

namespace {

using velmorin::app::PortableChart;
using velmorin::bench::PeakScope;
using Clock = std::chrono::steady_clock;

template <class Duration>
double meanMs(Duration total, benchmark::IterationCount iterations) {
  return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(iterations);
}

// The CPU time of the calling thread: on a machine shared with other work,
// wall time also counts the waits for a core.
struct ThreadClock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<ThreadClock>;
  static time_point now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return time_point(duration(std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec));
  }
};

// Wall and CPU time of the engine's side and the model's side of one benchmark.
struct Turns {
  Clock::duration engineWall{}, portableWall{};
  ThreadClock::duration engineCpu{}, portableCpu{};

  template <class Engine, class Portable>
  void take(Engine&& engine, Portable&& portable) {
    const auto w0 = Clock::now();
    const auto c0 = ThreadClock::now();
    engine();
    const auto w1 = Clock::now();
    const auto c1 = ThreadClock::now();
    portable();
    const auto w2 = Clock::now();
    const auto c2 = ThreadClock::now();
    engineWall += w1 - w0, portableWall += w2 - w1;
    engineCpu += c1 - c0, portableCpu += c2 - c1;
  }

  void report(benchmark::State& state) const;
};

using velmorin::bench::kSide;

// The benchmark's chart as the engine's writer writes it.
const std::string& chartText() {
  static const std::string text = [] {
    auto written = velmorin::write_oxs_string(velmorin::bench::gardenChart(0, "Benchmark garden"));
    if (!written) std::abort();
    return std::move(written).value();
  }();
  return text;
}

const QByteArray& chartBytes() {
  static const QByteArray bytes = QByteArray::fromStdString(chartText());
  return bytes;
}


void Turns::report(benchmark::State& state) const {
  const auto n = state.iterations();
  state.counters["engine_ms"] = meanMs(engineWall, n);
  state.counters["portable_ms"] = meanMs(portableWall, n);
  state.counters["ratio"] = meanMs(portableWall, n) / meanMs(engineWall, n);
  state.counters["engine_cpu_ms"] = meanMs(engineCpu, n);
  state.counters["portable_cpu_ms"] = meanMs(portableCpu, n);
  state.counters["cpu_ratio"] = meanMs(portableCpu, n) / meanMs(engineCpu, n);
}

// All the heap in use, whichever allocator call made it (Qt's containers use
// malloc, the model's own tables operator new).
std::size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void BM_PortableRead(benchmark::State& state) {
  const QByteArray& bytes = chartBytes();
  for (auto _ : state) {
    PortableChart chart = PortableChart::fromOxsUtf8(bytes);
    benchmark::DoNotOptimize(chart);
  }
  PeakScope peak;
  const std::size_t before = heapInUse();
  {
    PortableChart chart = PortableChart::fromOxsUtf8(bytes);
    state.counters["held_MB"] = static_cast<double>(heapInUse() - before) / (1024.0 * 1024.0);
    benchmark::DoNotOptimize(chart);
  }
  state.counters["peak_new_MB"] = peak.megabytes();
  state.counters["input_MB"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
  state.counters["marks"] = static_cast<double>(PortableChart::fromOxsUtf8(bytes).marks().size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_PortableRead)->Unit(benchmark::kMillisecond);

// Sets the flag of every marked stitch again (the text stays the same).
void markMarkedAgain(PortableChart& chart, bool again) {
  if (!again) return;
  for (const auto& mark : chart.marks()) {
    if (mark.marked()) chart.setMarked(mark, true);
  }
}

void BM_PortableWrite(benchmark::State& state) {
  PortableChart chart = PortableChart::fromOxsUtf8(chartBytes());
  markMarkedAgain(chart, state.range(0) == 1);
  qsizetype size = 0;
  for (auto _ : state) {
    const QByteArray text = chart.oxsUtf8();
    size = text.size();
    benchmark::DoNotOptimize(text);
  }
  if (chart.oxsUtf8() != chartBytes()) state.SkipWithError("the written text differs from the text read");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_PortableWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The model's reader and the engine's reader on the same text, in turns.
void BM_ReadBesideEngine(benchmark::State& state) {
  const QByteArray& bytes = chartBytes();
  const std::string& text = chartText();
  Turns turns;
  for (auto _ : state) {
    turns.take(
        [&] {
          auto chart = velmorin::parse_oxs(text);
          benchmark::DoNotOptimize(chart);
        },
        [&] {
          PortableChart chart = PortableChart::fromOxsUtf8(bytes);
          benchmark::DoNotOptimize(chart);
        });
  }
  turns.report(state);
}
BENCHMARK(BM_ReadBesideEngine)->Unit(benchmark::kMillisecond);

// The model's writer beside the engine's writer, each writing its own read
// of the text, in turns. The model copies what is as it was read. Argument 0:
// the chart as read; 1: the marked third of the stitches marked again, which
// are then written from their attributes; 2: every node written from the
// model, copying nothing, the writer's own speed.
void BM_WriteBesideEngine(benchmark::State& state) {
  const auto engineChart = velmorin::parse_oxs(chartText());
  if (!engineChart) std::abort();
  PortableChart chart = PortableChart::fromOxsUtf8(chartBytes());
  markMarkedAgain(chart, state.range(0) == 1);
  const bool rewrite = state.range(0) == 2;
  Turns turns;
  for (auto _ : state) {
    turns.take(
        [&] {
          auto text = velmorin::write_oxs_text(*engineChart);
          benchmark::DoNotOptimize(text);
        },
        [&] {
          const QByteArray text = rewrite ? chart.document().writeRewritten() : chart.oxsUtf8();
          benchmark::DoNotOptimize(text);
        });
  }
  if (chart.oxsUtf8() != chartBytes()) state.SkipWithError("the written text differs from the text read");
  turns.report(state);
}
BENCHMARK(BM_WriteBesideEngine)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Marking, then clearing, every stitch of the chart, in turns: the first
// call changes the two thirds of the flags not marked yet, every later call
// all of them (`changed`, the last call's count, is the chart's 250,000).
void BM_MarkWholeChart(benchmark::State& state) {
  PortableChart chart = PortableChart::fromOxsUtf8(chartBytes());
  bool mark = true;
  int changed = 0;
  for (auto _ : state) {
    changed = chart.markArea(0, 0, kSide - 1, kSide - 1, mark);
    mark = !mark;
  }
  state.counters["changed"] = changed;
}
BENCHMARK(BM_MarkWholeChart)->Unit(benchmark::kMillisecond);

void BM_Identity(benchmark::State& state) {
  const PortableChart chart = PortableChart::fromOxsUtf8(chartBytes());
  for (auto _ : state) benchmark::DoNotOptimize(chart.identity());
}
BENCHMARK(BM_Identity)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
