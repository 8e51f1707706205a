// The manual region editor's state without a window: regions, page tags and
// session files, and which engine reading each write sends with which
// arguments, over the platform's PDF renderer and a scripted importer.

#include <QtTest>

#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "app/documents/manual_corner_state.h"
#include "support/engine_doubles.h"
#include "support/shell_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using velmorin::apptest::EngineDoubles;
using velmorin::apptest::engineFailure;
using velmorin::apptest::RefusingImports;
using velmorin::apptest::waitUntil;

namespace {

// Pages of the given sizes in points, each with a black square.
void writeStatePdf(const QString& path, const QList<QSizeF>& pages) {
  // At 72 dots per inch one painter unit is one point, and without margins the origin is the
  // corner of the page. The list must not be empty, since the first size is needed before painting
  // begins.
  QPdfWriter writer(path);
  writer.setResolution(72);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setPageSize(QPageSize(pages.front(), QPageSize::Point));
  QPainter painter(&writer);
  for (qsizetype i = 0; i < pages.size(); ++i) {
    if (i > 0) {
      // A new size applies to pages started after it is set, so it has to come before newPage.
      writer.setPageSize(QPageSize(pages[i], QPageSize::Point));
      writer.newPage();
    }
    painter.fillRect(QRect(10, 10, 20, 20), Qt::black);
  }
}

void writeStatePng(const QString& path, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  // QVERIFY returns from this helper alone, so after a failed save the calling test still runs on
  // to its own load check.
  QVERIFY(image.save(path));
}

// Lists the corners in the order the editor uses, starting at (x0, y0) and going along x first.
// For page points, where y grows upwards, the larger y is passed first: box(20, 90, 100, 50)
// starts at the top left.
QList<QPointF> box(double x0, double y0, double x1, double y1) {
  return {QPointF(x0, y0), QPointF(x1, y0), QPointF(x1, y1), QPointF(x0, y1)};
}

// Compares corner by corner, so the same rectangle started at another corner does not match. The
// tolerance of 0.6 per coordinate absorbs rounding of page and picture sizes.
bool near(const QList<QPointF>& a, const QList<QPointF>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (qAbs(a[i].x() - b[i].x()) > 0.6 || qAbs(a[i].y() - b[i].y()) > 0.6) return false;
  }
  return true;
}

// Records every region reading and answers it with its target; files are
// read from disk.
class RegionImports final : public RefusingImports {
 public:
  // Filled by previews and by writes alike. gridTargets grows on writes alone, so its size tells
  // how many charts were written from a grid.
  QList<UserGridRead> grids;
  QStringList gridTargets;
  QList<RegionsRead> regionReads;
  QList<HintedPdfRead> hintReads;
  QList<MultiSourceRead> multiReads;
  bool failWrites = false;
  std::optional<QString> detected;

  QFuture<std::optional<QString>> detectBrand(const QString&) override { return QtFuture::makeReadyFuture(detected); }
  // A file that cannot be opened is answered with a failed future, not an exception, so the state
  // meets the error in the same place as a real engine failure.
  QFuture<QByteArray> fileBytes(const QString& path) override {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return engineFailure<QByteArray>("[io_error] " + path);
    return QtFuture::makeReadyFuture(file.readAll());
  }
  // Echoes the source and counts of the request and fills the rest with fixed values, so the
  // summary shows that a reading took place and says nothing about its quality.
  QFuture<ChartSummary> readUserGrid(const UserGridRead& r) override {
    grids << r;
    return QtFuture::makeReadyFuture(ChartSummary("Rose", "", r.source, r.cols, r.rows, 12, 3, "user grid"));
  }
  QFuture<QByteArray> previewUserGrid(const UserGridRead&) override {
    return QtFuture::makeReadyFuture(QByteArray("png"));
  }
  QFuture<QString> userGridToOxs(const UserGridRead& r, const QString& target) override {
    grids << r;
    gridTargets << target;
    return written(target);
  }
  QFuture<QString> regionsToOxs(const RegionsRead& r) override {
    regionReads << r;
    return written(r.target);
  }
  QFuture<QString> readWithHints(const HintedPdfRead& r) override {
    hintReads << r;
    return written(r.target);
  }
  QFuture<QString> multiSourceToOxs(const MultiSourceRead& r) override {
    multiReads << r;
    return written(r.target);
  }

