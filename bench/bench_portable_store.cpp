// The portable project store and photo to chart.
//
// Saving one project into a library of 20 projects of 500 × 500 charts
// (about 10 MB of OXS text each): the time from the request on the UI thread
// to its completion there, and the longest the UI thread's event loop went
// without running meanwhile (a 1 ms timer's largest gap); with what the
// store knows of the files, after another process saved (its journal read
// again), with every project saved in turn (the journal folded into the
// library file along the way), and after the library file was rewritten by
// another process (so the whole library is read again first). Beside them,
// the parts of one save on their own: the project's JSON, and the atomic
// write of the library's bytes (flush, rename, folder flush).
//
// photoToChart of a 4000 × 3000 photo (JPEG) to 300 columns and 64 DMC
// threads, on the calling thread, checking that every run gives the same
// chart.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/documents/photo_chart.h"
#include "app/services/background_task.h"
#include "app/services/file_store.h"
#include "app/portable/portable_project_store.h"
#include "portable_bench_charts.h"
#include "engine/core/oxs.h"
#include "engine/core/palettes.h"

namespace {

using namespace velmorin::app;
using Clock = std::chrono::steady_clock;

using velmorin::bench::kProjects;
using velmorin::bench::Library;
using velmorin::bench::library;

// Waits on the UI thread's event loop for `future`, answering the largest gap
// between two ticks of a 1 ms timer meanwhile, in milliseconds.
template <class T>
double longestStall(const QFuture<T>& future) {
  QEventLoop loop;
  QFutureWatcher<T> watcher;
  QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
  QElapsedTimer since;
  qint64 longest = 0;
  QTimer tick;
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    longest = std::max(longest, since.nsecsElapsed());
    since.restart();
  });
  since.start();
  tick.start();
  watcher.setFuture(future);
  if (!future.isFinished()) loop.exec();
  longest = std::max(longest, since.nsecsElapsed());
  return double(longest) / 1e6;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// How the library file or its journal changed before each save.
enum class Before {
  nothing,
  anotherProcessSaved,      // another process saved a project: a new journal
  anotherProcessRewrote,    // another process rewrote the library file whole
};

// A new file with the same content at `path`, as another process's atomic
// replace leaves it (flushed to disk, renamed over the file).
void replacedByAnotherProcess(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = file.readAll();
  file.close();
  const QByteArrayView pieces[] = {bytes};
  replaceFileThroughTemporary(path, pieces);
}

// Saves project `turn` (of every project in turn when `eachInTurn`, else
// always the first, as the editor of one project does).
void saveBenchmark(benchmark::State& state, Before before, bool eachInTurn) {
  Library& lib = library();
  PortableProjectStore::waitForIdle();
  double stall = 0, total = 0;
  int turn = 0;
  for (auto _ : state) {
    PortableProject& project = lib.projects[eachInTurn ? turn++ % kProjects : 0];
    if (before != Before::nothing) {
      state.PauseTiming();
      const QString changed = before == Before::anotherProcessRewrote ? lib.path : lib.path + QStringLiteral(".journal");
      if (QFile::exists(changed)) replacedByAnotherProcess(changed);
      state.ResumeTiming();
    }
    PortableProject next = project;
    next.revision = project.revision + 1;
    next.updatedAt = ProjectTime::now();
    const auto start = Clock::now();
    QFuture<QStringList> saved = lib.store.save(next, project.revision);
    stall = std::max(stall, longestStall(saved));
    total += ms(Clock::now() - start);
    if (saved.isCanceled() || saved.resultCount() == 0) {
      state.SkipWithError("the save failed");
      return;
    }
    project = next;
  }
  state.counters["save_ms"] = total / double(state.iterations());
  state.counters["max_ui_stall_ms"] = stall;
  state.counters["library_MB"] = double(lib.fileBytes()) / (1024.0 * 1024.0);
  state.counters["journal_MB"] = double(QFileInfo(lib.path + QStringLiteral(".journal")).size()) / (1024.0 * 1024.0);
  PortableProjectStore::waitForIdle();
}

