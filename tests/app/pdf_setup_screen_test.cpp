// The PDF page setup: thumbnail sizes, the cache and the render queue, the
// page marks and what a reading sends, the analysis's labels and
// preselection, the brand, the error cards; and the platform renderer over
// generated PDFs.

#include <QtTest>

#include <QComboBox>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/platform/pdf_pages.h"
#include "app/screens/pdf_setup_screen.h"
#include "app/widgets/form_field.h"
#include "app/widgets/pdf_page_grid.h"
#include "app/widgets/velmorin_widgets.h"
#include "support/engine_doubles.h"
#include "support/shell_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using velmorin::apptest::Answer;
using velmorin::apptest::EngineDoubles;
using velmorin::apptest::engineFailure;
using velmorin::apptest::RefusingImports;
using velmorin::apptest::waitUntil;

namespace {

// Pages drawn at once (or, with `hold`, when the test releases them), each
// a grey picture of the size asked; records what was asked.
class FakePdfPages final : public PdfPages {
 public:
  // Inside the initialiser the inner name is the parameter and the outer one the member, so the
  // argument is moved into the field of the same name.
  explicit FakePdfPages(QList<QSizeF> sizes) : sizes(std::move(sizes)) {}
  QList<QSizeF> sizes;
  bool renders = true;
  bool opens = true;
  bool hold = false;
  // This list and askedSizes grow together, one entry per render call, so an index found here also
  // fits the other list. releaseFirst relies on that to find the size that was asked for.
  QList<int> asked;
  QList<QSize> askedSizes;
  // Requests waiting for the test, oldest first. The list fills only while hold is set, and
  // failing has no effect on a request that lands here.
  QList<std::pair<int, Answer<QImage>>> held;
  QSet<int> failing;

  bool canRender() const override { return renders; }
  QFuture<PdfOutline> open(const QString&) override {
    // The failure travels inside the future and surfaces when the result is taken; open itself
    // does not throw.
    if (!opens) return QtFuture::makeExceptionalFuture<PdfOutline>(std::make_exception_ptr(PdfOpenError("damaged")));
    return QtFuture::makeReadyFuture(PdfOutline{sizes});
  }
  // The request is recorded before it is answered, so a test can count one that is still held. A
  // failing page resolves to a null image and not to an exception, the same reply the platform
  // renderer test expects for a page outside the document.
  QFuture<QImage> render(int page, QSize pixels) override {
    asked << page;
    askedSizes << pixels;
    if (hold) {
      held.append({page, Answer<QImage>()});
      return held.back().second.future();
    }
    return QtFuture::makeReadyFuture(failing.contains(page) ? QImage() : picture(pixels));
  }
  // RGB32 takes four bytes a pixel and its rows need no padding, so the cache test can work out
  // the bytes held from the picture sizes alone.
  static QImage picture(QSize pixels) {
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(QColor(0xdd, 0xdd, 0xdd));
    return image;
  }
  // Answers the oldest held request. The list must not be empty, because takeFirst needs an
  // element. The size comes from the first request made for that page, so a page asked twice is
  // drawn at its first size.
  void releaseFirst() {
    auto [page, answer] = held.takeFirst();
    answer.give(picture(askedSizes.value(asked.indexOf(page))));
  }
};

QList<QSizeF> a4Pages(int count) { return QList<QSizeF>(count, QSizeF(595, 842)); }

// The importer as a test scripts it: the analysis, the detected brand and the
// guided reading, each recorded.
class SetupImports final : public RefusingImports {
 public:
  QStringList analysedBrands;
  // Left unset, the analysis fails with an engine error, so tests that set nothing get no labels
  // and no preselection from it.
  std::function<QFuture<AnalysisReport>(const AnalysisRequest&)> onAnalyze;
  std::optional<QString> detected;
  QList<HintedPdfRead> reads;
  std::function<QFuture<QString>(const HintedPdfRead&)> onRead;

