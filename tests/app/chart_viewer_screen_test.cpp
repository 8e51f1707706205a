// The chart viewer against the built engine library (NATIVE_LIB_DIR): a
// generated chart opens with its preview, taps, rectangles and whole colours
// mark stitches in the file, a burst of taps costs one redraw, undo puts the
// file back, and failed edits read as the viewer's sentences.

#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QtTest>

#include "app/bridge/api_wrappers.h"
#include "app/navigation/app_routes.h"
#include "app/screens/chart_viewer_screen.h"
#include "app/widgets/chart_canvas.h"
#include "app/widgets/chart_tools.h"
#include "app/widgets/velmorin_widgets.h"
#include "app/widgets/viewer_palette.h"
#include "app/services/undo_snapshots.h"
#include "app/widgets/cell_inspector.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/quick_wheel.h"
#include "app/widgets/snack_bar.h"
#include "app_test_support.h"
#include "viewer_test_support.h"
#include "support/shell_test_support.h"
#include "tests/support/pdf_fixtures.h"
#include "support/app_suites.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

constexpr int kColumns = 10;
constexpr int kViewerRows = 8;

// A pattern PDF: the engine reads it as a chart that can be viewed but not
// edited in place.
bool writePatternPdf(const QString& path) {
  const std::string bytes = velmorin::test_support::small_pattern_pdf();
  QFile out(path);
  return out.open(QIODevice::WriteOnly) && out.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

}  // namespace

class ChartViewerScreenTest : public QObject {
  Q_OBJECT
  ViewerTestBed m_bed{ViewerChart{kColumns, kViewerRows, 2, QStringLiteral("Viewer"), QStringLiteral("viewer test"),
                            [](int x, int y) { return x == kColumns - 1 && y == kViewerRows - 1 ? 0 : x < 5 ? 1 : 2; }}};

  QString newChart() { return m_bed.newChart(); }

  // The widget point at the centre of a cell (identity view transform).
  static QPoint cellPoint(const ChartViewerScreen& screen, Cell cell) {
    const QRectF fitted = *screen.canvas()->fittedRect();
    const double cw = fitted.width() / kColumns;
    const double ch = fitted.height() / kViewerRows;
    return QPointF(fitted.left() + (cell.x + 0.5) * cw, fitted.top() + (cell.y + 0.5) * ch).toPoint();
  }

 private slots:
  void initTestCase() {
    registerAppRoutes();
    QVERIFY(m_bed.start());
  }

  void opensAChartWithItsPreview() {
    const QString path = newChart();
    auto screen = openViewer(path);
    QVERIFY(!screen->document()->errorText());
    QCOMPARE(screen->document()->summary()->width(), kColumns);
    QCOMPARE(screen->document()->cellSize(), 20);
    QVERIFY(screen->document()->previewSize());
    // The engine draws the closing grid line too.
    QCOMPARE(*screen->document()->previewSize(), QSize(kColumns * 20 + 1, kViewerRows * 20 + 1));
    QCOMPARE(screen->document()->palette().size(), 3);
    QVERIFY(screen->document()->editable());
    QVERIFY(screen->summaryLine()->text().startsWith(QStringLiteral("Viewer  ·  10×8 stitches  ·  ")));
    QVERIFY(!screen->summaryLine()->text().contains(QStringLiteral("view-only")));
    QVERIFY(screen->canvas()->devicePxPerCell() >= 24);
    QVERIFY(drawsSomething(screen.get()));
    QVERIFY(drawsSomething(screen->canvas()));
  }