 private:
  // Shared end of the four writing calls. The future is already finished and holds the target, but
  // no chart is put on disk; what the state later learns about the chart comes from the scripted
  // chart service.
  QFuture<QString> written(const QString& target) {
    if (failWrites) return engineFailure<QString>("[no_chart_found] nothing");
    return QtFuture::makeReadyFuture(target);
  }
};

// A state with its surroundings, built anew for each test or table row. The state is declared
// after the folder, the doubles and the importer, so it is destroyed before them. The hooks hold a
// pointer to this object, so a bed has to stay where it was built.
struct StateBed {
  QTemporaryDir dir;
  EngineDoubles doubles;
  RegionImports imports;
  std::unique_ptr<ManualCornerState> state;
  qint64 markedInTarget = 0;
  QList<qint64> confirmAsked;
  bool confirmAnswer = true;
  QString destination;

  // With a target the state rewrites that chart; without one it asks for a destination and gets
  // library.oxs in the temporary folder.
  explicit StateBed(std::optional<QString> target = std::nullopt) {
    destination = dir.filePath("library.oxs");
    EngineServices services = doubles.services();
    // Replaces the importer of the doubles, so that reading requests are recorded instead of
    // refused.
    services.import = &imports;
    // The path is worked into the source text, which lets a test tell from the final message which
    // chart was looked up.
    doubles.charts.onSummary = [](const ChartRef& chart) {
      return QtFuture::makeReadyFuture(ChartSummary("Rose", "", "source " + chart.path, 10, 10, 100, 3, "pdf"));
    };
    // Reads markedInTarget when called, so a test can set the number of marked stitches after
    // building the bed.
    doubles.charts.onPalette = [this](const ChartRef&) {
      return QtFuture::makeReadyFuture(
          QList<PaletteEntry>{PaletteEntry(1, "310", "Black", "000000", "X", 100, markedInTarget)});
    };
    ManualCornerState::Hooks hooks;
    hooks.chooseDestination = [this](const QString&) {
      return QtFuture::makeReadyFuture(LibraryChoice{LibraryChoice::Kind::write, destination});
    };
    hooks.confirmReplaceProgress = [this](qint64 marked) {
      confirmAsked << marked;
      return QtFuture::makeReadyFuture(confirmAnswer);
    };
    // PDF pages come from the real platform renderer, which is why the tests write genuine files
    // and wait for loading to settle.
    state = std::make_unique<ManualCornerState>(target, makePlatformPdfPages(), hooks, services);
  }
  QString file(const QString& name) const { return dir.filePath(name); }
  bool settled() { return waitUntil([&] { return !state->busy(); }, 20000); }
  // Returns false as well when the state settles on another file, which is what happens if the new
  // one is refused or cannot be read.
  bool load(const QString& path) {
    state->addFile(path);
    return settled() && state->path() == path;
  }
  // Takes a page number counted from 1 and turns it into the offset that gotoPdfPage expects: from
  // page 1 to page 3 that is 2.
  bool gotoPage(int page) {
    state->gotoPdfPage(page - state->currentPage());
    return settled() && state->currentPage() == page;
  }
};

