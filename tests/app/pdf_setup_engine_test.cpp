// The PDF page setup against the built engine library: a pattern whose
// automatic import reads the wrong chart, rescued on the screen by marking its
// chart page and its legend page as a stitcher would; and a chart printed
// without rules read with its pages marked and its size typed.
//
// The pattern is laid out as published patterns often are: a cover with the
// design's title and a picture of the finished piece drawn as coloured
// squares, the chart page, the DMC key, and a last page with the same key in
// Anchor numbers. Read automatically, the cover's squares are taken for a
// second chart page (the chart comes out twice as high) and the last key
// overrides the DMC one (the threads come out as Anchor numbers).

#include <QtTest>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "app/screens/pdf_setup_screen.h"
#include "app/widgets/form_field.h"
#include "app/widgets/pdf_page_grid.h"
#include "app_test_support.h"
#include "support/shell_test_support.h"
#include "tests/pdf/pdf_fixtures.h"
#include "viewer_test_support.h"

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

}  // namespace

class PdfSetupEngineTest : public QObject {
  Q_OBJECT
  ViewerTestBed m_bed{ViewerChart{}};
  QString m_pdf;

 private slots:
  void initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_bed.start());
    m_pdf = m_bed.path(QStringLiteral("rose-garden.pdf"));
    const std::string bytes = rescuePatternPdf();
    QFile out(m_pdf);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
  }

  // The premise of the rescue: read without hints, the pattern gives the
  // wrong size (the cover joins the chart) and the wrong threads (the Anchor
  // key overrides the DMC key).
  void automaticImportReadsTheWrongChart() {
    const QString target = m_bed.path(QStringLiteral("automatic.oxs"));
    QFuture<ImportResult> imported = engineServices().import->importChart(ChartImport{m_pdf, target});
    QVERIFY(waitFor(imported, 60000));
    QVERIFY(!failureOf(imported));
    const std::optional<ReadChart> chart = readChart(target);
    QVERIFY(chart);
    const QString read = described(*chart);
    QVERIFY2(chart->cols != kRescueCols || chart->rows != kRescueRows, qPrintable(read));
    QVERIFY2(chart->threads != kTruthThreads, qPrintable(read));
  }

  void markedChartAndLegendPagesReadTheChartIntoTheLibrary() {
    const QString target = m_bed.path(QStringLiteral("rescued.oxs"));
    PdfSetupScreen screen(m_pdf, nullptr, [target](const QString&) {
      return QtFuture::makeReadyFuture(LibraryChoice{LibraryChoice::Kind::write, target});
    });
    screen.resize(1000, 800);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    PdfSetupState& state = screen.state();
    QVERIFY(waitUntil([&] { return state.pageCount() == 4; }, 20000));
    QVERIFY(waitUntil([&] { return state.brands().size() > 1; }, 20000));
    QVERIFY(waitUntil([&] { return !state.analyzing(); }, 60000));
    PdfPageGrid* grid = screen.pageGrid();
    QVERIFY(waitUntil([&] { return grid->tileRect(4).width() > 0 && state.hasThumbnail(4); }, 20000));

    // Pages the analysis preselected besides the chart page (the cover, read
    // as a second chart page) are tapped off, and the chart page on when it
    // is not chosen.
    for (const int page : QList<int>(state.selectedPages())) {
      if (page != kChartPage) QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->tileRect(page).center());
    }
    if (!state.selectedPages().contains(kChartPage)) {
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->tileRect(kChartPage).center());
    }
    if (state.legendPage() != kDmcKeyPage) {
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->bookmarkRect(kDmcKeyPage).center());
    }
    QCOMPARE(state.selectedPages(), QList<int>{kChartPage});
    QCOMPARE(state.legendPage(), std::optional<int>(kDmcKeyPage));
    QCOMPARE(screen.selectionLine()->text(), QStringLiteral("Chart: 2 \u00B7 Legend: 3"));

    // The threads are DMC's: chosen in the brand menu whatever was detected.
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

    QSignalSpy ready(&state, &PdfSetupState::chartReady);
    QCOMPARE(screen.readButton()->text(), QStringLiteral("Read selected pages"));
    QTest::mouseClick(screen.readButton(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return ready.size() == 1 || !state.error().isEmpty(); }, 60000));
    QCOMPARE(state.error(), QString());
    QCOMPARE(ready[0][0].toString(), target);

    const std::optional<ReadChart> chart = readChart(target);
    QVERIFY(chart);
    QCOMPARE(chart->cols, kRescueCols);
    QCOMPARE(chart->rows, kRescueRows);
    QCOMPARE(chart->stitches, qint64(kRescueCols * kRescueRows));
    QCOMPARE(chart->threads, kTruthThreads);
  }

  void markedPagesAndTypedSizeReadARulelessChart() {
    const QString pdf = m_bed.path(QStringLiteral("ruleless.pdf"));
    {
      const std::string bytes = rulelessPatternPdf();
      QFile out(pdf);
      QVERIFY(out.open(QIODevice::WriteOnly));
      QCOMPARE(out.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
    }
    const QString target = m_bed.path(QStringLiteral("ruleless.oxs"));
    PdfSetupScreen screen(pdf, nullptr, [target](const QString&) {
      return QtFuture::makeReadyFuture(LibraryChoice{LibraryChoice::Kind::write, target});
    });
    screen.resize(900, 800);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    PdfSetupState& state = screen.state();
    QVERIFY(waitUntil([&] { return state.pageCount() == 2; }, 20000));
    QVERIFY(waitUntil([&] { return state.hasThumbnail(1) && state.hasThumbnail(2); }, 20000));
    QVERIFY(waitUntil([&] { return !state.analyzing(); }, 60000));
    PdfPageGrid* grid = screen.pageGrid();
    QVERIFY(waitUntil([&] { return grid->tileRect(2).width() > 0; }));
    for (const int page : QList<int>(state.selectedPages())) {
      if (page != 2) QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->tileRect(page).center());
    }
    if (!state.selectedPages().contains(2)) {
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->tileRect(2).center());
    }
    if (state.legendPage() != 1) {
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->bookmarkRect(1).center());
    }
    QCOMPARE(state.selectedPages(), QList<int>{2});
    QCOMPARE(state.legendPage(), std::optional<int>(1));
    QTest::keyClicks(screen.widthField()->edit(), QString::number(kRulelessCols));
    QTest::keyClicks(screen.heightField()->edit(), QString::number(kRulelessRows));

    QSignalSpy ready(&state, &PdfSetupState::chartReady);
    QTest::mouseClick(screen.readButton(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return ready.size() == 1 || !state.error().isEmpty(); }, 60000));
    QCOMPARE(state.error(), QString());
    QCOMPARE(ready[0][0].toString(), target);

    const std::optional<ReadChart> chart = readChart(target);
    QVERIFY(chart);
    QCOMPARE(chart->cols, kRulelessCols);
    QCOMPARE(chart->rows, kRulelessRows);
    QCOMPARE(chart->threads, QStringList({"310", "321", "798"}));
  }
};

QTEST_MAIN(PdfSetupEngineTest)
#include "pdf_setup_engine_test.moc"
