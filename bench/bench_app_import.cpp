// The automatic import of a four-page pattern PDF through the application:
// from pushing the import screen to the chart shown in the viewer, beside
// the engine's own import_chart_auto of the same file through the bridge;
// and the longest stall of the UI thread while the screen imports (a 1 ms
// timer's longest gap). The engine library is loaded as the application
// loads it; each import reads a fresh copy of the file into an empty library.
// With VELMORIN_STALL_SAMPLES set (a threshold in ms), the pick-to-viewer run
// also prints the UI thread's call stacks in each stall longer than that.
// The CPU column is the whole process's (every thread's) CPU time of the
// timed part: the work done, which a loaded machine does not stretch as it
// stretches the wall time.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <ctime>

#include <sys/resource.h>

#include "app/bridge/api_wrappers.h"
#include "app/bridge/native_lib.h"
#include "app/documents/chart_document.h"
#include "app/navigation/app_routes.h"
#include "app/navigation/velmorin_app.h"
#include "app/screens/chart_viewer_screen.h"
#include "app/util/platform_paths.h"
#include "app/widgets/page_navigator.h"
#include "app/widgets/routes.h"
#include "bench/app_bench_main.h"
#include "bench/stall_sampler.h"
#include "tests/support/pdf_fixtures.h"

using namespace velmorin::app;

namespace {

// Runs the event loop until `done` holds. The loop sleeps while no event is
// due, as the application's does: a loop that polled without sleeping would
// take a share of the CPU from the engine's workers and the decoding thread
// it waits for. What `done` looks for comes with an event on this thread
// (a future waited for here posts one as it finishes: see wakeOnFinish); a
// slow timer only bounds the wait.
template <class Done>
bool spinUntil(Done done, int ms = 120000) {
  QDeadlineTimer deadline(ms);
  QTimer wake;
  wake.start(20);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return done();
}

// The CPU time the calling thread has used, in milliseconds.
double uiThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The process's minor page faults so far: each first touch of a fresh page.
double minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_minflt);
}

// Has `future` wake this thread's event loop when it finishes.
template <class T>
void wakeOnFinish(QFuture<T>& future) {
  future = future.then(QCoreApplication::instance(), [](const T& value) { return value; });
}

struct Rig {
  QTemporaryDir dir;
  std::unique_ptr<VelmorinApp> window;
  QByteArray pdf;
  int copies = 0;
  bool ready = false;