// Each test loads small generated files, draws regions in picture pixels and then looks either at
// the state or at the requests recorded by the importer. Since the importer answers at once,
// waiting is mostly for loading and for the steps between request and signal.
class ManualCornerStateTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

  void drawingAfterMarkChartLeavesAPendingRegionWhoseCountsFollowTheDrawnOne() {
    StateBed bed;
    writeStatePng(bed.file("chart.png"), QSize(200, 100));
    QVERIFY(bed.load(bed.file("chart.png")));
    ManualCornerState& s = *bed.state;
    s.addRegion(PageRole::pattern);
    s.regionDrawn(box(10, 10, 90, 60));
    QCOMPARE(s.regions().size(), 2);
    QVERIFY(s.regions()[0].drawn());
    QVERIFY(!s.regions()[1].drawn());
    QCOMPARE(s.activeIndex(), 1);
    // The pending region is active, yet typed counts are meant for the rectangle just drawn, so
    // the edit target is region 0.
    QCOMPARE(s.dimensionEditTarget(), 0);
    // The new count goes to the drawn region and to the pending one, so the next rectangle starts
    // with it too.
    s.setColsText("80");
    QCOMPARE(s.regions()[0].cols, 80);
    QCOMPARE(s.regions()[1].cols, 80);
    // Zero, a negative number and a word are all ignored, and the starting value of 50 rows stays.
    for (const QString& bad : {QString("0"), QString("-4"), QString("rose")}) {
      s.setRowsText(bad);
      QCOMPARE(s.rows(), 50);
      QCOMPARE(s.regions()[0].rows, 50);
    }
    // A drag while the active region is drawn adds a drawn pattern region.
    s.cycleActiveRegionRole();
    s.regionDrawn(box(0, 0, 5, 5));  // fills the pending (now legend) region
    QCOMPARE(s.regions()[1].role, PageRole::legend);
    // The legend region just filled is made active again, so the next drag meets a drawn region.
    // It must be added as a new pattern and must not overwrite the legend.
    s.setActiveRegion(1);
    s.regionDrawn(box(1, 1, 4, 4));
    QCOMPARE(s.regions().back().role, PageRole::pattern);
    QVERIFY(s.regions().back().drawn());
  }

  void removingARegionKeepsAnActiveRegionInRange() {
    struct Case {
      int active;
      int removed;
      int count;
      int expected;
    };
    // The expected index is the removed one, limited to the new last region. Removing 2 of 3 gives
    // 1, removing 0 gives 0 even though 2 was active, and removing the sole region gives -1 for
    // none.
    const Case cases[] = {{0, 0, 1, -1}, {2, 2, 3, 1}, {2, 0, 3, 0}, {0, 1, 3, 1}};
    for (const Case& c : cases) {
      StateBed bed;
      writeStatePng(bed.file("c.png"), QSize(20, 20));
      QVERIFY(bed.load(bed.file("c.png")));
      for (int i = 0; i < c.count; ++i) bed.state->addRegion();
      bed.state->setActiveRegion(c.active);
      bed.state->removeRegion(c.removed);
      QCOMPARE(bed.state->activeIndex(), c.expected);
      QCOMPARE(bed.state->regions().size(), c.count - 1);
    }
  }

  void pagesKeepTheirRegionsAndTagsCycle() {
    StateBed bed;
    const QString pdf = bed.file("three.pdf");
    writeStatePdf(pdf, {QSizeF(100, 80), QSizeF(120, 90), QSizeF(60, 60)});
    QVERIFY(bed.load(pdf));
    ManualCornerState& s = *bed.state;
    QCOMPARE(s.pageCount(), 3);
    // The page of 100 × 80 points is shown at 6 pixels per point. The coordinates in the tests
    // below are chosen for this factor.
    QCOMPARE(s.image().size(), QSize(600, 480));
    s.gotoPdfPage(-1);  // nothing before page 1
    QVERIFY(bed.settled());
    QCOMPARE(s.currentPage(), 1);
    // There is no region yet, so the count is kept for the one drawn next.
    s.setColsText("30");
    s.regionDrawn(box(0, 0, 60, 60));
    // The tag runs from none to pattern to legend and back to none, hence three steps for the full
    // round.
    s.cyclePageRole();
    QCOMPARE(s.currentPageRole(), PageRole::pattern);
    s.cyclePageRole();
    QCOMPARE(s.currentPageRole(), PageRole::legend);
    s.cyclePageRole();
    QCOMPARE(s.currentPageRole(), PageRole::none);
    QVERIFY(bed.gotoPage(2));
    QVERIFY(s.regions().isEmpty());
    QCOMPARE(s.activeIndex(), -1);
    QCOMPARE(s.image().size(), QSize(720, 540));
    // A count typed on page 2 must not reach page 1, whose own 30 has to be back after returning.
    s.setColsText("44");
    QVERIFY(bed.gotoPage(1));
    QCOMPARE(s.regions().size(), 1);
    QCOMPARE(s.activeIndex(), 0);
    QCOMPARE(s.cols(), 30);
  }

  void aFileAlreadyInTheSessionIsRefusedWithASnack() {
    StateBed bed;
    writeStatePng(bed.file("a.png"), QSize(20, 20));
    writeStatePng(bed.file("b.png"), QSize(30, 20));
    QVERIFY(bed.load(bed.file("a.png")));
    QVERIFY(bed.load(bed.file("b.png")));
    QSignalSpy snacks(bed.state.get(), &ManualCornerState::snack);
    // The two calls cover both cases: a.png is in the session but not shown, while b.png is the
    // file on view. The refusal comes at once, so there is no waiting before the count.
    bed.state->addFile(bed.file("a.png"));
    bed.state->addFile(bed.file("b.png"));
    QCOMPARE(snacks.size(), 2);
    QCOMPARE(snacks[0][0].toString(), QString("That file is already loaded in this session."));
    QCOMPARE(bed.state->path(), std::optional<QString>(bed.file("b.png")));
    QCOMPARE(bed.state->allSessionPaths(), QStringList({bed.file("a.png"), bed.file("b.png")}));
  }

  void aFileThatFailsToLoadKeepsTheShownFileAndItsRegions() {
    StateBed bed;
    writeStatePng(bed.file("a.png"), QSize(20, 20));
    QFile broken(bed.file("broken.png"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    // Closing flushes the text to disk, so the load meets a file that exists but cannot be
    // decoded. The other two names fail because there is no such file.
    broken.close();
    QVERIFY(bed.load(bed.file("a.png")));
    bed.state->regionDrawn(box(1, 1, 9, 9));
    for (const QString& name : {QString("broken.png"), QString("missing.pdf"), QString("missing.jpg")}) {
      bed.state->addFile(bed.file(name));
      QVERIFY(bed.settled());
      QCOMPARE(bed.state->error(), QString("Could not open this file. Try choosing it again."));
      QCOMPARE(bed.state->path(), std::optional<QString>(bed.file("a.png")));
      QCOMPARE(bed.state->regions().size(), 1);
      // The shown file is set aside as a snapshot when another takes its place. A failed load must
      // not get that far, or the session would list the file wrongly.
      QVERIFY(bed.state->snapshots().isEmpty());
      QCOMPARE(bed.state->allSessionPaths().size(), 1);
    }
  }

  void switchingAndRemovingFilesKeepsEachFilesOwnRegions() {
    StateBed bed;
    const QString pdf = bed.file("key.pdf");
    writeStatePdf(pdf, {QSizeF(100, 80), QSizeF(100, 80)});
    writeStatePng(bed.file("chart.png"), QSize(40, 40));
    QVERIFY(bed.load(bed.file("chart.png")));
    bed.state->regionDrawn(box(1, 1, 30, 30));
    QVERIFY(bed.load(pdf));
    QVERIFY(bed.gotoPage(2));
    bed.state->cyclePageRole();
    bed.state->addRegion(PageRole::legend);
    bed.state->regionDrawn(box(6, 6, 300, 200));
    QVERIFY(bed.state->multiFile());
    // Switching between files already in the session takes effect within the call, so the checks
    // follow without waiting.
    bed.state->switchToSessionFile(bed.file("chart.png"));
    QCOMPARE(bed.state->kind(), std::optional<SourceKind>(SourceKind::image));
    QCOMPARE(bed.state->regions().size(), 1);
    bed.state->switchToSessionFile(pdf);
    QCOMPARE(bed.state->currentPage(), 2);
    QCOMPARE(bed.state->currentPageRole(), PageRole::pattern);
    // The drawn legend and the undrawn region left behind it both return, along with page 2 and
    // its tag.
    QCOMPARE(bed.state->regions().size(), 2);
    // Removing the shown file shows the other with its own regions.
    bed.state->removeSessionFile(pdf);
    QCOMPARE(bed.state->path(), std::optional<QString>(bed.file("chart.png")));
    QCOMPARE(bed.state->regions().size(), 1);
    QVERIFY(!bed.state->multiFile());
  }

  void previewReadsTheFirstDrawnPatternRegionOfTheShownPage() {
    StateBed bed;
    const QString pdf = bed.file("p.pdf");
    writeStatePdf(pdf, {QSizeF(100, 80), QSizeF(100, 80), QSizeF(200, 100)});
    QVERIFY(bed.load(pdf));
    // With nothing drawn the error is set within the call and no reading is requested.
    bed.state->parse();
    QCOMPARE(bed.state->error(), QString("Draw at least one pattern region first."));
    QVERIFY(bed.gotoPage(3));
    bed.state->setColsText("20");
    bed.state->regionDrawn(box(120, 60, 600, 300));
    // A second rectangle that the preview has to leave aside: a single request, carrying the first
    // one's corners, is expected.
    bed.state->regionDrawn(box(0, 0, 10, 10));
    bed.state->parse();
    QVERIFY(bed.settled());
    QCOMPARE(bed.imports.grids.size(), 1);
    const UserGridRead& read = bed.imports.grids[0];
    // The editor counts pages from 1 and the region requests from 0, so page 3 is sent as 2.
    QCOMPARE(read.page, 2);
    QCOMPARE(read.cols, 20);
    // At 6 pixels per point on a page 100 points high, (120, 60) becomes (20, 100 - 10 = 90) and
    // (600, 300) becomes (100, 100 - 50 = 50).
    QVERIFY(near(read.corners, box(20, 90, 100, 50)));
    QVERIFY(bed.state->summary().has_value());
    QCOMPARE(bed.state->preview(), QByteArray("png"));
  }

  void regionsOnOtherPagesConvertWithTheirOwnPageSize() {
    StateBed bed;
    const QString pdf = bed.file("sizes.pdf");
    writeStatePdf(pdf, {QSizeF(100, 80), QSizeF(200, 300)});
    QVERIFY(bed.load(pdf));
    bed.state->regionDrawn(box(60, 60, 540, 420));  // pattern, page 1
    QVERIFY(bed.gotoPage(2));
    bed.state->addRegion(PageRole::legend);
    bed.state->regionDrawn(box(0, 0, 600, 900));  // legend, page 2
    // Typed while the legend's page is shown. The pattern on page 1 must keep its 50 columns, and
    // the legend is sent with 0 columns regardless.
    bed.state->setColsText("120");
    QSignalSpy ready(bed.state.get(), &ManualCornerState::chartReady);
    bed.state->parseAndOpen();
    QVERIFY(waitUntil([&] { return ready.size() == 1; }, 20000));
    QCOMPARE(bed.imports.regionReads.size(), 1);
    const RegionsRead& read = bed.imports.regionReads[0];
    QCOMPARE(read.target, bed.destination);
    QCOMPARE(read.pattern.page(), 0);
    // Converted with page 1's height of 80 although page 2 is on view: 80 - 60 / 6 = 70 and 80 -
    // 420 / 6 = 10. With page 2's height of 300 the top edge would come out at 290.
    QVERIFY(near(read.pattern.corners().list(), box(10, 70, 90, 10)));
    QCOMPARE(read.legends.size(), 1);
    QCOMPARE(read.legends[0].page(), 1);
    QCOMPARE(read.legends[0].cols(), 0);
    // Here the height is 300, so the lower edge lies at 300 - 900 / 6 = 150.
    QVERIFY(near(read.legends[0].corners().list(), box(0, 300, 100, 150)));
    // The pattern's page is the one left shown.
    QCOMPARE(bed.state->currentPage(), 1);
    // The log counts pages from 1, unlike the request, and its 50 columns confirm that the 120
    // typed on page 2 stayed away from the pattern.
    QVERIFY(bed.state->reparseLog()->startsWith("Reparse: 1 pattern region (page 1, 50\u00D750)"));
  }

  void taggedPagesAreReadWithHints() {
    StateBed bed;
    const QString pdf = bed.file("hints.pdf");
    writeStatePdf(pdf, {QSizeF(100, 80), QSizeF(100, 80), QSizeF(100, 80)});
    QVERIFY(bed.load(pdf));
    QVERIFY(bed.gotoPage(2));
    bed.state->cyclePageRole();
    QVERIFY(bed.gotoPage(3));
    bed.state->cyclePageRole();
    // Two steps take the tag past pattern to legend.
    bed.state->cyclePageRole();
    QSignalSpy ready(bed.state.get(), &ManualCornerState::chartReady);
    bed.state->parseAndOpen();
    QVERIFY(waitUntil([&] { return ready.size() == 1; }, 20000));
    QCOMPARE(bed.imports.hintReads.size(), 1);
    // Hints use page numbers counted from 1, so pages 2 and 3 are sent as they are. No rectangle
    // is drawn here, so the tags alone lead to this kind of reading.
    QCOMPARE(bed.imports.hintReads[0].pages, std::optional<QList<qint64>>(QList<qint64>{2}));
    QCOMPARE(bed.imports.hintReads[0].legendPage, std::optional<qint64>(3));
    QVERIFY(bed.imports.hintReads[0].legendRegions.isEmpty());
  }

  void aPatternInOneFileAndItsKeyInAnotherAreReadTogether() {
    StateBed bed;
    const QString pdf = bed.file("key.pdf");
    // The last page is smaller than the others, so a conversion with the wrong page's height would
    // show in the legend's corners.
    writeStatePdf(pdf, {QSizeF(100, 80), QSizeF(100, 80), QSizeF(100, 80), QSizeF(50, 50)});
    writeStatePng(bed.file("chart.png"), QSize(40, 40));
    QVERIFY(bed.load(bed.file("chart.png")));
    bed.state->regionDrawn(box(1, 1, 30, 30));
    QVERIFY(bed.load(pdf));
    QVERIFY(bed.gotoPage(4));
    bed.state->addRegion(PageRole::legend);
    bed.state->regionDrawn(box(0, 0, 150, 150));
    QSignalSpy ready(bed.state.get(), &ManualCornerState::chartReady);
    bed.state->parseAndOpen();
    QVERIFY(waitUntil([&] { return ready.size() == 1; }, 20000));
    QCOMPARE(bed.imports.multiReads.size(), 1);
    const MultiSourceRead& read = bed.imports.multiReads[0];
    QCOMPARE(read.pattern.path(), bed.file("chart.png"));
    QCOMPARE(read.pattern.page(), 0);
    // A picture has no page points, so its corners are sent in pixels just as drawn, with page 0.
    QVERIFY(near(read.pattern.corners().list(), box(1, 1, 30, 30)));
    QCOMPARE(read.legends.size(), 1);
    QCOMPARE(read.legends[0].path(), pdf);
    QCOMPARE(read.legends[0].page(), 3);
    // On a page 50 points high, the drawn 150 pixels are 25 points, and the lower edge lies at 50
    // - 25 = 25.
    QVERIFY(near(read.legends[0].corners().list(), box(0, 50, 25, 25)));
    QVERIFY(bed.state->reparseLog()->startsWith("Multi-source reparse: 1 pattern from \"chart.png\""));
  }

  void adjustModeAsksBeforeReplacingMarkedStitches() {
    const QString target = QStringLiteral("/charts/rose.oxs");
    struct Case {
      qint64 marked;
      bool answer;
      int asked;
      bool written;
    };
    // Without marked stitches the chart is replaced with no question. With 12 marked, the question
    // comes once and the answer decides whether anything is written.
    const Case cases[] = {{0, true, 0, true}, {12, false, 1, false}, {12, true, 1, true}};
    for (const Case& c : cases) {
      StateBed bed(target);
      bed.markedInTarget = c.marked;
      bed.confirmAnswer = c.answer;
      writeStatePng(bed.file("a.png"), QSize(20, 20));
      QVERIFY(bed.load(bed.file("a.png")));
      bed.state->regionDrawn(box(1, 1, 9, 9));
      QSignalSpy finished(bed.state.get(), &ManualCornerState::finished);
      bed.state->reparseToOxs();
      // When no question is expected this holds at once, and settled below does the waiting for
      // the write.
      QVERIFY(waitUntil([&] { return finished.size() == 1 || bed.confirmAsked.size() == c.asked; }, 20000));
      QVERIFY(bed.settled());
      // Gives a late question, write or signal the chance to appear before the counts are
      // compared.
      QTest::qWait(20);
      QCOMPARE(bed.confirmAsked.size(), c.asked);
      // Counts the targets and not the requests, since a preview would add to grids as well.
      QCOMPARE(bed.imports.gridTargets.size(), c.written ? 1 : 0);
      QCOMPARE(finished.size(), c.written ? 1 : 0);
      if (c.written) {
        QCOMPARE(bed.imports.gridTargets[0], target);
        // The second line is the source text that the scripted summary builds from the path, so it
        // proves that the rewritten chart itself was looked up.
        QCOMPARE(finished[0][0].toString(), QString("Reparse\nsource ") + target);
      }
    }
  }

  void aRefusedOrFailedRewriteStaysOpenWithTheAdjustError() {
    StateBed bed(QStringLiteral("/charts/rose.oxs"));
    writeStatePng(bed.file("a.png"), QSize(20, 20));
    QVERIFY(bed.load(bed.file("a.png")));
    // Just a legend is drawn, so there is no pattern to read and the rewrite has to end in the
    // error below.
    bed.state->addRegion(PageRole::legend);
    bed.state->regionDrawn(box(1, 1, 9, 9));
    QSignalSpy finished(bed.state.get(), &ManualCornerState::finished);
    bed.state->reparseToOxs();
    const QString failure =
        QStringLiteral("Could not update the chart. Check the chart areas and your library folder, then try again.");
    QVERIFY(waitUntil([&] { return bed.state->error() == failure; }, 20000));
    QVERIFY(bed.settled());
    // The saving flag has to be cleared on the failure path too, or the editor would stay locked
    // in its saving state.
    QVERIFY(!bed.state->saving());
    QCOMPARE(finished.size(), 0);
  }
};

}  // namespace

VELMORIN_APP_SUITE_MAIN("manual_corner_state", ManualCornerStateTest)
#include "manual_corner_state_test.moc"
