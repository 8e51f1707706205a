// The portable chart screen on a 500 × 500 chart of 40 colours, every cell a
// full stitch with its symbol, a third of them completed:
//
// - one painter frame into a 1200 × 800 view, at full zoom-out (scale 0.02,
//   the whole chart in 240 × 240 pixels) and at 24 units a cell (scale 1, the
//   view in the chart's middle), with grid, symbols and cursor;
// - tap to visible: a tap of the mark tool (the change itself) and the view's
//   next frame; the rest of the tap's step follows that frame;
// - the same on the whole screen (1460 × 1100): the press and release on
//   the chart view, the screen's lines and palette list brought up to date,
//   and the window's next frame;
// - the step after the frame: writing the state out to tell the change, its
//   undo step and the start of its save (the time the screen is busy after
//   the frame, before it takes the next tap);
// - tap to saved: the same tap until its save has been stored, in a library
//   of 20 such projects (about 200 MB).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <memory>

#include "app/documents/portable_chart_state.h"
#include "app/screens/portable_chart_screen.h"
#include "app/widgets/portable_chart_view.h"
#include "app/widgets/portable_chart_painter.h"
#include "portable_bench_charts.h"

namespace {

using namespace velmorin::app;
using velmorin::bench::chartText;
using velmorin::bench::kSide;

const QSize kView(1200, 800);

const PortableChart& largeChart() {
  static const PortableChart chart = PortableChart::fromOxsUtf8(chartText(0));
  return chart;
}

// One frame of the view under `transform`, as the screen draws it.
void drawFrame(QImage& target, const PortableChart& chart, const QTransform& transform, std::optional<int> cursor) {
  QPainter painter(&target);
  painter.fillRect(target.rect(), Qt::lightGray);
  painter.setTransform(transform);
  const QRectF area(0, 0, chart.width() * 24.0, chart.height() * 24.0);
  const QRectF visible = transform.inverted().mapRect(QRectF(target.rect())).intersected(area);
  painter.setClipRect(area);
  PortableChartPainter frame;
  frame.chart = &chart;
  frame.cellSize = 24;
  frame.cursor = cursor;
  frame.showGuides = true;
  frame.tool = PortableTool::mark;
  frame.paint(painter, area.size(), visible);
}

// The view centred on the chart's middle at `scale`.
QTransform middleAt(double scale) {
  const double middle = kSide * 24.0 / 2 * scale;
  return QTransform(scale, 0, 0, scale, kView.width() / 2.0 - middle, kView.height() / 2.0 - middle);
}

void BM_PainterFrame_FullZoomOut(benchmark::State& state) {
  QImage target(kView, QImage::Format_ARGB32_Premultiplied);
  const PortableChart& chart = largeChart();
  for (auto _ : state) drawFrame(target, chart, QTransform::fromScale(0.02, 0.02), 125'250);
}
BENCHMARK(BM_PainterFrame_FullZoomOut)->Unit(benchmark::kMillisecond);

void BM_PainterFrame_24UnitsACell(benchmark::State& state) {
  QImage target(kView, QImage::Format_ARGB32_Premultiplied);
  const PortableChart& chart = largeChart();
  for (auto _ : state) drawFrame(target, chart, middleAt(1.0), 125'250);
}
BENCHMARK(BM_PainterFrame_24UnitsACell)->Unit(benchmark::kMillisecond);

// Runs the event loop until the state's saves have ended.
void settle(PortableChartScreenState& screen) {
  QEventLoop loop;
  QObject::connect(&screen, &PortableChartScreenState::savesFinished, &loop, &QEventLoop::quit);
  if (screen.saving()) loop.exec();
}

// The unfinished cells of the chart's middle, one per tap.
QPointF nextUnfinishedPoint(int& turn) {
  for (;;) {
    const int column = 200 + turn % 100, row = 200 + (turn / 100) % 100;
    ++turn;
    if ((column + row) % 3 != 0) return {(column + 0.5) * 24, (row + 0.5) * 24};
  }
}

void BM_TapToVisible(benchmark::State& state) {
  velmorin::bench::Library& library = velmorin::bench::library();
  PortableChartScreenState screen(library.projects.front(), std::nullopt, library.store);
  screen.setViewport(QSizeF(kView));
  screen.setTransform(middleAt(1.0));
  QImage target(kView, QImage::Format_ARGB32_Premultiplied);
  int turn = 0;
  for (auto _ : state) {
    screen.tap(nextUnfinishedPoint(turn));
    drawFrame(target, screen.chart(), screen.transform(), screen.cursor());
    // The save runs on while the user looks; the next tap comes after it.
    state.PauseTiming();
    settle(screen);
    state.ResumeTiming();
  }
  if (screen.saveError()) state.SkipWithError(qPrintable(*screen.saveError()));
  library.projects.front() = screen.project();
}
BENCHMARK(BM_TapToVisible)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Marks the time the chart view's frame has been drawn.
class FrameClock : public QObject {
 public:
  explicit FrameClock(QWidget* view) { view->installEventFilter(this); }
  bool painted = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return false;
  }
};

void BM_ScreenTapToVisible(benchmark::State& state) {
  velmorin::bench::Library& library = velmorin::bench::library();
  PortableChartScreen screen(library.projects.front(), std::nullopt, library.store);
  screen.resize(kView.width() + 260, kView.height() + 300);
  screen.show();
  QCoreApplication::processEvents();
  PortableChartView* view = screen.chartView();
  screen.state().setTransform(middleAt(1.0));
  QCoreApplication::processEvents();
  FrameClock clock(view);
  int turn = 7500;
  for (auto _ : state) {
    const QPointF at = view->viewPoint(nextUnfinishedPoint(turn));
    clock.painted = false;
    const QPointF global = view->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &press);
    QCoreApplication::sendEvent(view, &release);
    // The window's repaint request draws the frame (unless the tap drew it already).
    if (!clock.painted) QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    state.PauseTiming();
    if (!clock.painted) state.SkipWithError("no frame");
    QCoreApplication::processEvents();
    settle(screen.state());
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  if (screen.state().saveError()) state.SkipWithError(qPrintable(*screen.state().saveError()));
  library.projects.front() = screen.state().project();
}
BENCHMARK(BM_ScreenTapToVisible)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_TapStepAfterFrame(benchmark::State& state) {
  velmorin::bench::Library& library = velmorin::bench::library();
  PortableChartScreenState screen(library.projects.front(), std::nullopt, library.store);
  int turn = 2500;
  for (auto _ : state) {
    state.PauseTiming();
    screen.tap(nextUnfinishedPoint(turn));
    state.ResumeTiming();
    screen.finishStep();
    state.PauseTiming();
    settle(screen);
    state.ResumeTiming();
  }
  if (screen.saveError()) state.SkipWithError(qPrintable(*screen.saveError()));
  library.projects.front() = screen.project();
}
BENCHMARK(BM_TapStepAfterFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_TapToSaved_LibraryOf20(benchmark::State& state) {
  velmorin::bench::Library& library = velmorin::bench::library();
  PortableChartScreenState screen(library.projects.front(), std::nullopt, library.store);
  int turn = 5000;
  for (auto _ : state) {
    screen.tap(nextUnfinishedPoint(turn));
    settle(screen);
  }
  if (screen.saveError()) state.SkipWithError(qPrintable(*screen.saveError()));
  state.counters["library_MB"] = double(library.fileBytes()) / (1024.0 * 1024.0);
  library.projects.front() = screen.project();
}
BENCHMARK(BM_TapToSaved_LibraryOf20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