  void symbolsDrawnAreThePalettesSymbols() {
    // The same chart twice, one with DejaVu Sans as its own font: drawn
    // without a font of its own, the chart shows the very glyphs of its
    // palette symbols ("X" and "O"), not stand-in shapes.
    const QString plain = newChart();
    const QString withFont = newChart();
    QVERIFY(QFile::copy(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                        withFont + QStringLiteral(".font.ttf")));
    auto own = openViewer(withFont);
    own->document()->setPreviewOptions(PreviewOptions{true, true, true});
    QVERIFY(waitSettled(*own));
    auto shown = openViewer(plain);
    QCOMPARE(shown->document()->previewImage(), own->document()->previewImage());

    // A symbol changed in the palette is the symbol drawn.
    auto changed = [](ChartViewerScreen& screen, const QString& path) {
      auto update = screen.document()->updateCluster(ClusterUpdate{path, 2, std::nullopt, QStringLiteral("#"), std::nullopt, std::nullopt});
      if (!waitFor(update) || failureOf(update)) return false;
      screen.document()->redraw();
      return waitSettled(screen);
    };
    const QImage before = shown->document()->previewImage();
    QVERIFY(changed(*shown, plain));
    QVERIFY(changed(*own, withFont));
    QVERIFY(shown->document()->previewImage() != before);
    QCOMPARE(shown->document()->previewImage(), own->document()->previewImage());
  }

  void loadingShowsProgressThenThePreview() {
    auto screen = std::make_unique<ChartViewerScreen>();
    screen->resize(500, 600);  // narrow: the empty state has its own open button
    screen->show();
    QVERIFY(screen->canvas()->emptyStateText().startsWith(QStringLiteral("Open an OXS, PDF or image chart.")));
    QVERIFY(waitUntil([&] { return screen->canvas()->emptyStateButton()->isVisible(); }));
    screen->document()->open(newChart());
    QCOMPARE(screen->canvas()->emptyStateText(), QStringLiteral("Opening the chart…"));
    QVERIFY(!screen->canvas()->emptyStateButton()->isVisible());
    QVERIFY(drawsSomething(screen->canvas()));
    QVERIFY(waitSettled(*screen, [&] { return screen->document()->summary().has_value(); }));
    QVERIFY(screen->canvas()->emptyStateText().isEmpty());
  }

  void missingChartShowsItsError() {
    auto screen = std::make_unique<ChartViewerScreen>();
    screen->show();
    screen->document()->open(m_bed.path(QStringLiteral("missing.oxs")));
    QVERIFY(waitUntil([&] { return !screen->document()->busy(); }, kEngineAnswerMs));
    QVERIFY(!!screen->document()->errorText());
    QVERIFY(!screen->document()->summary());
    QVERIFY(drawsSomething(screen.get()));
  }

  void failedOpenSaysWhyAndOffersNoEditing() {
    struct Case {
      const char* file;
      QByteArray bytes;
      QString sentence;
    };
    QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const Case cases[] = {
        {"renamed.pdf", png, QStringLiteral("This file isn't a PDF we can read.")},
        {"empty.pdf", QByteArray(), QStringLiteral("This file isn't a PDF we can read.")},
        {"broken.oxs", QByteArray("<chart><properties"), QStringLiteral("Could not read this file automatically.")},
    };
    for (const Case& c : cases) {
      const QString path = m_bed.path(QString::fromLatin1(c.file));
      QFile out(path);
      QVERIFY(out.open(QIODevice::WriteOnly));
      out.write(c.bytes);
      out.close();
      auto screen = std::make_unique<ChartViewerScreen>();
      screen->resize(1100, 700);
      screen->show();
      screen->document()->open(path);
      QVERIFY(waitUntil([&] { return !screen->document()->busy(); }, kEngineAnswerMs));
      QCOMPARE(screen->errorCard()->text(), c.sentence);
      // The engine's words go to a details line, without its wrapper or token.
      const QString details = screen->errorDetailsLine()->text();
      QVERIFY2(details.startsWith(QStringLiteral("Details: ")), qPrintable(details));
      QVERIFY2(!details.contains(QStringLiteral("NativeCallError")) && !details.contains(QLatin1Char('[')),
               qPrintable(details));
      // Nothing is offered for the chart that did not open.
      QVERIFY(!screen->markAreaChip()->isVisible());
      QVERIFY(!screen->toolbarButton(QStringLiteral("Palette editor")));
      QVERIFY(!screen->toolbarButton(QStringLiteral("Save as OXS")));
      QVERIFY(!screen->actions()->action(ViewerMenuAction::paletteEditor)->isVisible());
    }
  }