  QFuture<QString> convertToOxs(const ChartConversion&) override { return engineFailure<QString>("[bad_option] x"); }
  QFuture<ImportResult> importChart(const ChartImport&) override {
    return engineFailure<ImportResult>("[bad_option] x");
  }
  QFuture<AnalysisReport> analyze(const AnalysisRequest& r) override {
    analysedBrands << r.brand;
    return onAnalyze ? onAnalyze(r) : engineFailure<AnalysisReport>("[not_a_pdf] no analysis");
  }
  QFuture<ChartBytesImport> bytesToOxs(const ChartBytesConversion&) override {
    return engineFailure<ChartBytesImport>("[bad_option] x");
  }
  QFuture<std::optional<QString>> detectBrand(const QString&) override { return QtFuture::makeReadyFuture(detected); }
  QFuture<std::optional<QString>> detectBrandInBytes(const QByteArray&) override {
    return QtFuture::makeReadyFuture(detected);
  }
  QFuture<QString> readWithHints(const HintedPdfRead& r) override {
    reads << r;
    // Without a script the reading succeeds at once and answers with the path it was told to
    // write, which is what chartReady then carries.
    return onRead ? onRead(r) : QtFuture::makeReadyFuture(r.target);
  }
};

// Page, role and confidence are what these tests vary; the remaining values stay neutral. Leaving
// the confidence out differs from zero, since the label then shows no percentage.
PageDiagnostic pageLine(int page, const QString& role, std::optional<double> confidence = std::nullopt) {
  return PageDiagnostic(page, role, std::nullopt, confidence, 0, 0, 0);
}

// The error argument sets two things together: the verdict turns from compatible to fail, and the
// same text becomes the report's error. The page lines are kept either way, so a failed report can
// still carry charts.
AnalysisReport analysisWith(QList<PageDiagnostic> pages, std::optional<QString> error = std::nullopt) {
  return AnalysisReport(error ? QStringLiteral("fail") : QStringLiteral("compatible"), 0.9, std::nullopt, pages,
                        LegendSummary(QString(), 0, 0, 0), BindingSummary(0, 0, 0, 0), QList<WarningDto>(), error);
}

// A screen over doubles: the fake pages, the scripted importer, and a library
// choice that writes to `target`.
struct SetupFixture {
  // Order matters among these members. The screen is declared last and so destroyed first, while
  // the importer it was given by address and the fields its callback reads through this are still
  // alive.
  EngineDoubles doubles;
  SetupImports imports;
  // Not owned here: the screen takes the pages over in the constructor, so this pointer is good
  // only as long as the screen lives.
  FakePdfPages* pages = nullptr;
  QString target = QStringLiteral("/library/pattern.oxs");
  LibraryChoice choice{LibraryChoice::Kind::write, QString()};
  int choices = 0;
  std::unique_ptr<PdfSetupScreen> screen;

  explicit SetupFixture(QList<QSizeF> sizes = a4Pages(6)) {
    auto fake = std::make_unique<FakePdfPages>(std::move(sizes));
    // The raw pointer has to be taken before the unique_ptr is moved into the screen; afterwards
    // fake is empty.
    pages = fake.get();
    EngineServices services = doubles.services();
    services.import = &imports;
    choice.path = target;
    screen = std::make_unique<PdfSetupScreen>(
        QStringLiteral("/patterns/rose.pdf"), std::move(fake),
        [this](const QString&) {
          // The choice is read when the screen asks and not when the fixture is built, so a test
          // may replace it at any time before pressing a read button.
          ++choices;
          return QtFuture::makeReadyFuture(choice);
        },
        services);
    screen->resize(900, 800);
  }
  PdfSetupState& state() { return screen->state(); }
  bool show() {
    screen->show();
    if (!QTest::qWaitForWindowExposed(screen.get())) return false;
    // Either outcome ends the wait: pages that arrived, or an error. Without the second half the
    // tests for pages that cannot be shown would run into the timeout.
    return waitUntil([this] { return state().pageCount() > 0 || !state().error().isEmpty(); });
  }
  void click(int page, Qt::MouseButton button = Qt::LeftButton) {
    PdfPageGrid* grid = screen->pageGrid();
    // The grid lays its tiles out on the event loop after the pages arrive.
    waitUntil([&] { return grid->tileRect(page).width() > 0; });
    // As a stitcher would: the tile is scrolled into view and tapped where it
    // shows (its centre may lie below the view on a short window).
    grid->scrollTo(grid->model()->index(page - 1, 0));
    // Page numbers start at one while the model's rows start at zero, hence the minus one above.
    // Cutting the tile down to the viewport keeps the click inside the visible part even when the
    // tile is taller than the view.
    const QRect shown = grid->tileRect(page).intersected(grid->viewport()->rect());
    QTest::mouseClick(grid->viewport(), button, {}, shown.center());
  }
};

class PdfSetupScreenTest : public QObject {
  Q_OBJECT

