// The PDF page setup screen on a generated pattern PDF of 300 A4 pages (each
// a ruled grid of 60 x 80 cells with a symbol in every tenth cell and a page
// title), shown in a 1200 x 900 window under the platform's PDF renderer:
//
// - first thumbnail: from making the screen to the first tile drawn with its
//   page's picture; all visible: until every tile on screen has one;
// - scroll through: the grid scrolled from the first page to the last, a
//   screenful at a time, each screenful's thumbnails waited for; the peak of
//   the thumbnail cache's pictures and the process's peak resident size are
//   reported.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include "app/screens/pdf_setup_screen.h"
#include "app/widgets/pdf_page_grid.h"
#include "support/engine_doubles.h"

using namespace velmorin::app;

namespace {

constexpr int kPages = 300;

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

const QString& patternPdf() {
  static QTemporaryDir dir;
  static const QString path = [] {
    const QString file = dir.filePath(QStringLiteral("pattern_300.pdf"));
    QPdfWriter writer(file);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 6));
    for (int page = 1; page <= kPages; ++page) {
      if (page > 1) writer.newPage();
      painter.drawText(QPointF(40, 40), QStringLiteral("Pattern page %1").arg(page));
      painter.setPen(QPen(Qt::black, 0.3));
      for (int c = 0; c <= 60; ++c) painter.drawLine(QLineF(40 + c * 8.5, 80, 40 + c * 8.5, 80 + 80 * 8.5));
      for (int r = 0; r <= 80; ++r) painter.drawLine(QLineF(40, 80 + r * 8.5, 40 + 60 * 8.5, 80 + r * 8.5));
      for (int i = 0; i < 60 * 80; i += 10) {
        painter.drawText(QPointF(42 + (i % 60) * 8.5, 87 + (i / 60) * 8.5), QStringLiteral("X"));
      }
    }
    return file;
  }();
  return path;
}

long peakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Setup {
  velmorin::apptest::EngineDoubles doubles;
  std::unique_ptr<PdfSetupScreen> screen;
  Setup() {
    screen = std::make_unique<PdfSetupScreen>(
        patternPdf(), nullptr,
        [](const QString&) { return QtFuture::makeReadyFuture(LibraryChoice{}); }, doubles.services());
    screen->resize(1200, 900);
    screen->show();
  }
  bool visibleDrawn() {
    const auto visible = screen->pageGrid()->visiblePages();
    if (!visible) return false;
    for (int page = visible->first; page <= visible->second; ++page) {
      if (!screen->state().hasThumbnail(page)) return false;
    }
    return true;
  }
};

void BM_PdfSetup_FirstThumbnails(benchmark::State& state) {
  patternPdf();
  double first = 0;
  double all = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    Setup setup;
    if (!spinUntil([&] { return !setup.screen->state().cachedPages().isEmpty(); })) {
      state.SkipWithError("no thumbnail came");
      return;
    }
    first += clock.nsecsElapsed() / 1e6;
    if (!spinUntil([&] { return setup.visibleDrawn(); })) {
      state.SkipWithError("the visible thumbnails did not come");
      return;
    }
    all += clock.nsecsElapsed() / 1e6;
  }
  state.counters["first_thumbnail_ms"] = first / double(state.iterations());
  state.counters["all_visible_ms"] = all / double(state.iterations());
}
BENCHMARK(BM_PdfSetup_FirstThumbnails)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PdfSetup_ScrollThrough(benchmark::State& state) {
  patternPdf();
  qint64 peakCache = 0;
  for (auto _ : state) {
    Setup setup;
    PdfPageGrid* grid = setup.screen->pageGrid();
    if (!spinUntil([&] { return setup.visibleDrawn(); })) {
      state.SkipWithError("the visible thumbnails did not come");
      return;
    }
    QScrollBar* bar = grid->verticalScrollBar();
    while (bar->value() < bar->maximum()) {
      bar->setValue(bar->value() + grid->viewport()->height());
      if (!spinUntil([&] { return setup.visibleDrawn(); })) {
        state.SkipWithError("a screenful's thumbnails did not come");
        return;
      }
    }
    peakCache = std::max(peakCache, setup.screen->state().peakThumbnailBytes());
  }
  state.counters["thumbnail_cache_peak_MB"] = double(peakCache) / (1024.0 * 1024.0);
  state.counters["process_peak_rss_MB"] = double(peakResidentKb()) / 1024.0;
}
BENCHMARK(BM_PdfSetup_ScrollThrough)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
