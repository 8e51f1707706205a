// The PDF page setup against the built engine library: a pattern printed
// without rules, its legend alone on another page, read through the screen
// with its chart page and legend page marked and its size typed.

#include <QtTest>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>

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

constexpr int kRescueCols = 20;
constexpr int kRescueRows = 15;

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
std::string rescuePatternPdf() {
  fixtures::PatternPage chart;
  chart.threads = {{"310", "Black", 0, 0, 0, 'A'}, {"321", "Red", 0.78f, 0.1f, 0.2f, 'B'},
                   {"798", "Blue", 0.1f, 0.3f, 0.7f, 'C'}};
  chart.cols = kRescueCols;
  chart.rows = kRescueRows;
  chart.pitch = 12;
  chart.x0 = 100;
  chart.y0 = 300;
  chart.legend_x = 100;
  chart.legend_y = 700;
  const std::string page = fixtures::pattern_chart_page(chart);
  const std::size_t symbolsEnd = page.find("ET\n") + 3;
  fixtures::PatternPage legend = chart;
  legend.cols = 0;
  legend.rows = 0;
  fixtures::PdfFixture pdf;
  pdf.fonts = {"Helvetica"};
  pdf.page_contents = {withoutRules(fixtures::pattern_chart_page(legend)), withoutRules(page.substr(0, symbolsEnd))};
  return fixtures::write_pdf(pdf);
}

}  // namespace

class PdfSetupEngineTest : public QObject {
  Q_OBJECT
  ViewerTestBed m_bed{ViewerChart{}};

 private slots:
  void initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_bed.start());
  }

  void markedPagesAndSizeReadTheChartIntoTheLibrary() {
    const QString pdf = m_bed.path(QStringLiteral("rescue.pdf"));
    {
      const std::string bytes = rescuePatternPdf();
      QFile out(pdf);
      QVERIFY(out.open(QIODevice::WriteOnly));
      QCOMPARE(out.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
    }
    const QString target = m_bed.path(QStringLiteral("rescued.oxs"));
    PdfSetupScreen screen(pdf, nullptr, [target](const QString&) {
      return QtFuture::makeReadyFuture(LibraryChoice{LibraryChoice::Kind::write, target});
    });
    screen.resize(900, 800);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QVERIFY(waitUntil([&] { return screen.state().pageCount() == 2; }, 20000));
    QVERIFY(waitUntil([&] { return screen.state().hasThumbnail(1) && screen.state().hasThumbnail(2); }, 20000));
    QVERIFY(waitUntil([&] { return !screen.state().analyzing(); }, 60000));
    QVERIFY(waitUntil([&] { return screen.pageGrid()->tileRect(2).width() > 0; }));
    if (screen.state().selectedPages() != QList<int>{2}) {
      for (int page : screen.state().selectedPages()) screen.state().togglePage(page);
      PdfPageGrid* grid = screen.pageGrid();
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->tileRect(2).center());
    }
    if (screen.state().legendPage() != 1) {
      PdfPageGrid* grid = screen.pageGrid();
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->bookmarkRect(1).center());
    }
    QCOMPARE(screen.state().selectedPages(), QList<int>{2});
    QCOMPARE(screen.state().legendPage(), std::optional<int>(1));
    screen.widthField()->edit()->setText(QString::number(kRescueCols));
    screen.heightField()->edit()->setText(QString::number(kRescueRows));

    QSignalSpy ready(&screen.state(), &PdfSetupState::chartReady);
    screen.readButton()->click();
    QVERIFY(waitUntil([&] { return ready.size() == 1 || !screen.state().error().isEmpty(); }, 60000));
    QCOMPARE(screen.state().error(), QString());
    QCOMPARE(ready[0][0].toString(), target);

    QFuture<ChartSummary> summary = engineServices().chart->summary(ChartRef{target});
    QVERIFY(waitFor(summary));
    QVERIFY(!failureOf(summary));
    QCOMPARE(summary.result().width(), kRescueCols);
    QCOMPARE(summary.result().height(), kRescueRows);
    QCOMPARE(summary.result().paletteSize(), 3);
  }
};

QTEST_MAIN(PdfSetupEngineTest)
#include "pdf_setup_engine_test.moc"