 private slots:
  // Test mode sends the standard paths to separate folders, so a run does not touch the user's own
  // settings or data.
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

  // The rows pin a factor of 0.6 with a separate range for each side: width 120 to 800, height 120
  // to 1100. A4 gives 595 x 0.6 = 357 and 842 x 0.6 = 505.2. The last row would be 90 by 1800 and
  // becomes 120 by 1100, so the proportions are given up at the limits.
  void thumbnailSizes_data() {
    QTest::addColumn<QSizeF>("page");
    QTest::addColumn<QSizeF>("thumbnail");
    QTest::newRow("A4") << QSizeF(595, 842) << QSizeF(357, 505.2);
    QTest::newRow("small page") << QSizeF(100, 100) << QSizeF(120, 120);
    QTest::newRow("poster") << QSizeF(2000, 3000) << QSizeF(800, 1100);
    QTest::newRow("each side on its own") << QSizeF(150, 3000) << QSizeF(120, 1100);
  }
  void thumbnailSizes() {
    QFETCH(QSizeF, page);
    QFETCH(QSizeF, thumbnail);
    const QSizeF got = PdfSetupState::thumbnailSize(page);
    QVERIFY2(qAbs(got.width() - thumbnail.width()) < 1e-9 && qAbs(got.height() - thumbnail.height()) < 1e-9,
             qPrintable(QStringLiteral("%1 x %2").arg(got.width()).arg(got.height())));
  }

  // A size under the cap comes back unchanged, a larger one shrinks with its proportions kept,
  // here 2 to 3, and a size with an empty side gives the invalid default QSize. The width check
  // guards against a cap that shrinks far more than needed.
  void renderSizesAreCapped() {
    QCOMPARE(cappedRenderSize(QSize(357, 505)), QSize(357, 505));
    const QSize poster = cappedRenderSize(QSize(24000, 36000));
    QVERIFY(qint64(poster.width()) * poster.height() <= kMaxPageRenderPixels);
    QVERIFY(poster.width() > 3000);
    QVERIFY(qAbs(double(poster.width()) / poster.height() - 24000.0 / 36000.0) < 0.01);
    QCOMPARE(cappedRenderSize(QSize(0, 10)), QSize());
  }

  void platformRendererDrawsGeneratedPages() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pages.pdf"));
    {
      // The enclosing block ends the painter first and the writer second, which completes the file
      // before it is opened for reading.
      QPdfWriter writer(path);
      // At 72 dots an inch one painter unit equals one PDF point, so the square below measures 100
      // points.
      writer.setResolution(72);
      writer.setPageSize(QPageSize(QPageSize::A4));
      writer.setPageMargins(QMarginsF(0, 0, 0, 0));
      QPainter painter(&writer);
      painter.fillRect(QRect(0, 0, 100, 100), Qt::black);
      // A new page size takes effect with the next page, so it has to be set before newPage.
      writer.setPageSize(QPageSize(QSizeF(2000, 3000), QPageSize::Point));
      writer.newPage();
      painter.fillRect(QRect(0, 0, 100, 100), Qt::black);
    }
    const std::unique_ptr<PdfPages> pages = makePlatformPdfPages();
    QVERIFY(pages->canRender());
    QFuture<PdfOutline> opened = pages->open(path);
    QVERIFY(waitUntil([&] { return opened.isFinished(); }));
    const PdfOutline outline = opened.result();
    QCOMPARE(outline.pageSizes.size(), 2);
    // The tolerance leaves room for A4 not being a whole number of points, and for rounding on the
    // way through the file.
    QVERIFY(qAbs(outline.pageSizes[0].width() - 595) < 1.5 && qAbs(outline.pageSizes[0].height() - 842) < 1.5);
    QVERIFY(qAbs(outline.pageSizes[1].width() - 2000) < 1.5);