// The editor's case: one project saved again and again.
void BM_SaveIntoLibraryOf20(benchmark::State& state) { saveBenchmark(state, Before::nothing, false); }
BENCHMARK(BM_SaveIntoLibraryOf20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_SaveAfterAnotherProcessSaved(benchmark::State& state) {
  saveBenchmark(state, Before::anotherProcessSaved, false);
}
BENCHMARK(BM_SaveAfterAnotherProcessSaved)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Every project in turn: the journal is folded into the library file after
// every second save, and the save after a fold waits for it.
void BM_SaveEachProjectInTurn(benchmark::State& state) { saveBenchmark(state, Before::nothing, true); }
BENCHMARK(BM_SaveEachProjectInTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The whole library file read again first (after another process folded
// its journal into it, or an older program rewrote it).
void BM_SaveAfterAnotherProcessRewroteTheLibrary(benchmark::State& state) {
  saveBenchmark(state, Before::anotherProcessRewrote, false);
}
BENCHMARK(BM_SaveAfterAnotherProcessRewroteTheLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The floor of the stall measure on this machine: the UI thread waiting
// the same way for background work that only sleeps as long as a save takes.
void BM_StallWhileWaitingForNothing(benchmark::State& state) {
  QThreadPool pool;
  double stall = 0;
  for (auto _ : state) {
    stall = std::max(stall, longestStall(runInBackground(pool, [] { QThread::msleep(75); })));
  }
  state.counters["max_ui_stall_ms"] = stall;
}
BENCHMARK(BM_StallWhileWaitingForNothing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The save's own parts: the changed project's JSON, and the library's bytes
// written atomically.
void BM_ProjectJson(benchmark::State& state) {
  const PortableProject& project = library().projects.front();
  for (auto _ : state) benchmark::DoNotOptimize(project.toJson());
  state.counters["project_MB"] = double(project.toJson().size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ProjectJson)->Unit(benchmark::kMillisecond);

void BM_AtomicWriteOfTheLibrary(benchmark::State& state) {
  QFile file(library().path);
  file.open(QIODevice::ReadOnly);
  const QByteArray bytes = file.readAll();
  const QString target = library().dir.filePath(QStringLiteral("written.json"));
  const QByteArrayView pieces[] = {bytes};
  for (auto _ : state) replaceFileThroughTemporary(target, pieces);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_AtomicWriteOfTheLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// A photo-like picture: smooth gradients with fine noise, so that its
// colours fill most of the 4,096 bins.
QByteArray photoJpeg() {
  QImage image(4000, 3000, QImage::Format_RGB32);
  quint32 seed = 2024;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = int(seed >> 26) - 32;
      line[x] = qRgb(std::clamp((x * 255) / 4000 + noise, 0, 255), std::clamp((y * 255) / 3000 + noise / 2, 0, 255),
                     std::clamp(((x + y) % 700) * 255 / 700 - noise, 0, 255));
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return bytes;
}

void BM_PhotoToChart_4000x3000(benchmark::State& state) {
  PhotoChartRequest request;
  request.photo = photoJpeg();
  for (const velmorin::ThreadEntry& entry : velmorin::find_thread_palette("DMC")->entries) {
    request.catalogue << BrandCodeInfo(QString::fromUtf8(entry.code.data(), qsizetype(entry.code.size())),
                                       QString::fromUtf8(entry.name.data(), qsizetype(entry.name.size())),
                                       QString::fromUtf8(entry.hex.data(), qsizetype(entry.hex.size())));
  }
  request.colors = 64;
  request.columns = 300;
  const QByteArray first = photoToChart(request).oxsUtf8();
  bool same = true;
  int threads = 0;
  for (auto _ : state) {
    const PortableChart chart = photoToChart(request);
    same = same && chart.oxsUtf8() == first;
    threads = int(chart.paletteEntries().size());
  }
  if (!same) state.SkipWithError("the same photo gave another chart");
  state.counters["threads"] = threads;
  state.counters["photo_MB"] = double(request.photo.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_PhotoToChart_4000x3000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