  void tapMarksAndUnmarksWithOneRedraw() {
    const QString path = newChart();
    auto screen = openViewer(path);
    const int before = screen->document()->previewRequests();
    const Cell a{1, 1}, b{6, 2};
    QTest::mouseClick(screen->canvas(), Qt::LeftButton, {}, cellPoint(*screen, a));
    QTest::mouseClick(screen->canvas(), Qt::LeftButton, {}, cellPoint(*screen, b));
    QTest::mouseClick(screen->canvas(), Qt::LeftButton, {}, cellPoint(*screen, b));
    QVERIFY(waitUntil([&] { return screen->document()->pendingEdits() == 0 && screen->document()->undoHistory().size() == 3; },
                      kEngineAnswerMs));
    // At once: a hatched, b (marked then unmarked) white, the count back to +1.
    QVERIFY(screen->document()->optimisticMarked().contains(a));
    QVERIFY(screen->document()->optimisticUnmarked().contains(b));
    QCOMPARE(screen->document()->optimisticDelta(), 1);
    QCOMPARE(screen->canvas()->lastCell(), b);
    QCOMPARE(screen->document()->previewRequests(), before);  // nothing drawn yet
    QVERIFY(drawsSomething(screen->canvas()));
    // One redraw 300 ms after the last tap, then the overlay is gone.
    QVERIFY(waitUntil([&] { return screen->document()->optimisticMarked().isEmpty() && screen->document()->optimisticUnmarked().isEmpty(); },
                      kEngineAnswerMs));
    QTest::qWait(400);
    QCOMPARE(screen->document()->previewRequests(), before + 1);
    QCOMPARE(screen->document()->optimisticDelta(), 0);
    QCOMPARE(markedInEngine(path, a), true);
    QCOMPARE(markedInEngine(path, b), false);
    QCOMPARE(screen->document()->markedCount(), 1);
    QCOMPARE(screen->document()->undoTooltip(), QStringLiteral("Undo Mark"));

    // Undo of a tap sets the stitch back.
    QVERIFY(undoWhenOffered(*screen));
    QVERIFY(waitSettled(*screen, [&] { return screen->document()->undoHistory().size() == 2; }));
    QVERIFY(waitUntil([&] { return markedInEngine(path, b) == true; }, kEngineAnswerMs));
  }