    QFuture<QImage> thumb = pages->render(1, QSize(357, 505));
    QVERIFY(waitUntil([&] { return thumb.isFinished(); }));
    QCOMPARE(thumb.result().size(), QSize(357, 505));
    // At 357 pixels for 595 points the 100-point square covers about 60 pixels, so (5, 5) lies
    // well inside it and (300, 400) well outside.
    QCOMPARE(thumb.result().pixelColor(5, 5), QColor(Qt::black));  // the page's top-left square
    QCOMPARE(thumb.result().pixelColor(300, 400), QColor(Qt::white));
    // A poster page asked at twelve times its size is drawn within the cap.
    QFuture<QImage> poster = pages->render(2, QSize(24000, 36000));
    QVERIFY(waitUntil([&] { return poster.isFinished(); }, 20000));
    QCOMPARE(poster.result().size(), cappedRenderSize(QSize(24000, 36000)));
    // The document has two pages. Asking for a third finishes normally with a null image, so
    // callers have to check the picture and cannot count on an exception.
    QFuture<QImage> missing = pages->render(3, QSize(100, 100));
    QVERIFY(waitUntil([&] { return missing.isFinished(); }));
    QVERIFY(missing.result().isNull());

    QFuture<PdfOutline> damaged = pages->open(dir.filePath(QStringLiteral("absent.pdf")));
    QVERIFY(waitUntil([&] { return damaged.isFinished(); }));
    bool failed = false;
    try {
      // Waiting on a finished future rethrows the exception stored in it, so control reaches the
      // handler from here or, at the latest, from result.
      damaged.waitForFinished();
      static_cast<void>(damaged.result());
    } catch (const PdfOpenError&) {
      failed = true;
    }
    QVERIFY(failed);
  }

  void thumbnailCacheKeepsTheMostRecent() {
    SetupFixture f(a4Pages(30));
    f.state().start();
    QVERIFY(waitUntil([&] { return f.state().pageCount() == 30; }));
    // Waiting for each picture before asking for the next makes the order of arrival equal the
    // page order, so it is certain that page 1 is the oldest when the 25th picture pushes one out.
    for (int page = 1; page <= 25; ++page) {
      QVERIFY(!f.state().thumbnail(page));
      QVERIFY(waitUntil([&] { return f.state().hasThumbnail(page); }));
    }
    QCOMPARE(f.state().cachedPages().size(), PdfSetupState::kThumbnailCacheSize);
    // hasThumbnail is used for the evicted page because thumbnail would ask for it to be drawn
    // again.
    QVERIFY(!f.state().hasThumbnail(1));
    // Reading a cached picture counts as use: page 2 was the oldest left and moves to the back of
    // the list, which is the most recent end.
    QVERIFY(f.state().thumbnail(2).has_value());
    QCOMPARE(f.state().cachedPages().back(), 2);
    QCOMPARE(f.pages->askedSizes.front(), QSize(357, 505));
    // The cache's pictures are all it holds of them.
    QCOMPARE(f.state().thumbnailBytes(), qint64(24) * 357 * 505 * 4);
  }

