// The PDF page setup against the built engine library: patterns whose
// automatic import reads the wrong chart, rescued on the screen by marking
// their chart page and legend page as a stitcher would; and a chart printed
// without rules read with its pages marked and its size typed.
//
// The first pattern is laid out as published patterns often are: a cover with
// the design's title and a picture of the finished piece drawn as coloured
// squares, the chart page, the DMC key, and a last page with the same key in
// Anchor numbers. Read automatically, the cover's squares are taken for a
// second chart page (the chart comes out twice as high) and the last key
// overrides the DMC one (the threads come out as Anchor numbers). The second
// prints its key as a ruled table on a page of its own.

#include <QtTest>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "app/screens/pdf_setup_screen.h"
#include "app/widgets/form_field.h"
#include "app/widgets/pdf_page_grid.h"
#include "app_test_support.h"
#include "support/shell_test_support.h"
#include "tests/support/pdf_fixtures.h"
#include "viewer_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using namespace velmorin::apptest;
namespace fixtures = velmorin::test_support;

namespace {

constexpr int kRescueCols = 30;
constexpr int kRescueRows = 20;
constexpr int kChartPage = 2;
constexpr int kDmcKeyPage = 3;

const std::vector<fixtures::PatternThread> kDmcThreads = {{"310", "Black", 0, 0, 0, 'A'},
                                                           {"321", "Red", 0.78f, 0.1f, 0.2f, 'B'},
                                                           {"798", "Blue", 0.1f, 0.3f, 0.7f, 'C'},
                                                           {"702", "Green", 0.2f, 0.7f, 0.2f, 'D'}};
// The same threads as Anchor sells them, printed with the same swatches and
// symbols.
const std::vector<fixtures::PatternThread> kAnchorThreads = {{"403", "Black", 0, 0, 0, 'A'},
                                                              {"9046", "Red", 0.78f, 0.1f, 0.2f, 'B'},
                                                              {"131", "Blue", 0.1f, 0.3f, 0.7f, 'C'},
                                                              {"226", "Green", 0.2f, 0.7f, 0.2f, 'D'}};

fixtures::PatternPage rescuePattern(const std::vector<fixtures::PatternThread>& threads) {
  fixtures::PatternPage page;
  page.threads = threads;
  page.cols = kRescueCols;
  page.rows = kRescueRows;
  page.pitch = 12;
  page.x0 = 100;
  page.y0 = 300;
  page.legend_x = 100;
  page.legend_y = 700;
  return page;
}

std::string textLine(float x, float y, float size, const char* text) {
  char line[256];
  std::snprintf(line, sizeof line, "BT /F1 %.1f Tf 0 g 1 0 0 1 %.1f %.1f Tm (%s) Tj ET\n", size, x, y, text);
  return line;
}

// The cover: the title over the finished design, one coloured square a
// stitch (the threads placed as on the chart), without symbols or rules.
std::string coverPage(const fixtures::PatternPage& chart) {
  constexpr float kSquare = 8, kLeft = 180, kBottom = 320;
  std::string out = textLine(180, 720, 24, "Rose Garden") + textLine(180, 290, 10, "Finished design");
  const std::size_t count = chart.threads.size();
  char line[200];
  for (int r = 0; r < chart.rows; ++r) {
    for (int c = 0; c < chart.cols; ++c) {
      const fixtures::PatternThread& t = chart.threads[static_cast<std::size_t>(c / 7 + r / 5) % count];
      std::snprintf(line, sizeof line, "%.3f %.3f %.3f rg %.2f %.2f %.2f %.2f re f\n", t.r, t.g, t.b,
                    kLeft + static_cast<float>(c) * kSquare,
                    kBottom + static_cast<float>(chart.rows - 1 - r) * kSquare, kSquare, kSquare);
      out += line;
    }
  }
  return out;
}

// The chart page alone: ruled cells with their symbols, no legend.
std::string chartPage(const fixtures::PatternPage& chart) {
  const std::string page = fixtures::pattern_chart_page(chart);
  return page.substr(0, page.find("ET\n") + 3);
}

// A key page: a heading over the swatch, symbol, number and name rows.
std::string keyPage(fixtures::PatternPage chart, const char* heading) {
  chart.cols = 0;
  chart.rows = 0;
  const std::string page = fixtures::pattern_chart_page(chart);
  // Without cells the page's first lines are its empty rules; the key starts
  // after the chart text block.
  return textLine(100, 740, 14, heading) + page.substr(page.find("ET\n") + 3);
}

std::string rescuePatternPdf() {
  fixtures::PdfFixture pdf;
  pdf.fonts = {"Helvetica"};
  pdf.page_contents = {coverPage(rescuePattern(kDmcThreads)), chartPage(rescuePattern(kDmcThreads)),
                       keyPage(rescuePattern(kDmcThreads), "Thread key (DMC)"),
                       keyPage(rescuePattern(kAnchorThreads), "Anchor equivalents")};
  return fixtures::write_pdf(pdf);
}

struct ReadChart {
  int cols = 0;
  int rows = 0;
  qint64 stitches = 0;
  QStringList threads;  // the palette's numbers without the cloth, sorted
};

std::optional<ReadChart> readChart(const QString& path) {
  QFuture<ChartSummary> summary = engineServices().chart->summary(ChartRef{path});
  QFuture<QList<PaletteEntry>> palette = engineServices().chart->palette(ChartRef{path});
  if (!waitFor(summary) || failureOf(summary) || !waitFor(palette) || failureOf(palette)) return std::nullopt;
  ReadChart out;
  out.cols = int(summary.result().width());
  out.rows = int(summary.result().height());
  out.stitches = summary.result().fullStitchCount();
  for (const PaletteEntry& entry : palette.result()) {
    if (entry.palindex() != 0) out.threads << entry.number();
  }
  out.threads.sort();
  return out;
}

QString described(const ReadChart& chart) {
  return QStringLiteral("%1 x %2, %3 stitches, threads %4")
      .arg(chart.cols)
      .arg(chart.rows)
      .arg(chart.stitches)
      .arg(chart.threads.join(QStringLiteral(", ")));
}

const QStringList kTruthThreads = {"310", "321", "702", "798"};

constexpr int kRulelessCols = 20;
constexpr int kRulelessRows = 15;

// Drops the rules a generated page draws: its lines ("... l S").
std::string withoutRules(const std::string& content) {
  std::string out;
  std::size_t at = 0;
  while (at < content.size()) {
    const std::size_t end = content.find('\n', at);
    const std::string line = content.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    if (line.find(" l S") == std::string::npos) out += line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// Page 1: the colour legend alone. Page 2: 20 x 15 symbols in their thread
// colours, printed without a grid and without a legend.
std::string rulelessPatternPdf() {
  fixtures::PatternPage chart;
  chart.threads = {{"310", "Black", 0, 0, 0, 'A'}, {"321", "Red", 0.78f, 0.1f, 0.2f, 'B'},
                   {"798", "Blue", 0.1f, 0.3f, 0.7f, 'C'}};
  chart.cols = kRulelessCols;
  chart.rows = kRulelessRows;
  chart.pitch = 12;
  chart.x0 = 100;
  chart.y0 = 300;
  chart.legend_x = 100;
  chart.legend_y = 700;
  fixtures::PatternPage legend = chart;
  legend.cols = 0;
  legend.rows = 0;
  fixtures::PdfFixture pdf;
  pdf.fonts = {"Helvetica"};
  pdf.page_contents = {withoutRules(fixtures::pattern_chart_page(legend)), withoutRules(chartPage(chart))};
  return fixtures::write_pdf(pdf);
}

// Page 1: the chart alone. Page 2: its key as a ruled table, a row of rules
// between the threads and a column rule between swatch, symbol and text.
std::string ruledKeyPatternPdf() {
  const fixtures::PatternPage chart = rescuePattern(kDmcThreads);
  std::string key = keyPage(chart, "Thread key") + "0.30 w 0 G\n";
  const float top = chart.legend_y + 11, rowHeight = 13, left = chart.legend_x - 3, right = chart.legend_x + 200;
  const float bottom = top - rowHeight * static_cast<float>(chart.threads.size());
  char line[200];
  for (std::size_t i = 0; i <= chart.threads.size(); ++i) {
    const float y = top - rowHeight * static_cast<float>(i);
    std::snprintf(line, sizeof line, "%.1f %.1f m %.1f %.1f l S\n", left, y, right, y);
    key += line;
  }
  for (const float x : {left, chart.legend_x + 12, chart.legend_x + 27, right}) {
    std::snprintf(line, sizeof line, "%.1f %.1f m %.1f %.1f l S\n", x, top, x, bottom);
    key += line;
  }
  fixtures::PdfFixture pdf;
  pdf.fonts = {"Helvetica"};
  pdf.page_contents = {chartPage(chart), key};
  return fixtures::write_pdf(pdf);
}

}  // namespace

class PdfSetupEngineTest : public QObject {
  Q_OBJECT
  ViewerTestBed m_bed{ViewerChart{}};

  QString written(const QString& name, const std::string& bytes) {
    const QString path = m_bed.path(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
      return {};
    }
    return path;
  }

  // The premise of a rescue: read without hints, the pattern does not give
  // the chart of `cols` x `rows` stitches in `threads`; `wrongSize` and
  // `wrongThreads` say which of the two it misses.
  void expectAutomaticMisread(const QString& pdf, int cols, int rows, const QStringList& threads, bool wrongSize,
                              bool wrongThreads) {
    const QString target = m_bed.path(QFileInfo(pdf).completeBaseName() + QStringLiteral("-automatic.oxs"));
    QFuture<ImportResult> imported = engineServices().import->importChart(ChartImport{pdf, target});
    QVERIFY(waitFor(imported, 60000));
    QVERIFY(!failureOf(imported));
    const std::optional<ReadChart> chart = readChart(target);
    QVERIFY(chart);
    const QString read = described(*chart);
    if (wrongSize) QVERIFY2(chart->cols != cols || chart->rows != rows, qPrintable(read));
    if (wrongThreads) QVERIFY2(chart->threads != threads, qPrintable(read));
  }

  // What a stitcher does on the page setup: taps off the preselected pages
  // other than the chart page, taps the chart page and the legend page's
  // bookmark, picks DMC in the brand menu, types the size when given, and
  // reads the selected pages into `target`.
  void readMarkedPages(const QString& pdf, int pageCount, int chartPage, int legendPage, const QString& target,
                       std::optional<QSize> typedSize = std::nullopt) {
    PdfSetupScreen screen(pdf, nullptr, [target](const QString&) {
      return QtFuture::makeReadyFuture(LibraryChoice{LibraryChoice::Kind::write, target});
    });
    screen.resize(1000, 800);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    PdfSetupState& state = screen.state();
    QVERIFY(waitUntil([&] { return state.pageCount() == pageCount; }, 20000));
    QVERIFY(waitUntil([&] { return state.brands().size() > 1; }, 20000));
    QVERIFY(waitUntil([&] { return !state.analyzing(); }, 60000));
    PdfPageGrid* grid = screen.pageGrid();
    QVERIFY(waitUntil([&] { return grid->tileRect(pageCount).width() > 0 && state.hasThumbnail(pageCount); }, 20000));

    for (const int page : QList<int>(state.selectedPages())) {
      if (page != chartPage) QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->tileRect(page).center());
    }
    if (!state.selectedPages().contains(chartPage)) {
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->tileRect(chartPage).center());
    }
    if (state.legendPage() != legendPage) {
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->bookmarkRect(legendPage).center());
    }
    QCOMPARE(state.selectedPages(), QList<int>{chartPage});
    QCOMPARE(state.legendPage(), std::optional<int>(legendPage));
    QCOMPARE(screen.selectionLine()->text(),
             QStringLiteral("Chart: %1 \u00B7 Legend: %2").arg(chartPage).arg(legendPage));