  void tapShowsAtOnceAndAFailureTakesItBack() {
    const QString path = newChart();
    auto screen = openViewer(path);
    const Cell a{2, 3}, b{7, 4}, c{3, 6}, empty{kColumns - 1, kViewerRows - 1};
    const ShownMessages messages(*screen);
    // The viewer reads the stitches of the shown cells once the view settles.
    QVERIFY(waitSettled(*screen, [&] {
      return screen->document()->knownStitches().knows(a) && screen->document()->knownStitches().knows(empty);
    }));
    // The mark is in the overlay before the engine has answered.
    QTest::mouseClick(screen->canvas(), Qt::LeftButton, {}, cellPoint(*screen, a));
    QVERIFY(screen->document()->optimisticMarked().contains(a));
    QCOMPARE(screen->document()->optimisticDelta(), 1);
    QCOMPARE(screen->document()->pendingEdits(), 1);
    QVERIFY(waitUntil([&] { return screen->document()->pendingEdits() == 0 && screen->document()->undoHistory().size() == 1; },
                      kEngineAnswerMs));
    QVERIFY(screen->document()->optimisticMarked().contains(a));
    QCOMPARE(markedInEngine(path, a), true);

    // A cell known to be empty shows nothing at once and gets the engine's refusal.
    QTest::mouseClick(screen->canvas(), Qt::LeftButton, {}, cellPoint(*screen, empty));
    QVERIFY(!screen->document()->optimisticMarked().contains(empty) && !screen->document()->optimisticUnmarked().contains(empty));
    QVERIFY(messages.waitFor(QStringLiteral("There's no stitch in that cell.")));

    // Marked behind the viewer's back: the tap shows "marked" at once, the
    // engine unmarks it, and the overlay follows the engine.
    QVERIFY(waitSettled(*screen));
    auto behind = markStitch(path, b.x, b.y);
    QVERIFY(waitFor(behind) && !failureOf(behind));
    // The redraw after the first mark may or may not have come by now (it
    // waits 300 ms after the answer): the count is compared with the one
    // just before the tap.
    const qint64 beforeTap = screen->document()->optimisticDelta();
    QTest::mouseClick(screen->canvas(), Qt::LeftButton, {}, cellPoint(*screen, b));
    QVERIFY(screen->document()->optimisticMarked().contains(b));
    QCOMPARE(screen->document()->optimisticDelta(), beforeTap + 1);
    QVERIFY(waitUntil([&] { return screen->document()->pendingEdits() == 0 && screen->document()->undoHistory().size() == 2; },
                      kEngineAnswerMs));
    QVERIFY(screen->document()->optimisticUnmarked().contains(b));
    QCOMPARE(screen->document()->optimisticDelta(), beforeTap - 1);
    QCOMPARE(markedInEngine(path, b), false);

    // The engine fails (the file is gone): the overlay goes back as it was.
    QVERIFY(waitSettled(*screen));
    const QByteArray bytes = readAll(path);
    QVERIFY(QFile::remove(path));
    const qint64 delta = screen->document()->optimisticDelta();
    QTest::mouseClick(screen->canvas(), Qt::LeftButton, {}, cellPoint(*screen, c));
    QVERIFY(screen->document()->optimisticMarked().contains(c));
    QVERIFY(messages.waitFor(QStringLiteral("This chart is no longer where it was. It may have been moved or deleted.")));
    QVERIFY(!screen->document()->optimisticMarked().contains(c) && !screen->document()->optimisticUnmarked().contains(c));
    QCOMPARE(screen->document()->optimisticDelta(), delta);
    QCOMPARE(screen->document()->undoHistory().size(), 2);
    QVERIFY(!screen->document()->knownStitches().knows(c));
    // Put back, the chart keeps every earlier mark.
    QFile restored(path);
    QVERIFY(restored.open(QIODevice::WriteOnly) && restored.write(bytes) == bytes.size());
  }

  void viewOnlyChartRefusesMarking() {
    const QString pdf = m_bed.path(QStringLiteral("pattern.pdf"));
    QVERIFY(writePatternPdf(pdf));
    const QByteArray bytes = readAll(pdf);
    auto screen = openViewer(pdf);
    QVERIFY2(!screen->document()->errorText(), qPrintable(screen->document()->errorText().value_or(QString())));
    QVERIFY(screen->document()->summary().has_value());
    QVERIFY(screen->document()->previewSize().has_value());
    QVERIFY(!screen->document()->editable());
    QVERIFY(screen->summaryLine()->text().endsWith(QStringLiteral("  ·  view-only")));
    // No marking controls; the editable copy is offered instead.
    QVERIFY(!screen->markAreaChip()->isVisible());
    QVERIFY(!screen->unmarkAreaChip()->isVisible());
    QVERIFY(!screen->undoButton()->isVisible());
    QStringList tips;
    for (QToolButton* button : screen->toolbarButtons()) tips << button->toolTip();
    QVERIFY(tips.contains(QStringLiteral("Save as OXS (editable copy)")));
    QVERIFY(!tips.contains(QStringLiteral("Palette editor")));
    QVERIFY(!tips.contains(screen->spanModeTooltip()));
    for (QAction* item : screen->menuActions()) {
      QVERIFY(item != screen->actions()->action(ViewerMenuAction::toggleSpanMode) &&
              item != screen->actions()->action(ViewerMenuAction::toggleSpanUnmark));
    }
    // A tap, Space and the other marking ways change nothing and ask the engine nothing.
    const QRectF fitted = *screen->canvas()->fittedRect();
    QTest::mouseClick(screen->canvas(), Qt::LeftButton, {}, fitted.center().toPoint());
    QCOMPARE(currentSnackBarText(screen.get()),
             QStringLiteral("This chart is view-only. Save an editable copy to mark stitches."));
    screen->canvas()->selectCell({0, 0});
    QTest::keyClick(screen->canvas(), Qt::Key_Space);
    screen->document()->markColor(1, true);
    screen->setSpanMode(true, false);
    screen->areaTool()->commit();
    screen->document()->undo();
    QCOMPARE(screen->document()->pendingEdits(), 0);
    QVERIFY(screen->document()->optimisticMarked().isEmpty() && screen->document()->optimisticUnmarked().isEmpty());
    QVERIFY(screen->document()->undoHistory().isEmpty());
    QVERIFY(waitSettled(*screen));
    QCOMPARE(screen->document()->knownStitches().size(), 0);
    QCOMPARE(readAll(pdf), bytes);
  }

