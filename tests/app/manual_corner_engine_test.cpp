// The manual region editor against the built engine library: regions drawn
// on the canvas of generated pattern PDFs are read into the true chart, the
// chart in one file with its key in another, and a chart re-read in place.

#include <QtTest>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include "app/screens/manual_corner_screen.h"
#include "app/widgets/corner_canvas.h"
#include "app_test_support.h"
#include "support/shell_test_support.h"
#include "tests/support/pdf_fixtures.h"
#include "viewer_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using namespace velmorin::apptest;
namespace fixtures = velmorin::test_support;

namespace {

// checkTruthChart measures written charts against these two sizes, while the rectangles drawn in
// the tests are literal numbers. A change here therefore needs new rectangles too.
constexpr int kCols = 20;
constexpr int kRows = 15;

fixtures::PatternPage manualPatternPage() {
  fixtures::PatternPage page;
  // checkTruthChart lists these three numbers with "DMC " in front, so a thread added or changed
  // here needs the same change there.
  page.threads = {{"310", "Black", 0, 0, 0, 'A'}, {"321", "Red", 0.78f, 0.1f, 0.2f, 'B'},
                  {"798", "Blue", 0.1f, 0.3f, 0.7f, 'C'}};
  page.cols = kCols;
  page.rows = kRows;
  // Together with x0 and y0 this puts the grid at 100 to 340 across (20 × 12 = 240) and 300 to 480
  // upwards (15 × 12 = 180), which is the rectangle the tests draw.
  page.pitch = 12;
  page.x0 = 100;
  page.y0 = 300;
  page.line_width = 0.4f;
  page.legend_x = 100;
  page.legend_y = 700;
  return page;
}

// Pages of generated content, written to `path`.
bool writeManualPdf(const QString& path, std::vector<std::string> pages) {
  fixtures::PdfFixture pdf;
  pdf.fonts = {"Helvetica"};
  pdf.page_contents = std::move(pages);
  const std::string bytes = fixtures::write_pdf(pdf);
  QFile out(path);
  // A file that cannot be opened, or that takes fewer bytes than given, yields false. The QFile
  // destructor closes the file on return, so it can be loaded straight afterwards.
  return out.open(QIODevice::WriteOnly) && out.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

// The chart's grid and symbols without the legend beside them.
std::string chartOnly() {
  const std::string page = fixtures::pattern_chart_page(manualPatternPage());
  // Cuts just behind the first "ET\n", the end of a PDF text block, and keeps those three
  // characters so that the block stays closed. This relies on the grid and symbols coming before
  // the legend's text.
  return page.substr(0, page.find("ET\n") + 3);
}

// The legend alone.
std::string legendOnly() {
  fixtures::PatternPage legend = manualPatternPage();
  // Without cells just the legend is left, still at its usual place, so the rectangle used on the
  // combined page fits this one too.
  legend.cols = 0;
  legend.rows = 0;
  return fixtures::pattern_chart_page(legend);
}

// A rectangle given in page points (y upwards) as picture pixels of the shown page.
QList<QPointF> pointsToPicture(const ManualCornerState& state, double left, double bottom, double right, double top) {
  // Size and scale come from the page shown at this moment, so a caller has to wait for a file or
  // page change to finish before converting.
  const QSize picture = state.image().size();
  const QSizeF page = state.file()->pageSize();
  const double sx = picture.width() / page.width();
  const double sy = picture.height() / page.height();
  // Page y grows upwards and picture y downwards, hence the subtraction. At 2 pixels per point on
  // a page 800 points high, (100, 480) becomes (200, 640).
  const auto px = [&](double x, double y) { return QPointF(x * sx, (page.height() - y) * sy); };
  // The order is top left, top right, bottom right, bottom left. dragOn depends on entries 0 and 2
  // being opposite corners.
  return {px(left, top), px(right, top), px(right, bottom), px(left, bottom)};
}

// Drags a rectangle on the canvas over the picture rectangle given, the
// whole picture in view.
void dragOn(CornerCanvas* canvas, const QList<QPointF>& corners) {
  canvas->setView(canvas->minScale(), {});
  // Rounding to whole widget pixels moves the corners a little, and more so in picture pixels when
  // the picture is scaled down. placeExactly makes up for it.
  const QPoint from = canvas->imageToCanvas(corners[0]).toPoint();
  const QPoint to = canvas->imageToCanvas(corners[2]).toPoint();
  QTest::mousePress(canvas, Qt::LeftButton, {}, from);
  // Built by hand so that it reports the left button as held while naming no button as its cause,
  // as a move within a real drag does.
  QMouseEvent move(QEvent::MouseMove, QPointF(to), canvas->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(canvas, &move);
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
}

// The drawn region's corners come from a drag in widget pixels: put the exact
// corners back so the chart area is the one meant.
void placeExactly(ManualCornerState& state, int index, const QList<QPointF>& corners) {
  // cornersChanged takes no index, so the region has to be made active first. It stays active
  // afterwards, and the first test counts on that when it types the columns and rows.
  state.setActiveRegion(index);
  state.cornersChanged(corners);
}

}  // namespace

// Each reading test writes its PDFs into the folder of one shared bed, opens a screen on them,
// marks a chart and a legend rectangle, starts the reading and compares the resulting chart with
// the generated pattern. Because the bed and its engine live for the whole suite, every test uses
// file names of its own. The first test goes through buttons, fields and mouse; the others mostly
// call the state directly.
class ManualCornerEngineTest : public QObject {
  Q_OBJECT
  ViewerTestBed m_bed{ViewerChart{}};

  // Owns the screen, which is destroyed when the test leaves its scope, and keeps the path that
  // the destination hook answers with so a test can compare against it.
  struct Opened {
    std::unique_ptr<ManualCornerScreen> screen;
    QString target;
  };

  // Without reparseTarget the reading goes to targetName; with one, that chart is rewritten in
  // place. An empty confirm leaves the progress hook unset, which suits tests that write a new
  // chart.
  Opened open(const QString& source, std::optional<QString> reparseTarget, const QString& targetName,
              std::function<QFuture<bool>(qint64)> confirm = {}) {
    Opened opened;
    opened.target = m_bed.path(targetName);
    ManualCornerState::Hooks hooks;
    // The target is captured by value because the hook is called after this function has returned.
    // It answers at once, whatever name is suggested to it.
    hooks.chooseDestination = [target = opened.target](const QString&) {
      return QtFuture::makeReadyFuture(LibraryChoice{LibraryChoice::Kind::write, target});
    };
    hooks.confirmReplaceProgress = std::move(confirm);
    opened.screen = std::make_unique<ManualCornerScreen>(source, reparseTarget, nullptr, hooks);
    opened.screen->resize(1100, 800);
    opened.screen->show();
    return opened;
  }

  static bool shows(ManualCornerScreen& screen, const QString& path) {
    // The path alone is not enough: waiting for busy to end as well ensures that the picture
    // checked next belongs to a finished load.
    return waitUntil([&] { return screen.state().path() == path && !screen.state().busy(); }, 30000) &&
           !screen.state().image().isNull();
  }

  // A failing QVERIFY or QCOMPARE leaves just this helper and not the test that called it, so the
  // tests call it as their last step.
  void checkTruthChart(const QString& chart) {
    QFuture<ChartSummary> summary = engineServices().chart->summary(ChartRef{chart});
    QVERIFY(waitFor(summary));
    QVERIFY(!failureOf(summary));
    QCOMPARE(summary.result().width(), kCols);
    QCOMPARE(summary.result().height(), kRows);
    // Every cell of the generated grid holds a symbol, so 20 × 15 = 300 full stitches are
    // expected. One missed cell already fails here.
    QCOMPARE(summary.result().fullStitchCount(), kCols * kRows);
    QFuture<QList<PaletteEntry>> palette = engineServices().chart->palette(ChartRef{chart});
    QVERIFY(waitFor(palette));
    QVERIFY(!failureOf(palette));
    QStringList numbers;
    // Entry 0 is the cloth.
    for (const PaletteEntry& entry : palette.result()) {
      if (entry.palindex() != 0) numbers << entry.number();
    }
    // Sorted so that the comparison does not depend on the order in which the threads were found.
    numbers.sort();
    QCOMPARE(numbers, QStringList({"DMC 310", "DMC 321", "DMC 798"}));
  }

 private slots:
  void initTestCase() {
    // Redirects the standard paths to test locations, and has to happen before the bed starts so
    // that nothing looks up the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_bed.start());
  }

  void patternAndLegendRegionsOnOnePageReadTheTruthChart() {
    const QString pdf = m_bed.path(QStringLiteral("manual.pdf"));
    QVERIFY(writeManualPdf(pdf, {fixtures::pattern_chart_page(manualPatternPage())}));
    Opened opened = open(pdf, std::nullopt, QStringLiteral("manual.oxs"));
    ManualCornerScreen& screen = *opened.screen;
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QVERIFY(shows(screen, pdf));
    ManualCornerState& state = screen.state();

    const QList<QPointF> chart = pointsToPicture(state, 100, 300, 340, 480);
    screen.markChartButton()->click();
    dragOn(screen.canvas(), chart);
    // The drag fills the region added by the button, and a further undrawn one is left waiting
    // behind it.
    QCOMPARE(state.regions().size(), 2);
    placeExactly(state, 0, chart);
    // Selecting the old text first makes the typed digits replace it instead of being added to it.
    screen.colsField()->selectAll();
    QTest::keyClicks(screen.colsField(), QString::number(kCols));
    screen.rowsField()->selectAll();
    QTest::keyClicks(screen.rowsField(), QString::number(kRows));
    QCOMPARE(state.regions()[0].cols, kCols);
    QCOMPARE(state.regions()[0].rows, kRows);

    const QList<QPointF> legend = pointsToPicture(state, 94, 668, 240, 712);
    screen.markLegendButton()->click();
    dragOn(screen.canvas(), legend);
    // The drawn legend is the last but one, as an undrawn region again follows it. With the chart
    // at 0 and its leftover at 1, the list has four entries and the legend is at 2.
    placeExactly(state, int(state.regions().size()) - 2, legend);
    QCOMPARE(state.regions()[2].role, PageRole::legend);

    screen.readButton()->click();
    // Waiting for an error as well ends the wait early on failure, and the next comparison then
    // prints the message.
    QVERIFY(waitUntil([&] { return state.summary().has_value() || !state.error().isEmpty(); }, 60000));
    QCOMPARE(state.error(), QString());
    QCOMPARE(state.summary()->width(), kCols);
    QCOMPARE(state.summary()->height(), kRows);
    QVERIFY(!state.preview().isEmpty());
    QVERIFY(waitUntil([&] { return screen.openInViewerButton()->isVisible(); }));

    // A look at the screen as a stitcher sees it, when a folder is given.
    const QString shots = qEnvironmentVariable("VELMORIN_SCREENSHOT_DIR");
    QVERIFY(waitUntil([&] { return screen.summaryCard()->isVisible(); }));
    QTest::qWait(50);
    if (!shots.isEmpty()) screen.grab().save(QDir(shots).filePath(QStringLiteral("manual_corner_screen.png")));

    // The spy has to exist before the click, or a signal sent early would be missed.
    QSignalSpy ready(&state, &ManualCornerState::chartReady);
    screen.openInViewerButton()->click();
    QVERIFY(waitUntil([&] { return ready.size() == 1 || !state.error().isEmpty(); }, 60000));
    QCOMPARE(state.error(), QString());
    QCOMPARE(ready[0][0].toString(), opened.target);
    checkTruthChart(opened.target);
  }

  void theChartInOneFileAndItsKeyInAnother() {
    const QString chartPdf = m_bed.path(QStringLiteral("chart-only.pdf"));
    const QString keyPdf = m_bed.path(QStringLiteral("key-only.pdf"));
    QVERIFY(writeManualPdf(chartPdf, {chartOnly()}));
    // The key's first page is an empty text block, so the legend is found only if the page number
    // travels with its region.
    QVERIFY(writeManualPdf(keyPdf, {std::string("BT ET\n"), legendOnly()}));
    Opened opened = open(chartPdf, std::nullopt, QStringLiteral("two-files.oxs"));
    ManualCornerScreen& screen = *opened.screen;
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QVERIFY(shows(screen, chartPdf));
    ManualCornerState& state = screen.state();
    // Set before drawing, so the region about to be drawn takes over these counts.
    state.setColsText(QString::number(kCols));
    state.setRowsText(QString::number(kRows));
    state.regionDrawn(pointsToPicture(state, 100, 300, 340, 480));

    screen.chooseFile(keyPdf);
    QVERIFY(shows(screen, keyPdf));
    // The argument is an offset and not a page number: 1 leads from page 1 to page 2.
    state.gotoPdfPage(1);
    QVERIFY(waitUntil([&] { return state.currentPage() == 2 && !state.busy(); }, 30000));
    state.addRegion(PageRole::legend);
    state.regionDrawn(pointsToPicture(state, 94, 668, 240, 712));
    QVERIFY(state.multiFile());

    QSignalSpy ready(&state, &ManualCornerState::chartReady);
    state.parseAndOpen();
    QVERIFY(waitUntil([&] { return ready.size() == 1 || !state.error().isEmpty(); }, 60000));
    QCOMPARE(state.error(), QString());
    QVERIFY(state.reparseLog()->startsWith(QStringLiteral("Multi-source reparse")));
    checkTruthChart(opened.target);
  }

  void adjustModeRewritesTheChartInPlaceAfterAskingAboutItsProgress() {
    const QString pdf = m_bed.path(QStringLiteral("adjust.pdf"));
    QVERIFY(writeManualPdf(pdf, {fixtures::pattern_chart_page(manualPatternPage())}));
    const QString chart = m_bed.path(QStringLiteral("adjust.oxs"));
    // A first reading with a wrong size, with one stitch marked since.
    {
      // The corners are in page points, top left first. Reading 10 by 10 cells from a 20 by 15
      // grid gives a chart that the later reading visibly has to replace.
      QFuture<QString> first = engineServices().import->userGridToOxs(
          UserGridRead{pdf, {QPointF(100, 480), QPointF(340, 480), QPointF(340, 300), QPointF(100, 300)}, 10, 10, 0,
                       "DMC"},
          chart);
      QVERIFY(waitFor(first));
      QVERIFY(!failureOf(first));
      QFuture<bool> marked = engineServices().chart->toggleStitch(CellRef{chart, Cell{0, 0}});
      QVERIFY(waitFor(marked));
      QVERIFY(!failureOf(marked));
    }
    QList<qint64> asked;
    bool agree = false;
    // Both locals are captured by reference, so the answer can be changed between clicks. They are
    // declared before the screen and thus outlive it.
    Opened opened = open(pdf, chart, QStringLiteral("unused.oxs"), [&](qint64 marked) {
      asked << marked;
      return QtFuture::makeReadyFuture(agree);
    });
    ManualCornerScreen& screen = *opened.screen;
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QVERIFY(shows(screen, pdf));
    QCOMPARE(screen.readButton()->text(), QStringLiteral("Read again & save"));
    ManualCornerState& state = screen.state();
    state.setColsText(QString::number(kCols));
    state.setRowsText(QString::number(kRows));
    state.regionDrawn(pointsToPicture(state, 100, 300, 340, 480));
    state.addRegion(PageRole::legend);
    state.regionDrawn(pointsToPicture(state, 94, 668, 240, 712));

    QSignalSpy rewritten(&screen, &ManualCornerScreen::rewritten);
    screen.readButton()->click();
    QVERIFY(waitUntil([&] { return asked.size() == 1 && !state.busy(); }, 30000));
    // Leaves time for a rewrite that wrongly goes ahead after the refusal to show up in the spy.
    QTest::qWait(50);
    QCOMPARE(asked, QList<qint64>{1});
    QCOMPARE(rewritten.size(), 0);

    agree = true;
    screen.readButton()->click();
    QVERIFY(waitUntil([&] { return rewritten.size() == 1 || !state.error().isEmpty(); }, 60000));
    QCOMPARE(state.error(), QString());
    QVERIFY(rewritten[0][0].toString().startsWith(QStringLiteral("Reparse: 1 pattern region (page 1, 20\u00D715), 1 legend region(s)")));
    // The chart read here is the one passed for rewriting. The path offered by the destination
    // hook is a different file.
    checkTruthChart(chart);
  }
};

VELMORIN_APP_SUITE_MAIN("manual_corner_engine", ManualCornerEngineTest)
#include "manual_corner_engine_test.moc"