    QComboBox* brands = screen.brandMenu();
    const int dmc = brands->findText(QStringLiteral("DMC"));
    QVERIFY(dmc >= 0);
    brands->showPopup();
    QAbstractItemView* list = brands->view();
    QVERIFY(QTest::qWaitForWindowExposed(list->window()));
    list->scrollTo(brands->model()->index(dmc, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(brands->model()->index(dmc, 0)).center());
    QVERIFY(waitUntil([&] { return !list->window()->isVisible(); }));
    QCOMPARE(brands->currentText(), QStringLiteral("DMC"));
    QCOMPARE(state.brand(), QStringLiteral("DMC"));

    if (typedSize) {
      QTest::keyClicks(screen.widthField()->edit(), QString::number(typedSize->width()));
      QTest::keyClicks(screen.heightField()->edit(), QString::number(typedSize->height()));
    }

    QSignalSpy ready(&state, &PdfSetupState::chartReady);
    QCOMPARE(screen.readButton()->text(), QStringLiteral("Read selected pages"));
    QTest::mouseClick(screen.readButton(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return ready.size() == 1 || !state.error().isEmpty(); }, 60000));
    QCOMPARE(state.error(), QString());
    QCOMPARE(ready[0][0].toString(), target);
  }

  static void expectChart(const QString& path, int cols, int rows, const QStringList& threads) {
    const std::optional<ReadChart> chart = readChart(path);
    QVERIFY(chart);
    QCOMPARE(chart->cols, cols);
    QCOMPARE(chart->rows, rows);
    QCOMPARE(chart->stitches, qint64(cols * rows));
    QCOMPARE(chart->threads, threads);
  }

 private slots:
  void initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_bed.start());
  }

  // Read automatically, the cover joins the chart (twice as high) and the
  // Anchor key overrides the DMC key; marking the chart page and the DMC key
  // reads the chart.
  void coverAndSecondKeyRescuedByMarkingTheChartAndItsKey() {
    const QString pdf = written(QStringLiteral("rose-garden.pdf"), rescuePatternPdf());
    QVERIFY(!pdf.isEmpty());
    expectAutomaticMisread(pdf, kRescueCols, kRescueRows, kTruthThreads, true, true);
    if (QTest::currentTestFailed()) return;
    const QString target = m_bed.path(QStringLiteral("rose-garden.oxs"));
    readMarkedPages(pdf, 4, kChartPage, kDmcKeyPage, target);
    if (QTest::currentTestFailed()) return;
    expectChart(target, kRescueCols, kRescueRows, kTruthThreads);
  }

  // Read automatically, the ruled key fits a lattice: it is joined to the
  // chart as more rows, and its rows are never read as a legend, so the
  // threads are named after their colours. Marked as the legend page and not
  // as a chart page, it is read as the key it is.
  void ruledKeyRescuedByMarkingItAsTheLegendPage() {
    const QString pdf = written(QStringLiteral("ruled-key.pdf"), ruledKeyPatternPdf());
    QVERIFY(!pdf.isEmpty());
    expectAutomaticMisread(pdf, kRescueCols, kRescueRows, kTruthThreads, true, true);
    if (QTest::currentTestFailed()) return;
    const QString target = m_bed.path(QStringLiteral("ruled-key.oxs"));
    readMarkedPages(pdf, 2, 1, 2, target);
    if (QTest::currentTestFailed()) return;
    expectChart(target, kRescueCols, kRescueRows, kTruthThreads);
  }

  void markedPagesAndTypedSizeReadARulelessChart() {
    const QString pdf = written(QStringLiteral("ruleless.pdf"), rulelessPatternPdf());
    QVERIFY(!pdf.isEmpty());
    const QString target = m_bed.path(QStringLiteral("ruleless.oxs"));
    readMarkedPages(pdf, 2, 2, 1, target, QSize(kRulelessCols, kRulelessRows));
    if (QTest::currentTestFailed()) return;
    expectChart(target, kRulelessCols, kRulelessRows, {"310", "321", "798"});
  }
};

VELMORIN_APP_SUITE_MAIN("pdf_setup_engine", PdfSetupEngineTest)
#include "pdf_setup_engine_test.moc"