  void tapErrorsReadAsSentences() {
    const QString path = newChart();
    auto screen = openViewer(path);
    const ShownMessages messages(*screen);
    // The engine's error for a cell without a full stitch.
    QTest::mouseClick(screen->canvas(), Qt::LeftButton, {}, cellPoint(*screen, {kColumns - 1, kViewerRows - 1}));
    QVERIFY(messages.waitFor(QStringLiteral("There's no stitch in that cell.")));
    QVERIFY(screen->document()->undoHistory().isEmpty());
    // A chart that is gone.
    QVERIFY(QFile::remove(path));
    screen->document()->toggleStitch({0, 0});
    QVERIFY(messages.waitFor(QStringLiteral("This chart is no longer where it was. It may have been moved or deleted.")));
  }

  void filterStepsThroughClustersAndRefusesOtherColours() {
    const QString path = newChart();
    auto screen = openViewer(path);
    const ShownMessages messages(*screen);
    screen->document()->setFilter(2);
    QVERIFY(waitSettled(*screen, [&] { return !screen->document()->clusters().isEmpty(); }));
    QCOMPARE(screen->document()->clusters(), (QList<CellRect>{{5, 0, 9, 7}}));
    screen->palettePanel()->zoomToNextCluster();
    QCOMPARE(currentSnackBarText(screen.get()), QStringLiteral("Cluster 1 of 1"));
    screen->canvas()->setViewTransform(QTransform());
    // A tap on colour 1 while colour 2 is shown marks nothing.
    screen->document()->toggleStitch({0, 0});
    QVERIFY(messages.waitFor(QStringLiteral("No full stitch in this square for the current color view.")));
    QCOMPARE(markedInEngine(path, {0, 0}), false);
    // Back clears the filter first, then leaves.
    QCOMPARE(screen->backIntent(), ViewerBackIntent::clearFilter);
    screen->handleBack();
    QVERIFY(waitSettled(*screen));
    QVERIFY(!screen->document()->filter());
    QSignalSpy left(screen.get(), &ChartViewerScreen::closeRequested);
    screen->handleBack();
    QCOMPARE(left.size(), 1);
  }

  void dragMarksARectangleAndUndoPutsTheFileBack() {
    const QString path = newChart();
    auto screen = openViewer(path);
    // Make the file the engine's own writing first, then remember its bytes.
    screen->document()->toggleStitch({9, 0});
    QVERIFY(waitSettled(*screen, [&] { return screen->document()->undoHistory().size() == 1; }));
    const QByteArray original = readAll(path);

    const ShownMessages messages(*screen);
    screen->setSpanMode(true, false);
    QWidget* area = screen->canvas();
    // Dragged from bottom-right to top-left: columns 1..3, rows 2..3.
    QTest::mousePress(area, Qt::LeftButton, {}, cellPoint(*screen, {3, 3}));
    QTest::mouseMove(area, cellPoint(*screen, {2, 3}));
    QTest::mouseMove(area, cellPoint(*screen, {1, 2}));
    QTest::mouseRelease(area, Qt::LeftButton, {}, cellPoint(*screen, {1, 2}));
    QVERIFY(waitSettled(*screen, [&] { return screen->document()->undoHistory().size() == 2; }));
    QVERIFY(messages.waitFor(QStringLiteral("Marked 6 stitches")));
    QCOMPARE(screen->document()->optimisticRect(), (CellRect{1, 2, 3, 3}));
    QCOMPARE(screen->document()->undoHistory().undoText(), QStringLiteral("Rectangle mark"));
    for (qint64 x = 1; x <= 3; ++x) {
      for (qint64 y = 2; y <= 3; ++y) QCOMPARE(markedInEngine(path, {x, y}), true);
    }
    QCOMPARE(markedInEngine(path, {4, 2}), false);
    const QString snapshot = *screen->document()->newestSnapshotPath();
    QVERIFY(QFileInfo::exists(snapshot));
    QVERIFY(snapshot.startsWith(undoSnapshotRoot()));

    QVERIFY(undoWhenOffered(*screen));
    QVERIFY(waitSettled(*screen, [&] { return screen->document()->undoHistory().size() == 1; }));
    QCOMPARE(readAll(path), original);
    QVERIFY(!QFileInfo::exists(snapshot));
    QCOMPARE(markedInEngine(path, {1, 2}), false);
  }