  void thumbnailsRenderOneAtATimeNearTheView() {
    SetupFixture f(a4Pages(300));
    f.pages->hold = true;
    f.state().start();
    QVERIFY(waitUntil([&] { return f.state().pageCount() == 300; }));
    f.state().setVisiblePages(1, 6);
    // Six pages are wanted but the first render is still held, so page 1 alone reaches the
    // renderer and the other five wait their turn.
    for (int page = 1; page <= 6; ++page) f.state().thumbnail(page);
    QCOMPARE(f.pages->asked, (QList<int>{1}));
    f.pages->releaseFirst();
    QVERIFY(waitUntil([&] { return f.pages->asked.size() == 2; }));
    QCOMPARE(f.pages->asked.back(), 2);
    // Scrolled far away: what was still waiting is dropped.
    f.state().setVisiblePages(200, 206);
    // Page 2 is still being drawn when the view moves. Once it is released, 203 comes next
    // although 3 to 6 were asked for earlier, because they no longer lie near the view.
    f.state().thumbnail(203);
    f.pages->releaseFirst();
    QVERIFY(waitUntil([&] { return f.pages->asked.size() == 3; }));
    QCOMPARE(f.pages->asked.back(), 203);
    f.pages->releaseFirst();
    // A short pause before checking that nothing happens: a dropped page still in the queue would
    // be asked for now and make the count four.
    QTest::qWait(20);
    QCOMPARE(f.pages->asked.size(), 3);
  }

  void failedThumbnailIsTriedAgainWhenShownAgain() {
    SetupFixture f(a4Pages(100));
    f.pages->failing = {3};
    f.state().start();
    QVERIFY(waitUntil([&] { return f.state().pageCount() == 100; }));
    f.state().setVisiblePages(1, 6);
    f.state().thumbnail(3);
    QVERIFY(waitUntil([&] { return f.pages->asked.size() == 1; }));
    // The render was recorded when asked, but its null answer is handled later on the event loop.
    // The pause lets the failure register before the page is asked for again.
    QTest::qWait(10);
    f.state().thumbnail(3);  // painted again: not asked again while it stays in view
    QCOMPARE(f.pages->asked.size(), 1);
    // Moving far away and back makes the page eligible again. Clearing failing before the next
    // request lets that second attempt succeed.
    f.state().setVisiblePages(80, 86);
    f.state().setVisiblePages(1, 6);
    f.pages->failing.clear();
    f.state().thumbnail(3);
    QVERIFY(waitUntil([&] { return f.state().hasThumbnail(3); }));
  }

  void screenShowsTilesOfALongDocumentAtOnce() {
    SetupFixture f(a4Pages(300));
    QVERIFY(f.show());
    QVERIFY(waitUntil([&] { return f.state().cachedPages().size() >= 3; }));
    // Only the tiles near the view were drawn.
    QVERIFY(f.pages->asked.size() < 60);
    // The count alone would also pass if a few distant pages had been drawn, so the highest page
    // number is checked too. The wait above makes sure the list is not empty.
    QVERIFY(*std::max_element(f.pages->asked.begin(), f.pages->asked.end()) < 60);
  }

