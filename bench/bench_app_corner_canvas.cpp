// The manual region editor's corner canvas over a 7000 x 5000 page picture
// (a ruled chart page), shown offscreen at 1200 x 800: one frame while a
// corner handle is dragged (the pointer move, the corner update and the
// repaint) with the whole picture in view, at zoom 1 and at zoom 4; and the
// first zoomed-out frame of a new picture, which makes its smaller copies.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "app/widgets/corner_canvas.h"

using namespace velmorin::app;

namespace {

QImage chartPage() {
  QImage page(7000, 5000, QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter painter(&page);
  painter.setPen(QPen(Qt::black, 2));
  for (int x = 200; x <= 6800; x += 40) painter.drawLine(x, 200, x, 4800);
  for (int y = 200; y <= 4800; y += 40) painter.drawLine(200, y, 6800, y);
  for (int i = 0; i < 4000; ++i) {
    painter.fillRect(QRect(200 + (i * 97 % 165) * 40, 200 + (i * 31 % 115) * 40, 40, 40),
                     QColor::fromHsv(i * 37 % 360, 160, 220));
  }
  return page;
}

const QImage& page() {
  static const QImage picture = chartPage();
  return picture;
}

// The canvas with one drawn region whose corners follow its signal.
struct Board {
  CornerCanvas canvas;
  QList<ParseRegion> regions{ParseRegion{{QPointF(1000, 800), QPointF(5000, 800), QPointF(5000, 4000), QPointF(1000, 4000)},
                                         PageRole::pattern, 50, 50}};
  Board() {
    canvas.resize(1200, 800);
    canvas.setImage(page());
    canvas.setRegions(regions, 0);
    QObject::connect(&canvas, &CornerCanvas::cornersChanged, [this](const QList<QPointF>& corners) {
      regions[0].corners = corners;
      canvas.setRegions(regions, 0);
    });
    canvas.show();
    QCoreApplication::processEvents();
  }
  void send(QEvent::Type type, QPointF at, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, canvas.mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&canvas, &event);
  }
};

void BM_CornerDragFrame(benchmark::State& state) {
  Board board;
  const double zoom = state.range(0) == 0 ? board.canvas.minScale() : double(state.range(0));
  board.canvas.setView(zoom, {});
  // Centre the dragged corner (bottom-right) in the canvas.
  const QPointF corner = board.canvas.imageToCanvas(board.regions[0].corners[2]);
  board.canvas.setView(zoom, board.canvas.translation() + QPointF(600, 400) - corner);
  const QPointF start = board.canvas.imageToCanvas(board.regions[0].corners[2]);
  board.send(QEvent::MouseButtonPress, start, Qt::LeftButton);
  board.canvas.repaint();
  int step = 0;
  for (auto _ : state) {
    // Back and forth within the canvas, clear of the edge-panning zone.
    const double offset = (step++ % 40) - 20;
    board.send(QEvent::MouseMove, start + QPointF(offset * 3, offset * 2), Qt::LeftButton);
    board.canvas.repaint();
  }
  board.send(QEvent::MouseButtonRelease, start, Qt::NoButton);
  state.counters["drawn_level"] = board.canvas.drawnLevel();
}
// 0: the whole picture in view.
BENCHMARK(BM_CornerDragFrame)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_FirstZoomedOutFrame(benchmark::State& state) {
  Board board;
  for (auto _ : state) {
    state.PauseTiming();
    QImage copy = page().copy();  // a new picture: no smaller copies yet
    state.ResumeTiming();
    board.canvas.setImage(copy);
    board.canvas.setView(board.canvas.minScale(), {});
    board.canvas.repaint();
  }
}
BENCHMARK(BM_FirstZoomedOutFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  page();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