  void largeRectangleAsksFirst() {
    const QString path = newChart();
    auto screen = openViewer(path);
    const ShownMessages messages(*screen);
    screen->setSpanMode(true, true);
    QWidget* area = screen->canvas();
    QTest::mousePress(area, Qt::LeftButton, {}, cellPoint(*screen, {0, 0}));
    QTest::mouseMove(area, cellPoint(*screen, {3, 4}));
    QTest::mouseRelease(area, Qt::LeftButton, {}, cellPoint(*screen, {3, 4}));
    auto* dialog = screen->findChild<QFrame*>(QStringLiteral("confirmLargeSpan"));
    if (!dialog) dialog = screen->window()->findChild<QFrame*>(QStringLiteral("confirmLargeSpan"));
    QVERIFY(dialog);
    QVERIFY(drawsSomething(dialog));
    QPushButton* confirm = nullptr;
    for (auto* button : dialog->findChildren<QPushButton*>()) {
      if (button->text() == QStringLiteral("Unmark")) confirm = button;
    }
    QVERIFY(confirm);
    confirm->click();
    QVERIFY(waitSettled(*screen, [&] { return screen->document()->undoHistory().size() == 1; }));
    QVERIFY(messages.waitFor(QStringLiteral("Unmarked 0 stitches")));
    QCOMPARE(screen->document()->undoHistory().undoText(), QStringLiteral("Rectangle unmark"));
  }

  void wholeColourAndItsUndo() {
    const QString path = newChart();
    auto screen = openViewer(path);
    screen->document()->toggleStitch({0, 0});
    QVERIFY(waitSettled(*screen, [&] { return screen->document()->undoHistory().size() == 1; }));
    const QByteArray original = readAll(path);
    const ShownMessages messages(*screen);
    screen->document()->markColor(1, true);
    QVERIFY(waitSettled(*screen, [&] { return screen->document()->undoHistory().size() == 2; }));
    QVERIFY(messages.waitFor(QStringLiteral("Marked 39 stitches")));
    QCOMPARE(screen->document()->undoTooltip(), QStringLiteral("Undo Mark all"));
    QVERIFY(waitUntil([&] { return screen->document()->markedCount() == 40; }, kEngineAnswerMs));
    QCOMPARE(markedInEngine(path, {4, 7}), true);
    QCOMPARE(markedInEngine(path, {5, 7}), false);
    QVERIFY(undoWhenOffered(*screen));
    QVERIFY(waitSettled(*screen, [&] { return screen->document()->undoHistory().size() == 1; }));
    QCOMPARE(readAll(path), original);
    QVERIFY(waitUntil([&] { return screen->document()->markedCount() == 1; }, kEngineAnswerMs));
    // The history's redo makes the edit again, with a copy to undo it from.
    screen->document()->undoHistory().redo();
    QVERIFY(waitSettled(*screen, [&] { return screen->document()->markedCount() == 40; }));
    QCOMPARE(markedInEngine(path, {4, 7}), true);
    QVERIFY(screen->document()->newestSnapshotPath());
    QVERIFY(QFileInfo::exists(*screen->document()->newestSnapshotPath()));
  }

