// Restoring a stash backup of 3,000 threads through the supplies store and
// the loaded engine library, into an empty stash and over the same 3,000
// threads. The store writes one record per engine call, each when the one
// before has answered, so the window keeps drawing while the engine works:
// "longest_ui_stall_ms" is the longest the UI thread was kept from its event
// loop during the restore.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "app/bridge/native_lib.h"
#include "app/controllers/browser_supplies_store.h"
#include "app/services/engine_services.h"
#include "bench/app_bench_main.h"

using namespace velmorin::app;

namespace {

constexpr int kThreads = 3000;

template <class Done>
bool spinUntil(Done done, int ms = 600000, qint64* longestTurnNs = nullptr) {
  QDeadlineTimer deadline(ms);
  QElapsedTimer turn;
  while (!done() && !deadline.hasExpired()) {
    turn.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (longestTurnNs) *longestTurnNs = std::max(*longestTurnNs, turn.nsecsElapsed());
  }
  return done();
}

struct Engine {
  QTemporaryDir dir;
  bool ready = false;
  Engine() {
    qputenv("TMPDIR", dir.path().toUtf8());
    auto init = NativeLib::instance().init();
    if (!spinUntil([&] { return init.isFinished(); })) return;
    QDir().mkpath(dir.filePath(QStringLiteral("data")));
    auto data = engineServices().library->setDataDir(dir.filePath(QStringLiteral("data")));
    ready = spinUntil([&] { return data.isFinished(); });
  }
};
std::unique_ptr<Engine> g_engine;

QByteArray backupOf(int count) {
  QList<InventoryItem> items;
  for (int i = 1; i <= count; ++i) {
    items << InventoryItem(QStringLiteral("DMC"), QString::number(i), QStringLiteral("Thread %1").arg(i),
                           QStringLiteral("8A7FAF"), 2, QStringLiteral("Drawer 1"), 0.5, QString(), false, 0);
  }
  return encodeSuppliesBackup(items);
}

bool emptyStash() {
  StashService& stash = *engineServices().stash;
  auto listed = stash.threads();
  if (!spinUntil([&] { return listed.isFinished(); }) || listed.resultCount() == 0) return false;
  for (const InventoryItem& item : listed.result()) {
    auto removed = stash.remove(item.brand(), item.code());
    if (!spinUntil([&] { return removed.isFinished(); })) return false;
  }
  return true;
}

// Arg 0: into an empty stash; arg 1: over a stash already holding the threads.
void BM_Restore3000Threads(benchmark::State& state) {
  if (!g_engine) g_engine = std::make_unique<Engine>();
  if (!g_engine->ready) return state.SkipWithError("the engine did not start");
  const QByteArray backup = backupOf(kThreads);
  BrowserSuppliesStore store(*engineServices().stash);
  qint64 longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (state.range(0) == 0 && !emptyStash()) return state.SkipWithError("the stash could not be emptied");
    state.ResumeTiming();
    auto restored = store.restore(backup);
    if (!spinUntil([&] { return restored.isFinished(); }, 600000, &longest) || store.items().size() != kThreads) {
      return state.SkipWithError("the restore did not finish");
    }
  }
  state.counters["longest_ui_stall_ms"] = double(longest) / 1e6;
  state.counters["threads_per_s"] = benchmark::Counter(double(kThreads) * double(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Restore3000Threads)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return velmorin::bench::runAppBenchmarks(argc, argv, VELMORIN_NATIVE_LIBRARY_DIR, [] { g_engine.reset(); });
}
