// The chart viewer's tap on a 500 x 500 chart, through the viewer's own code:
// the tap goes through the edit queue and the bridge to the engine, which
// marks the stitch in the file; "saved" is when the engine's answer has been
// applied to the viewer's overlay, "visible" when the preview has also been
// repainted with it. The engine library is loaded as the application loads it.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/bridge/api_wrappers.h"
#include "app/bridge/native_lib.h"
#include "app/screens/chart_viewer_screen.h"

using namespace velmorin::app;

namespace {

constexpr int kSide = 500;

template <class Done>
bool spinUntil(Done done, int ms = 60000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  return done();
}

// A 500 x 500 chart in four colours, every cell stitched.
QString writeChart(const QString& folder) {
  const QString path = QDir(folder).filePath(QStringLiteral("bench_500.oxs"));
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return {};
  out.write(QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<chart><format comments="bench"/><properties oxs_version="1.0" software="velmorin" software_version="0.1" chartwidth="500" chartheight="500" charttitle="Bench" author="" copyright="" stitchesperinch="14" stitchesperinch_y="14" palettecount="4"/><palette><palette_item index="0" number="cloth" name="White" color="FFFFFF" symbol=""/><palette_item index="1" number="DMC 310" name="Black" color="000000" symbol="X"/><palette_item index="2" number="DMC 321" name="Red" color="C72B3B" symbol="O"/><palette_item index="3" number="DMC 699" name="Green" color="05652E" symbol="+"/><palette_item index="4" number="DMC 797" name="Blue" color="13477D" symbol="#"/></palette><fullstitches>)"));
  for (int y = 0; y < kSide; ++y) {
    QByteArray row;
    for (int x = 0; x < kSide; ++x) {
      row += "<stitch x=\"" + QByteArray::number(x) + "\" y=\"" + QByteArray::number(y) + "\" palindex=\"" +
             QByteArray::number(1 + (x / 125 + y / 125) % 4) + "\"/>";
    }
    out.write(row);
  }
  out.write("</fullstitches></chart>\n");
  return path;
}

struct Viewer {
  QTemporaryDir dir;
  std::unique_ptr<ChartViewerScreen> screen;
  bool ready = false;

  Viewer() {
    qputenv("TMPDIR", dir.path().toUtf8());
    auto init = NativeLib::instance().init();
    if (!spinUntil([&] { return init.isFinished(); })) return;
    const QString chart = writeChart(dir.path());
    screen = std::make_unique<ChartViewerScreen>();
    screen->resize(1200, 900);
    screen->show();
    screen->openPath(chart);
    ready = spinUntil([&] { return !screen->busy() && screen->summary().has_value(); });
  }
  bool settled() const { return !screen->busy() && !screen->rendering() && screen->pendingEdits() == 0; }
};

Viewer& viewer() {
  static Viewer v;
  return v;
}

// One tap: returns when the engine's answer is in the viewer's overlay.
void tapAndWaitForSaved(ChartViewerScreen& screen, Cell cell) {
  const qint64 before = screen.optimisticDelta();
  const int marked = screen.optimisticMarked().size() + screen.optimisticUnmarked().size();
  screen.toggleStitchAt(cell);
  spinUntil([&] {
    return screen.pendingEdits() == 0 &&
           (screen.optimisticDelta() != before ||
            screen.optimisticMarked().size() + screen.optimisticUnmarked().size() != marked);
  });
}

void BM_TapToSaved_500x500(benchmark::State& state) {
  Viewer& v = viewer();
  if (!v.ready) return state.SkipWithError("the viewer did not open the chart");
  qint64 i = 0;
  for (auto _ : state) {
    tapAndWaitForSaved(*v.screen, Cell{i % kSide, (i / kSide) % kSide});
    ++i;
  }
}
BENCHMARK(BM_TapToSaved_500x500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TapToVisibleChange_500x500(benchmark::State& state) {
  Viewer& v = viewer();
  if (!v.ready) return state.SkipWithError("the viewer did not open the chart");
  spinUntil([&] { return v.settled(); });
  qint64 i = 7;
  for (auto _ : state) {
    tapAndWaitForSaved(*v.screen, Cell{i % kSide, (i / kSide) % kSide});
    v.screen->previewArea()->repaint();  // the overlay drawn on screen
    ++i;
  }
}
BENCHMARK(BM_TapToVisibleChange_500x500)->Unit(benchmark::kMillisecond)->UseRealTime();

// The overlay's part alone: the repaint with the optimistic marks in it.
void BM_OverlayRepaint_500x500(benchmark::State& state) {
  Viewer& v = viewer();
  if (!v.ready) return state.SkipWithError("the viewer did not open the chart");
  for (auto _ : state) v.screen->previewArea()->repaint();
}
BENCHMARK(BM_OverlayRepaint_500x500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("NATIVE_LIB_DIR")) qputenv("NATIVE_LIB_DIR", VELMORIN_NATIVE_LIBRARY_DIR);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