  // The Undo of an edit's message pressed while the chart redraws, when the
  // document refuses an undo, is made once the redraw has ended; pressed
  // before a later edit lands, it is not made, and the viewer says so.
  void messagesUndoPressedDuringTheRedraw() {
    const QString path = newChart();
    auto screen = openViewer(path);
    ChartDocument* document = screen->document();
    document->toggleStitch({0, 0});
    QVERIFY(waitSettled(*screen, [&] { return document->undoHistory().size() == 1; }));
    const QByteArray original = readAll(path);

    // Pressed as the message shows: the edit's redraw still runs then.
    struct Press {
      bool armed = true;
      bool offered = true;
      QString label;
    };
    auto press = std::make_shared<Press>();
    std::function<void()> alsoThen;
    QObject listener;
    // Connected after the screen's own handler, which shows the message first.
    QObject::connect(document, &ChartDocument::notice, &listener, [&, press] {
      if (!std::exchange(press->armed, false)) return;
      press->offered = document->canUndo();
      press->label = currentSnackBarActionLabel(screen.get());
      QVERIFY(triggerSnackBarAction(screen.get()));
      if (alsoThen) alsoThen();
    });
    document->markColor(1, true);
    QVERIFY(waitSettled(*screen, [&] { return !press->label.isEmpty() && document->undoHistory().size() == 1; }));
    QCOMPARE(press->label, QStringLiteral("Undo"));
    QVERIFY(!press->offered);
    QCOMPARE(readAll(path), original);
    QVERIFY(waitUntil([&] { return document->markedCount() == 1; }, kEngineAnswerMs));

    // A whole colour marked while the undo waits is the newest edit when the
    // undo could be made: nothing is undone. The message is read as the
    // undo's wait shows it, from a listener connected after that wait: the
    // second edit's own message may replace it within the same turn of the
    // event loop.
    press->armed = true;
    QStringList shownOnChange;
    QObject changes;
    alsoThen = [&] {
      QObject::connect(document, &ChartDocument::changed, &changes,
                       [&] { shownOnChange.append(currentSnackBarText(screen.get())); });
      document->markColor(2, true);
    };
    document->markColor(1, true);
    QVERIFY(waitUntil(
        [&] { return shownOnChange.contains(QStringLiteral("Nothing was undone: the chart changed after that edit.")); },
        kEngineAnswerMs));
    QVERIFY(waitSettled(*screen));
    QCOMPARE(document->undoHistory().size(), 3);
    QCOMPARE(markedInEngine(path, {4, 7}), true);
    QCOMPARE(markedInEngine(path, {5, 7}), true);
  }

  void gridKeysMoveTheCursorAndSpaceMarks() {
    const QString path = newChart();
    auto screen = openViewer(path);
    QWidget* area = screen->canvas();
    area->setFocus();
    QTest::keyClick(area, Qt::Key_Right);
    QCOMPARE(screen->canvas()->gridCursor(), (Cell{0, 0}));
    QTest::keyClick(area, Qt::Key_Left);
    QCOMPARE(screen->canvas()->gridCursor(), (Cell{0, 0}));
    QTest::keyClick(area, Qt::Key_Down);
    QTest::keyClick(area, Qt::Key_Right, Qt::ShiftModifier);  // ignored
    QCOMPARE(screen->canvas()->gridCursor(), (Cell{0, 1}));
    QTest::keyClick(area, Qt::Key_Space);
    QVERIFY(waitSettled(*screen, [&] { return screen->document()->undoHistory().size() == 1; }));
    QCOMPARE(markedInEngine(path, {0, 1}), true);
    // 2 filters the second colour of the shortcut order.
    QTest::keyClick(area, Qt::Key_2);
    QVERIFY(waitSettled(*screen, [&] { return screen->document()->filter() == 2; }));
    QTest::keyClick(area, Qt::Key_0);
    QVERIFY(waitSettled(*screen, [&] { return !screen->document()->filter(); }));
  }