  void marksAndWhatAReadingSends() {
    SetupFixture f;
    QVERIFY(f.show());
    QCOMPARE(f.screen->readButton()->text(), QStringLiteral("Mark a page first"));
    QVERIFY(!f.screen->readButton()->isEnabled());
    QCOMPARE(f.screen->selectionLine()->text(),
             QStringLiteral("Select pages above, or choose \"Find pages automatically\"."));
    f.click(5);
    f.click(2);
    // The state keeps pages in the order they were chosen, 5 before 2, while the line of text
    // below sorts them. The reading is sent the chosen order.
    QTRY_COMPARE_WITH_TIMEOUT(f.state().selectedPages(), (QList<int>{5, 2}), 10000);
    QCOMPARE(f.screen->selectionLine()->text(), QStringLiteral("Chart: 2, 5 \u00B7 Legend: (auto)"));
    // The right button toggles the legend mark: the first click sets page 4, the second clears it.
    f.click(4, Qt::RightButton);
    QCOMPARE(f.state().legendPage(), std::optional<int>(4));
    f.click(4, Qt::RightButton);
    QCOMPARE(f.state().legendPage(), std::nullopt);
    QVERIFY(waitUntil([&] { return f.screen->pageGrid()->tileRect(3).width() > 0; }));
    // A left click on the bookmark marks the legend, while the same button elsewhere on the tile
    // chooses the page. The selection checked next must therefore stay as it was.
    QTest::mouseClick(f.screen->pageGrid()->viewport(), Qt::LeftButton, {},
                      f.screen->pageGrid()->bookmarkRect(3).center());
    QCOMPARE(f.state().legendPage(), std::optional<int>(3));
    QCOMPARE(f.state().selectedPages(), (QList<int>{5, 2}));
    // The first click takes page 2 out and the second adds it at the end. It was last before, so
    // the order comes out unchanged.
    f.click(2);
    f.click(2);
    QCOMPARE(f.state().selectedPages(), (QList<int>{5, 2}));
    QCOMPARE(f.screen->readButton()->text(), QStringLiteral("Read selected pages"));
    QVERIFY(f.screen->readButton()->isEnabled());

    // Spaces around the number are dropped, giving 60 columns. A height of 1 is not passed on, and
    // the request carries no expected rows at all.
    f.screen->widthField()->edit()->setText(QStringLiteral(" 60 "));
    f.screen->heightField()->edit()->setText(QStringLiteral("1"));
    // The spy must be connected before the click, since a reading that has already ended emits
    // nothing for it to record.
    QSignalSpy ready(&f.state(), &PdfSetupState::chartReady);
    f.screen->readButton()->click();
    QVERIFY(waitUntil([&] { return ready.size() == 1; }));
    QCOMPARE(ready[0][0].toString(), f.target);
    QCOMPARE(f.imports.reads.size(), 1);
    // A reference into the importer's list. The next reading appends to that list, so these checks
    // have to come before it.
    const HintedPdfRead& sent = f.imports.reads[0];
    QCOMPARE(sent.source, QStringLiteral("/patterns/rose.pdf"));
    QCOMPARE(sent.target, f.target);
    QCOMPARE(sent.pages, (std::optional<QList<qint64>>(QList<qint64>{5, 2})));
    QCOMPARE(sent.legendPage, std::optional<qint64>(3));
    QCOMPARE(sent.expectedCols, std::optional<qint64>(60));
    QCOMPARE(sent.expectedRows, std::nullopt);
    // chartReady may be seen before the state stops being busy, so the second reading waits for
    // that as well.
    QVERIFY(waitUntil([&] { return !f.state().busy(); }));

    // "Find pages automatically" sends no pages even with pages chosen.
    f.screen->heightField()->edit()->setText(QStringLiteral("6.5"));
    f.screen->findButton()->click();
    QVERIFY(waitUntil([&] { return ready.size() == 2; }));
    QCOMPARE(f.imports.reads[1].pages, std::nullopt);
    // The legend mark on page 3 is still set but is left out just like the pages. The height 6.5
    // is not a whole number and is left out too.
    QCOMPARE(f.imports.reads[1].legendPage, std::nullopt);
    QCOMPARE(f.imports.reads[1].expectedRows, std::nullopt);
  }