  Rig() {
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("share")).toUtf8());
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("TMPDIR", dir.path().toUtf8());
    registerAppRoutes();
    auto init = NativeLib::instance().init();
    if (!spinUntil([&] { return init.isFinished(); })) return;
    QDir().mkpath(dir.filePath(QStringLiteral("data")));
    auto data = setDataDir(dir.filePath(QStringLiteral("data")));
    if (!spinUntil([&] { return data.isFinished(); })) return;
    pdf = QByteArray::fromStdString(velmorin::test_support::four_page_pattern_pdf());
    window = std::make_unique<VelmorinApp>(new QWidget());
    window->resize(1200, 900);
    window->show();
    ready = true;
  }
  // A copy of the pattern under a new name, so that no cache of an earlier
  // reading answers for it.
  QString freshCopy() {
    const QString path = dir.filePath(QStringLiteral("pattern-%1.pdf").arg(++copies));
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(pdf);
    return path;
  }
  void emptyLibrary() {
    QDir library(libraryDir(dir.filePath(QStringLiteral("share/Velmorin"))));
    library.removeRecursively();
    window->navigator()->popToFirst();
    // The popped pages are deleted later, as the application's event loop
    // deletes them once it is back; a loop run by processEvents from outside
    // any event, as here, never does, and each pick would keep the last
    // viewer, its document and its pictures.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

std::unique_ptr<Rig> g_rig;
Rig& rig() {
  if (!g_rig) g_rig = std::make_unique<Rig>();
  return *g_rig;
}

// One import by the engine alone: import_chart_auto through the bridge,
// waited for on the UI thread. False when it did not import.
bool engineImportOnce(Rig& r, benchmark::State* timed) {
  if (timed) timed->PauseTiming();
  const QString source = r.freshCopy();
  const QString target = r.dir.filePath(QStringLiteral("engine-%1.oxs").arg(r.copies));
  if (timed) timed->ResumeTiming();
  auto imported = importChartAuto(source, target, QStringLiteral("DMC"));
  wakeOnFinish(imported);
  return spinUntil([&] { return imported.isFinished(); }) && imported.resultCount() > 0;
}

// The engine alone. Both benchmarks first run one untimed import, the
// process's first, whose one-time costs (code and fonts loaded, caches
// filled) are not those of the imports that follow it: first_ms is its time.
void BM_EngineImportChartAuto(benchmark::State& state) {
  Rig& r = rig();
  if (!r.ready) return state.SkipWithError("the engine library could not be loaded");
  QElapsedTimer first;
  first.start();
  if (!engineImportOnce(r, nullptr)) return state.SkipWithError("the engine did not import the pattern");
  state.counters["first_ms"] = double(first.nsecsElapsed()) / 1e6;
  for (auto _ : state) {
    if (!engineImportOnce(r, &state)) return state.SkipWithError("the engine did not import the pattern");
  }
  state.SetLabel("4-page pattern, 200 x 250 stitches");
}
BENCHMARK(BM_EngineImportChartAuto)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(5);

// What one pick measured.
struct Pick {
  double ms = 0;
  double sharpMs = 0;
  double stallMs = 0;
  double stallCpuMs = 0;
  double faults = 0;
  const char* error = nullptr;
};

// One pick: the import screen pushed until the viewer shows the chart, then
// until it shows the preview at the chart's cell size (a large chart shows a
// smaller one first). With `timed`, only the pick to the viewer is timed.
Pick pickOnce(Rig& r, velmorin::bench::StallSampler& sampler, benchmark::State* timed) {
  Pick pick;
  if (timed) timed->PauseTiming();
  r.emptyLibrary();
  const QString source = r.freshCopy();
  spinUntil([&] { return r.window->navigator()->depth() == 1; }, 5000);
  QElapsedTimer sinceTick;
  qint64 stall = 0;
  double stallCpu = 0;
  double lastTickCpu = uiThreadCpuMs();
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    stall = std::max(stall, sinceTick.restart());
    const double cpu = uiThreadCpuMs();
    stallCpu = std::max(stallCpu, cpu - lastTickCpu);
    lastTickCpu = cpu;
    sampler.beat();
  });
  if (timed) timed->ResumeTiming();
  const double faultsAtPick = minorFaults();
  QElapsedTimer sincePick;
  sincePick.start();
  sinceTick.start();
  lastTickCpu = uiThreadCpuMs();
  ticker.start();
  sampler.start();
  openRoute(r.window->navigator(), ImportRoute{source, std::nullopt});
  ChartViewerScreen* viewer = nullptr;
  const bool shown = spinUntil([&] {
    viewer = qobject_cast<ChartViewerScreen*>(r.window->navigator()->top());
    return viewer && viewer->document()->summary().has_value() && !viewer->document()->busy();
  });
  pick.ms = double(sincePick.nsecsElapsed()) / 1e6;
  pick.faults = minorFaults() - faultsAtPick;
  if (timed) timed->PauseTiming();
  if (!shown) {
    pick.error = "the import did not reach the viewer";
    return pick;
  }
  // The stalls count until the preview at the chart's cell size is shown too.
  const ChartDocument* document = viewer->document();
  const int sharpWidth = int(document->summary()->width()) * document->cellSize();
  const bool sharpened = spinUntil([&] {
    const std::optional<QSize> size = document->previewSize();
    return size && size->width() >= sharpWidth && !document->rendering();
  }, 30000);
  pick.sharpMs = double(sincePick.elapsed());
  ticker.stop();
  sampler.stop();
  if (!sharpened) {
    pick.error = "the preview at the chart's cell size did not come";
    return pick;
  }
  pick.stallMs = double(stall);
  pick.stallCpuMs = stallCpu;
  if (timed) timed->ResumeTiming();
  return pick;
}

// Pick to viewer, after one untimed pick (first_ms; see the engine's
// benchmark). full_preview_ms is the time until the preview at the chart's
// cell size is shown; max_stall_ms is the longest the UI thread did not run
// its timer until then, in any pick including the first, and
// max_stall_cpu_ms the most CPU time the UI thread spent between two of its
// turns: the work of its longest stall, which a loaded machine, whose other
// processes take the core from the thread, does not stretch; page_faults
// counts the process's minor page faults from the pick to the viewer (each
// a fresh page's first touch), which it does not change either.
void BM_PickToViewer(benchmark::State& state) {
  Rig& r = rig();
  if (!r.ready) return state.SkipWithError("the engine library could not be loaded");
  velmorin::bench::StallSampler sampler;
  const Pick first = pickOnce(r, sampler, nullptr);
  if (first.error) return state.SkipWithError(first.error);
  double longestStall = first.stallMs;
  double longestStallCpu = first.stallCpuMs;
  double sharpMs = 0;
  double faults = 0;
  for (auto _ : state) {
    const Pick pick = pickOnce(r, sampler, &state);
    if (pick.error) return state.SkipWithError(pick.error);
    longestStall = std::max(longestStall, pick.stallMs);
    longestStallCpu = std::max(longestStallCpu, pick.stallCpuMs);
    sharpMs += pick.sharpMs;
    faults += pick.faults;
  }
  sampler.report();
  state.counters["first_ms"] = first.ms;
  state.counters["max_stall_ms"] = longestStall;
  state.counters["max_stall_cpu_ms"] = longestStallCpu;
  state.counters["full_preview_ms"] = sharpMs / double(state.iterations());
  state.counters["page_faults"] = faults / double(state.iterations());
  state.SetLabel("4-page pattern, 200 x 250 stitches");
}
BENCHMARK(BM_PickToViewer)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return velmorin::bench::runAppBenchmarks(argc, argv, VELMORIN_NATIVE_LIBRARY_DIR, [] { g_rig.reset(); });
}