  void inspectorReassignsAndUndoRestores() {
    const QString path = newChart();
    auto screen = openViewer(path);
    screen->openCellInspector(0, 0);
    CellInspectorPanel* panel = nullptr;
    QVERIFY(waitUntil([&] { return (panel = ModalOverlay::openPanel<CellInspectorPanel>(screen.get())) != nullptr; },
                      kEngineAnswerMs));
    QVERIFY(drawsSomething(panel));
    QVERIFY(!panel->applyButton()->isEnabled());
    panel->entryChoice()->setCurrentIndex(panel->entryChoice()->findData(QVariant::fromValue(qint64(2))));
    QVERIFY(panel->applyButton()->isEnabled());
    panel->applyButton()->click();
    QVERIFY(waitSettled(*screen, [&] { return screen->document()->undoHistory().size() == 1; }));
    QCOMPARE(palindexInEngine(path, {0, 0}), 2);
    QCOMPARE(screen->document()->undoHistory().undoText(), QStringLiteral("Reassign cell"));
    QVERIFY(undoWhenOffered(*screen));
    QVERIFY(waitSettled(*screen, [&] { return screen->document()->undoHistory().isEmpty(); }));
    QCOMPARE(palindexInEngine(path, {0, 0}), 1);

    // A fabric cell offers no Unset and no Apply.
    screen->openCellInspector(kColumns - 1, kViewerRows - 1);
    QVERIFY(waitUntil([&] { return (panel = ModalOverlay::openPanel<CellInspectorPanel>(screen.get())) != nullptr; },
                      kEngineAnswerMs));
    QVERIFY(!panel->unsetButton());
    QVERIFY(!panel->applyButton()->isEnabled());
    panel->cancel();
  }

  void quickWheelFiltersTheTouchedColour() {
    const QString path = newChart();
    auto screen = openViewer(path);
    // The wheel open now (one chosen before is deleted later).
    const auto shownWheel = [&]() -> QuickWheelOverlay* {
      for (auto* wheel : screen->window()->findChildren<QuickWheelOverlay*>()) {
        if (wheel->isVisible()) return wheel;
      }
      return nullptr;
    };
    const QPoint at = cellPoint(*screen, {7, 3});
    screen->openQuickWheel(screen->canvas()->mapToGlobal(QPointF(at)), QPointF(at));
    auto* wheel = shownWheel();
    QVERIFY(wheel);
    QVERIFY(drawsSomething(wheel));
    // Chosen before the engine has said which colour was touched: the
    // filter follows once it has.
    QVERIFY(!screen->document()->filter());
    wheel->choose(1);  // "Filter color"
    QVERIFY(waitSettled(*screen, [&] { return screen->document()->filter() == 2; }));

    // "Mark all this color" likewise, on a cell of the other colour.
    screen->document()->setFilter(std::nullopt);
    QVERIFY(waitSettled(*screen, [&] { return !screen->document()->filter(); }));
    const QPoint left = cellPoint(*screen, {1, 3});
    screen->openQuickWheel(screen->canvas()->mapToGlobal(QPointF(left)), QPointF(left));
    wheel = shownWheel();
    QVERIFY(wheel);
    wheel->choose(3);  // "Mark all this color"
    QVERIFY(waitSettled(*screen, [&] { return screen->document()->markedCount() == 40; }));
    QCOMPARE(markedInEngine(path, {4, 7}), true);
    QCOMPARE(markedInEngine(path, {5, 7}), false);
  }

  void closingLeavesNoSnapshotFolder() {
    const QString path = newChart();
    QString folder;
    {
      auto screen = openViewer(path);
      screen->document()->markColor(2, true);
      QVERIFY(waitSettled(*screen, [&] { return screen->document()->undoHistory().size() == 1; }));
      QVERIFY(screen->document()->snapshotDir());
      folder = *screen->document()->snapshotDir();
      QVERIFY(QFileInfo::exists(folder));
    }
    QVERIFY(waitUntil([&] { return !QFileInfo::exists(folder); }, kEngineAnswerMs));
  }
};

VELMORIN_APP_SUITE_MAIN("chart_viewer_screen", ChartViewerScreenTest)
#include "chart_viewer_screen_test.moc"
