// The chart viewer's tap on a 500 x 500 chart, through the viewer's own code:
// the tap is hit-tested, shown in the overlay, and goes through the edit queue
// and the bridge to the engine, which marks the stitch in the file. "Visible"
// is when the preview has been repainted with the mark, "saved" when the
// engine's answer is in the viewer. The engine library is loaded as the
// application loads it.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "app/bridge/api_wrappers.h"
#include "app/bridge/native_lib.h"
#include "app/controllers/chart_view_model.h"
#include "app/documents/chart_document.h"
#include "app/screens/chart_viewer_screen.h"
#include "app/widgets/chart_canvas.h"
#include "app/widgets/chart_tools.h"
#include "bench/app_bench_main.h"

using namespace velmorin::app;

namespace {

constexpr int kSide = 500;

// Runs the event loop until `done` holds. The loop sleeps while no event is
// due, as the application's does: polling without pause would take a share
// of the CPU from the engine's workers and the threads the screen waits
// for. What `done` looks for changes on this thread, with an event; a slow
// timer only bounds the wait.
template <class Done>
bool spinUntil(Done done, int ms = 60000) {
  QDeadlineTimer deadline(ms);
  QTimer wake;
  wake.start(20);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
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
    screen->document()->open(chart);
    ready = spinUntil([&] { return !document().busy() && document().summary().has_value(); });
  }
  ChartDocument& document() const { return *screen->document(); }
  bool settled() const { return !document().busy() && !document().rendering() && document().pendingEdits() == 0; }
};

// Made on first use and closed before the application object goes, so the
// scratch folder is removed.
std::unique_ptr<Viewer> g_viewer;

Viewer& viewer() {
  if (!g_viewer) g_viewer = std::make_unique<Viewer>();
  return *g_viewer;
}

// The shown block of cells the benchmark taps in: large enough on screen to
// mark, as a stitcher would zoom in before tapping.
constexpr CellRect kTapped{0, 0, 19, 14};

// The centre of a cell in the preview's own coordinates.
QPointF cellCentre(const ChartViewerScreen& screen, Cell cell) {
  const auto fitted = screen.canvas()->fittedRect();
  const double w = fitted->width() / double(kSide);
  const double h = fitted->height() / double(kSide);
  return {fitted->left() + (double(cell.x) + 0.5) * w, fitted->top() + (double(cell.y) + 0.5) * h};
}

Cell tappedCell(qint64 i) {
  const qint64 columns = kTapped.maxX - kTapped.minX + 1;
  const qint64 rows = kTapped.maxY - kTapped.minY + 1;
  return Cell{kTapped.minX + i % columns, kTapped.minY + (i / columns) % rows};
}

// Zooms onto the tapped block and waits until the viewer knows its stitches.
bool zoomOntoTapped(Viewer& v) {
  spinUntil([&] { return v.settled(); });
  v.screen->canvas()->zoomToChartRect(kTapped);
  return spinUntil([&] {
    for (qint64 i = 0; i < kTapped.cellCount(); ++i) {
      if (!v.document().knownStitches().knows(tappedCell(i))) return false;
    }
    return v.settled();
  });
}

bool shownMarked(const ChartViewerScreen& screen, Cell cell) { return screen.document()->optimisticMarked().contains(cell); }
bool shownUnmarked(const ChartViewerScreen& screen, Cell cell) {
  return screen.document()->optimisticUnmarked().contains(cell);
}

// One tap as the canvas passes it on to its tool; returns once the overlay shows it.
void tap(ChartViewerScreen& screen, Cell cell) {
  const bool wasMarked = shownMarked(screen, cell);
  const bool wasUnmarked = shownUnmarked(screen, cell);
  screen.tapTool()->tap(cellCentre(screen, cell));
  spinUntil([&] { return shownMarked(screen, cell) != wasMarked || shownUnmarked(screen, cell) != wasUnmarked; });
}

// Tap to saved: until the engine has written the file and its answer is in
// the viewer.
void BM_TapToSaved_500x500(benchmark::State& state) {
  Viewer& v = viewer();
  if (!v.ready || !zoomOntoTapped(v)) return state.SkipWithError("the viewer did not open the chart");
  qint64 i = 0;
  for (auto _ : state) {
    tap(*v.screen, tappedCell(i++));
    spinUntil([&] { return v.document().pendingEdits() == 0; });
  }
}
BENCHMARK(BM_TapToSaved_500x500)->Unit(benchmark::kMillisecond)->UseRealTime();

// Tap to visible change: the optimistic mark drawn on screen. The engine's
// edit finishes outside the timed part, so each tap starts from a quiet queue.
void BM_TapToVisibleChange_500x500(benchmark::State& state) {
  Viewer& v = viewer();
  if (!v.ready || !zoomOntoTapped(v)) return state.SkipWithError("the viewer did not open the chart");
  qint64 i = 7;
  for (auto _ : state) {
    tap(*v.screen, tappedCell(i++));
    v.screen->canvas()->repaint();  // the overlay drawn on screen
    state.PauseTiming();
    spinUntil([&] { return v.document().pendingEdits() == 0; });
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TapToVisibleChange_500x500)->Unit(benchmark::kMillisecond)->UseRealTime();

// The overlay's part alone: the repaint with the optimistic marks in it.
void BM_OverlayRepaint_500x500(benchmark::State& state) {
  Viewer& v = viewer();
  if (!v.ready) return state.SkipWithError("the viewer did not open the chart");
  for (auto _ : state) v.screen->canvas()->repaint();
}
BENCHMARK(BM_OverlayRepaint_500x500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return velmorin::bench::runAppBenchmarks(argc, argv, VELMORIN_NATIVE_LIBRARY_DIR, [] { g_viewer.reset(); });
}