  void holdingATileMarksTheLegend() {
    SetupFixture f;
    QVERIFY(f.show());
    PdfPageGrid* grid = f.screen->pageGrid();
    QVERIFY(waitUntil([&] { return grid->tileRect(2).width() > 0; }));
    const QPoint centre = grid->tileRect(2).center();
    // Press and release are sent separately so that time can pass in between; the legend has to be
    // marked while the button is still down.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, centre);
    QVERIFY(waitUntil([&] { return f.state().legendPage() == 2; }, 2000));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, centre);
    // The release that ends a long hold must not also count as a click that chooses the page.
    QVERIFY(f.state().selectedPages().isEmpty());
  }

  void preselectionFromTheAnalysis_data() {
    QTest::addColumn<QList<PageDiagnostic>>("lines");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("chosenFirst");
    QTest::addColumn<QList<int>>("charts");
    QTest::addColumn<int>("legend");
    // Two charts and two legends: both charts are taken, but of the legends just the first, page
    // 2. In the legend column 0 stands for no legend page.
    const QList<PageDiagnostic> lines{pageLine(1, "cover"), pageLine(2, "legend"), pageLine(3, "chart", 0.875),
                                      pageLine(4, "chart"), pageLine(5, "legend")};
    QTest::newRow("charts and first legend") << lines << false << false << QList<int>{3, 4} << 2;
    QTest::newRow("user chose first") << lines << false << true << QList<int>{6} << 0;
    // The same lines as above, so this row shows that an error in the report blocks the
    // preselection even when chart pages were found.
    QTest::newRow("failed reading") << lines << true << false << QList<int>{} << 0;
    QTest::newRow("nothing found") << QList<PageDiagnostic>{pageLine(1, "cover")} << false << false << QList<int>{}
                                   << 0;
  }
  void preselectionFromTheAnalysis() {
    QFETCH(QList<PageDiagnostic>, lines);
    QFETCH(bool, failed);
    QFETCH(bool, chosenFirst);
    QFETCH(QList<int>, charts);
    QFETCH(int, legend);
    SetupFixture f;
    Answer<AnalysisReport> answer;
    // The answer is held back so that the user's own choice can be made while the analysis is
    // still running, which is the case the chosenFirst row needs.
    f.imports.onAnalyze = [&](const AnalysisRequest&) { return answer.future(); };
    f.state().start();
    if (chosenFirst) f.state().togglePage(6);
    answer.give(analysisWith(lines, failed ? std::optional<QString>("no_chart_found") : std::nullopt));
    QVERIFY(waitUntil([&] { return !f.state().analyzing(); }));
    QCOMPARE(f.state().selectedPages(), charts);
    QCOMPARE(f.state().legendPage().value_or(0), legend);
  }

  void analysisLabelsTilesAndShowsItsCard() {
    SetupFixture f;
    f.imports.onAnalyze = [](const AnalysisRequest&) {
      return QtFuture::makeReadyFuture(analysisWith({pageLine(1, "chart", 0.875), pageLine(2, "legend"),
                                                     pageLine(3, "chart"), pageLine(4, "cover")}));
    };
    QVERIFY(f.show());
    QVERIFY(waitUntil([&] { return f.screen->reportCard() != nullptr; }));
    // 0.875 is 87.5 percent and is rounded up to 88. A page without a confidence shows its role
    // alone, a cover shows a dash, and a page absent from the report has no role at all.
    QCOMPARE(detectedRoleLabel(*f.state().detectedRole(1)), QStringLiteral("Chart 88%"));
    QCOMPARE(detectedRoleLabel(*f.state().detectedRole(2)), QStringLiteral("Legend"));
    QCOMPARE(detectedRoleLabel(*f.state().detectedRole(3)), QStringLiteral("Chart"));
    QCOMPARE(detectedRoleLabel(*f.state().detectedRole(4)), QStringLiteral("\u2014"));
    QVERIFY(!f.state().detectedRole(5));
    QCOMPARE(f.screen->selectionLine()->text(), QStringLiteral("Chart: 1, 3 \u00B7 Legend: 2"));
  }

  void detectedBrand_data() {
    QTest::addColumn<QStringList>("brands");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("detected");  // empty: none
    QTest::addColumn<bool>("userChose");
    QTest::addColumn<bool>("adopt");
    const QStringList brands{"DMC", "Anchor", "Cosmo"};
    // Spaces and case are ignored when the detected name is looked up among the known brands. The
    // other rows each break one condition: the user has already chosen, nothing was detected, the
    // brand is already in use, or it is not in the list.
    QTest::newRow("known brand") << brands << "DMC" << " anchor " << false << true;
    QTest::newRow("user chose") << brands << "DMC" << "Anchor" << true << false;
    QTest::newRow("nothing detected") << brands << "DMC" << "" << false << false;
    QTest::newRow("same brand ignoring case") << brands << "DMC" << "dmc" << false << false;
    QTest::newRow("unknown brand") << brands << "DMC" << "Madeira" << false << false;
  }
  void detectedBrand() {
    QFETCH(QStringList, brands);
    QFETCH(QString, current);
    QFETCH(QString, detected);
    QFETCH(bool, userChose);
    QFETCH(bool, adopt);
    QCOMPARE(shouldAdoptDetectedBrand(brands, current,
                                      detected.isEmpty() ? std::nullopt : std::optional<QString>(detected), userChose),
             adopt);
  }

  void detectedBrandStartsAnotherAnalysis() {
    SetupFixture f;
    f.imports.detected = QStringLiteral("anchor");
    f.state().start();
    QVERIFY(waitUntil([&] { return f.imports.analysedBrands.size() == 2; }));
    // The first analysis does not wait for the detection and uses DMC. The detected brand then
    // starts a second one, which is sent the name exactly as detected, in lower case.
    QCOMPARE(f.imports.analysedBrands, (QStringList{"DMC", "anchor"}));
    QCOMPARE(f.state().brands(), (QStringList{"DMC", "Anchor"}));
    // The menu: a brand the user picks replaces it and reads again.
    f.state().chooseBrand(QStringLiteral("DMC"));
    QVERIFY(f.state().brandTouched());
    // No wait is needed: the importer has been asked by the time chooseBrand returns. Choosing the
    // brand already in use, as below, starts nothing.
    QCOMPARE(f.imports.analysedBrands.size(), 3);
    f.state().chooseBrand(QStringLiteral("DMC"));
    QCOMPARE(f.imports.analysedBrands.size(), 3);
  }

  void errorCards() {
    {
      SetupFixture f;
      f.pages->renders = false;
      QVERIFY(f.show());
      QCOMPARE(f.screen->errorBox()->text(),
               QStringLiteral("PDF previews are not available here. Use Manual corners to choose the chart area."));
      // Finding pages automatically needs no page pictures, so it stays available when previews do
      // not work.
      QVERIFY(f.screen->findButton()->isEnabled());
    }
    {
      SetupFixture f;
      f.pages->opens = false;
      QVERIFY(f.show());
      QCOMPARE(f.screen->errorBox()->text(),
               QStringLiteral("Could not display the PDF pages. Try reopening the file, or use Manual corners."));
    }
    {
      SetupFixture f;
      f.imports.onRead = [](const HintedPdfRead&) {
        // The engine's own wording is made easy to spot. The card has to show the fixed sentence
        // and nothing of this text.
        return engineFailure<QString>("[no_chart_found] parsing PDF with hints: secret engine text");
      };
      QVERIFY(f.show());
      f.click(1);
      f.screen->readButton()->click();
      QVERIFY(waitUntil([&] { return !f.state().error().isEmpty(); }));
      QCOMPARE(f.screen->errorBox()->text(),
               QStringLiteral("Could not read the chart. Check the selected pages or use Manual corners."));
      QVERIFY(!f.state().busy());
      QVERIFY(f.screen->readButton()->isEnabled());
    }
    {
      SetupFixture f;
      // A default choice stands for a user who backed out: no reading starts, and no error is
      // shown for it.
      f.choice = LibraryChoice{};
      QVERIFY(f.show());
      f.click(1);
      f.screen->readButton()->click();
      // Not being busy is also true before anything has begun, so the wait asks for the counted
      // choice as well.
      QVERIFY(waitUntil([&] { return f.choices == 1 && !f.state().busy(); }));
      QVERIFY(f.imports.reads.isEmpty());
      QVERIFY(f.state().error().isEmpty());
    }
  }
};

}  // namespace

// A class with Q_OBJECT declared in a .cpp file needs its moc output included in that same file,
// after the class.
VELMORIN_APP_SUITE_MAIN("pdf_setup", PdfSetupScreenTest)
#include "pdf_setup_screen_test.moc"
