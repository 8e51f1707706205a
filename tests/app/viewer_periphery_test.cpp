// The viewer's toolbar, menu and keys, its palette panel, the palette editor's
// re-match with its undo, and the home screen, against the built engine
// library (NATIVE_LIB_DIR) on generated charts.

#include <QComboBox>
#include <QLabel>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <cstdlib>

#include "app/bridge/api_wrappers.h"
#include "app/controllers/error_messages.h"
#include "app/navigation/app_routes.h"
#include "app/screens/chart_viewer_screen.h"
#include "app/widgets/chart_canvas.h"
#include "app/widgets/viewer_palette.h"
#include "app/screens/palette_editor_screen.h"
#include "app/screens/stitch_home_screen.h"
#include "app/services/auth_service.h"
#include "app/services/library_events.h"
#include "app/services/library_location.h"
#include "app/theme/theme_controller.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/page_navigator.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/snack_bar.h"
#include "app_test_support.h"
#include "viewer_test_support.h"
#include "support/shell_test_support.h"
#include "tests/support/pdf_fixtures.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// Takes the folders the desktop is asked to show.
class FolderCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> shown;
 public slots:
  // QDesktopServices calls this by its name through the meta-object system, so it must remain a
  // slot that takes one QUrl.
  void show(const QUrl& url) { shown << url; }
};

// Wide enough for the toolbar and the palette side panel.
constexpr int kWideViewer = 1100;

// Keeps the order of the actions, so the comparisons also fix the order of the menu.
QStringList labels(const QList<QAction*>& items) {
  QStringList out;
  for (const QAction* item : items) out << item->text();
  return out;
}

}  // namespace

// Runs the viewer, the palette editor and the home screen with the real engine on chart files made
// for the test. A typical test opens a screen on a new chart, acts through buttons, menu actions
// or keys, waits until the work has settled and then compares the screen, the document and often
// the bytes of the file. m_bed owns the folder and the engine, and has to be started before a
// chart is opened. The recent files, the wishlist and the theme are shared between tests, so a
// test must not assume more about them than it sets up itself.
class ViewerPeripheryTest : public QObject {
  Q_OBJECT
  ViewerTestBed m_bed{ViewerChart{10, 8, 4, QStringLiteral("  Rose  "), QStringLiteral("periphery test"),
                            [](int x, int y) { return x == 9 && y == 7 ? 3 : x < 5 ? 1 : 2; }}};

  // The rule given to m_bed fills 10 by 8 cells with three of the four threads. Colour 1 covers
  // the five columns on the left, 40 stitches; colour 2 has 39; colour 3 has the single cell (9,
  // 7); the fourth thread has none. The 80 stitches, the hidden rows and the merged count of 41 in
  // the tests below all follow from this.
  QString newChart() { return m_bed.newChart(); }

 private slots:
  void initTestCase() {
    registerAppRoutes();
    // Set before the engine starts, so that a data folder derived from this variable lies inside
    // the test's own folder and not in the user's home.
    qputenv("XDG_DATA_HOME", m_bed.path(QStringLiteral("support")).toUtf8());
    QVERIFY(m_bed.start());
  }

  void wideToolbarAndMenuOfAnEditableChart() {
    auto screen = openViewer(newChart(), kWideViewer);
    QVERIFY(!screen->narrow());
    // The chart's title is stored with spaces around it, and the app bar must show it trimmed.
    QCOMPARE(screen->appBarTitle(), QStringLiteral("Rose"));
    QStringList tips;
    for (QToolButton* button : screen->toolbarButtons()) tips << button->toolTip();
    // The whole list is compared, so a new, missing or moved button fails here. Buttons that
    // switch something also state how it stands, which makes this a check of the starting settings
    // too.
    QCOMPARE(tips, (QStringList{"Undo (nothing to undo)", "Larger cells", "Smaller cells",
                                "Cell colors: ON — click for symbols-only", "Symbols: ON — click to hide",
                                "Original symbols: off — click to use original symbols",
                                "Rectangle mark: drag to mark an area (long-press to switch direction)",
                                "Open tracker and pattern editor copy", "Palette editor", "Project info",
                                "Thread checklist"}));
    // In a wide window the menu holds only what has no toolbar button. The narrow layout further
    // down lists the toolbar's entries first and these after them.
    QCOMPARE(labels(screen->menuActions()), (QStringList{"Rectangle drag: marks", "Keep screen on: on", "Fit to screen",
                                                        "Fabric calculator", "Project plan"}));
    // The planning pages open from the menu.
    QVERIFY(screen->menuActions().contains(screen->actions()->action(ViewerMenuAction::fabricCalculator)));
    QVERIFY(screen->actions()->action(ViewerMenuAction::fabricCalculator)->isEnabled());
    QVERIFY(screen->actions()->action(ViewerMenuAction::projectPlan)->isEnabled());

    // Larger and smaller cells, each re-drawn by the engine.
    const int size = screen->document()->cellSize();
    screen->toolbarButton(QStringLiteral("Larger cells"))->click();
    QVERIFY(waitUntil([&] { return settled(*screen) && screen->document()->cellSize() == size + 5; }));
    // Ten columns of cells and one more pixel for the closing grid line: at 25 pixels a cell the
    // preview is 251 wide.
    QCOMPARE(screen->document()->previewSize()->width(), 10 * (size + 5) + 1);
    screen->toolbarButton(QStringLiteral("Smaller cells"))->click();
    QVERIFY(waitUntil([&] { return settled(*screen) && screen->document()->cellSize() == size; }));
    // The count must rise by exactly one, so a click that asked the engine for two drawings would
    // be noticed.
    const int before = screen->document()->previewRequests();
    screen->toolbarButton(QStringLiteral("Cell colors"))->click();
    QVERIFY(waitUntil([&] { return settled(*screen) && screen->document()->previewRequests() == before + 1; }));
    QVERIFY(!screen->document()->previewOptions().showCellColors);
    QCOMPARE(screen->toolbarButton(QStringLiteral("Cell colors"))->toolTip(),
             QStringLiteral("Cell colors: OFF — click to show fills"));
    screen->toolbarButton(QStringLiteral("Symbols"))->click();
    QVERIFY(waitUntil([&] { return settled(*screen) && !screen->document()->previewOptions().showSymbols; }));

    // The span button and the direction item.
    screen->toolbarButton(QStringLiteral("Rectangle mark"))->click();
    QVERIFY(screen->spanMode());
    // The direction is switched while the rectangle mode stays on. The tooltip compared below
    // depends on both settings.
    screen->actions()->action(ViewerMenuAction::toggleSpanUnmark)->trigger();
    QVERIFY(screen->spanUnmark());
    QCOMPARE(currentSnackBarText(screen.get()), QStringLiteral("Rectangle drag now removes progress marks."));
    QCOMPARE(screen->spanModeTooltip(),
             QStringLiteral("Rectangle unmark: on — drag to unmark an area (long-press to switch direction)"));

    // Keep awake and fit.
    screen->actions()->action(ViewerMenuAction::toggleKeepAwake)->trigger();
    QVERIFY(!screen->keepAwake());
    QCOMPARE(currentSnackBarText(screen.get()), QStringLiteral("Screen can sleep again."));
    // Scaled up first, so that fitting has something to undo. A fitted chart is one whose view
    // transform is the identity.
    screen->canvas()->setViewTransform(QTransform::fromScale(2, 2));
    screen->actions()->action(ViewerMenuAction::fitToScreen)->trigger();
    QVERIFY(screen->canvas()->viewTransform().isIdentity());
  }

  // At a width of 500 there are no toolbar buttons and no side panel. Their functions have to be
  // reachable through the menu, with the on or off state written into the label because there is
  // no tooltip to show it, and the summary line gives the size of the chart.
  void narrowLayoutMovesTheToolbarIntoTheMenu() {
    auto screen = openViewer(newChart(), 500);
    QVERIFY(screen->narrow());
    QVERIFY(screen->toolbarButtons().isEmpty());
    QCOMPARE(labels(screen->menuActions()),
             (QStringList{"Larger cells", "Smaller cells", "Cell colors: on", "Symbols: on", "Source PDF's font: off",
                          "Rectangle mark: off", "Open tracker and pattern editor copy", "Palette editor", "Project info",
                          "Thread checklist", "Rectangle drag: marks", "Keep screen on: on", "Fit to screen",
                          "Fabric calculator", "Project plan", "Open chart…"}));
    QVERIFY(screen->summaryLine()->text().startsWith(QStringLiteral("10×8 stitches  ·  ")));
    QVERIFY(screen->paletteSidebar()->isHidden());
  }

  void keysOfTheScreen() {
    const QString path = newChart();
    auto screen = openViewer(path, kWideViewer);
    const int size = screen->document()->cellSize();
    QTest::keyClick(screen.get(), Qt::Key_Plus);
    QVERIFY(waitUntil([&] { return settled(*screen) && screen->document()->cellSize() == size + 5; }));
    QTest::keyClick(screen.get(), Qt::Key_Minus, Qt::KeypadModifier);
    QVERIFY(waitUntil([&] { return settled(*screen) && screen->document()->cellSize() == size; }));
    QTest::keyClick(screen.get(), Qt::Key_Minus, Qt::AltModifier);  // another modifier: nothing
    // That nothing happens cannot be waited for, so a wrongly accepted key gets a short time to
    // take effect before the size is compared.
    QTest::qWait(50);
    QCOMPARE(screen->document()->cellSize(), size);

    QTest::keyClick(screen.get(), Qt::Key_I);
    // No cell has been tapped yet, so the key has nothing to inspect and must answer with a hint.
    QCOMPARE(currentSnackBarText(screen.get()), QStringLiteral("Tap a cell first, then press I to inspect it."));

    // Escape leaves span mode first and keeps the filter; a second clears it.
    screen->document()->setFilter(1);
    QVERIFY(waitUntil([&] { return settled(*screen); }));
    // Both the filter and the rectangle mode are now on, which is what lets the first Escape show
    // that it ends only one of them.
    screen->setSpanMode(true, false);
    QTest::keyClick(screen.get(), Qt::Key_Escape);
    QVERIFY(!screen->spanMode());
    QCOMPARE(screen->document()->filter(), std::optional<qint64>(1));
    QTest::keyClick(screen.get(), Qt::Key_Escape);
    QVERIFY(waitUntil([&] { return settled(*screen) && !screen->document()->filter(); }));

    // Ctrl+Z undoes the newest mark.
    screen->document()->toggleStitch({0, 0});
    QVERIFY(waitUntil([&] { return settled(*screen) && screen->document()->undoHistory().size() == 1; }));
    // Asks the engine about the file by its path, so this proves that the mark was written and is
    // not only shown on the screen.
    QCOMPARE(markedInEngine(path, {0, 0}), true);
    QTest::keyClick(screen.get(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(waitUntil([&] { return settled(*screen) && screen->document()->undoHistory().isEmpty(); }));
    QCOMPARE(markedInEngine(path, {0, 0}), false);
  }

  void zoomKeysWheelAndCellSizeChangeWhatShows() {
    const QString path = newChart();
    auto screen = openViewer(path, kWideViewer);
    ChartCanvas* canvas = screen->canvas();
    const int size = screen->document()->cellSize();
    // Ctrl+plus: larger cells, shown at their new size on screen.
    QTest::keyClick(screen.get(), Qt::Key_Equal, Qt::ControlModifier);
    QVERIFY(waitUntil([&] { return settled(*screen) && screen->document()->cellSize() == size + 5; }));
    // The new preview may reach the canvas after the document has settled, hence a second wait.
    // Half a pixel of tolerance absorbs the rounding of the scale.
    QVERIFY(waitUntil([&] { return qAbs(canvas->devicePxPerCell() - (size + 5)) < 0.5; }));
    QTest::keyClick(screen.get(), Qt::Key_Minus, Qt::ControlModifier);
    QVERIFY(waitUntil([&] { return settled(*screen) && screen->document()->cellSize() == size; }));
    QVERIFY(waitUntil([&] { return qAbs(canvas->devicePxPerCell() - size) < 0.5; }));
    // Ctrl+0 fits the whole chart again.
    canvas->setViewTransform(QTransform::fromScale(3, 3));
    QTest::keyClick(screen.get(), Qt::Key_0, Qt::ControlModifier);
    QVERIFY(canvas->viewTransform().isIdentity());

    // The wheel scrolls a zoomed view; Ctrl+wheel zooms about the pointer.
    const QPointF centre(canvas->width() / 2.0, canvas->height() / 2.0);
    // Sends one wheel event straight to the canvas, so its effect can be read on the next line.
    // Only the angle is given, in eighths of a degree, where 120 is one notch of a common mouse
    // wheel; the pixel distance is left empty.
    auto wheel = [&](int dy, Qt::KeyboardModifiers modifiers) {
      QWheelEvent event(centre, canvas->mapToGlobal(centre), QPoint(), QPoint(0, dy), Qt::NoButton, modifiers,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(canvas, &event);
    };
    wheel(120, Qt::ControlModifier);
    const QTransform zoomed = canvas->viewTransform();
    QVERIFY(zoomed.m11() > 1.1);
    QCOMPARE(zoomed.map(canvas->toPreview(centre)), centre);  // the pointer's point stays put
    wheel(-120, Qt::NoModifier);  // down: the chart moves up
    // Without Ctrl the scale has to stay the same and only the position may move.
    QCOMPARE(canvas->viewTransform().m11(), zoomed.m11());
    QVERIFY(canvas->viewTransform().dy() < zoomed.dy());
    // Scrolling stops at the chart's edge.
    for (int i = 0; i < 50; ++i) wheel(-120, Qt::NoModifier);
    // Fifty notches are far more than the zoomed chart is high, so the view now rests against its
    // lower limit and one more notch must not move it.
    const double bottom = canvas->viewTransform().dy();
    wheel(-120, Qt::NoModifier);
    QCOMPARE(canvas->viewTransform().dy(), bottom);
    // The lower edge of the content may not rise above the lower edge of the canvas, which would
    // open an empty strip. Half a pixel is allowed for rounding.
    QVERIFY(canvas->viewTransform().map(QPointF(0, canvas->height())).y() >= canvas->height() - 0.5);
  }

  void previewShownSmallerStillShowsItsGridLines() {
    const QString path = newChart();
    auto screen = openViewer(path, kWideViewer);
    ChartCanvas* canvas = screen->canvas();
    screen->document()->setPreviewOptions(PreviewOptions{false, true, false});
    screen->document()->setCellSize(60);
    QVERIFY(waitUntil([&] { return settled(*screen) && screen->document()->cellSize() == 60; }));
    // Shown at a third of its drawn size, every grid line still shows: a
    // one-pixel line fades rather than dropping out.
    canvas->setViewTransform(QTransform());
    // With the identity set, this is the number of screen pixels for one preview pixel in the
    // fitted view.
    const double fit = canvas->fittedRect()->width() / double(screen->document()->previewSize()->width());
    // The fit and the view scale multiply, so dividing by the fit gives one third overall. With a
    // fit of 1.2 the scale is about 0.278. The 601 pixel wide preview then shows about 200 wide,
    // with 20 pixels to a cell.
    const double s = (1.0 / 3.0) / fit;
    canvas->setViewTransform(QTransform::fromScale(s, s));
    const QImage shown = canvas->grab().toImage();
    const QRectF fitted = canvas->viewTransform().mapRect(*canvas->fittedRect());
    // The chart has eight rows, so a sixteenth of its height is half a row. This scan line runs
    // between the horizontal grid lines and crosses only the vertical ones.
    const int y = int(fitted.top() + fitted.height() / 16);  // the middle of the first row of cells
    auto lightness = [&](int x) { return shown.pixelColor(x, y).lightness(); };
    int lines = 0;
    // The margin of 3 pixels leaves out the chart's outer lines and keeps the samples two pixels
    // to either side within the chart.
    for (int x = int(fitted.left()) + 3; x < int(fitted.right()) - 3; ++x) {
      const int here = lightness(x);
      // A line is a pixel clearly lighter than the darker of the pixels two steps away, and a
      // local peak. Comparing with >= on the left but > on the right counts a line spread over two
      // equal pixels once: the first of them fails on the right, the second passes both.
      if (here - std::min(lightness(x - 2), lightness(x + 2)) > 8 && here >= lightness(x - 1) && here > lightness(x + 1)) {
        ++lines;
      }
    }
    // The nine grid lines between the ten columns.
    QVERIFY2(lines >= 8, qPrintable(QString::number(lines)));
  }

  void previewDrawnInBandsMatchesOneDrawing() {
    const QString path = newChart();
    auto screen = openViewer(path, kWideViewer);
    ChartCanvas* canvas = screen->canvas();
    screen->document()->setCellSize(60);
    QVERIFY(waitUntil([&] { return settled(*screen) && screen->document()->cellSize() == 60; }));
    // Without the focus, nothing that marks a focused canvas can be counted as a difference.
    canvas->clearFocus();
    // Shown at 0.8 of its drawn size, smoothed, over several bands of rows.
    canvas->setViewTransform(QTransform());
    const QImage& preview = screen->document()->previewImage();
    const double fit = canvas->fittedRect()->width() / double(preview.width());
    const double s = 0.8 / fit;
    canvas->setViewTransform(QTransform::fromScale(s, s));
    const QImage shown = canvas->grab().toImage();
    // Starts as a copy of what was shown, so size, format and everything around the chart agree.
    // Only the chart is painted over it, in a single drawing, to compare with the canvas.
    QImage expected = shown.copy();
    {
      // The painter ends with this block, before the image is read pixel by pixel.
      QPainter painter(&expected);
      painter.setTransform(canvas->viewTransform());
      // The canvas smooths when it scales. Without the same hint here, the two pictures would
      // differ along every edge.
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(*canvas->fittedRect(), preview);
    }
    // Below the hint pill at the top, still more than three bands of 64 rows.
    const QRect chart = canvas->viewTransform().mapRect(*canvas->fittedRect()).toAlignedRect().intersected(shown.rect());
    const int pillRows = 56;
    const QRect compared(chart.left(), chart.top() + pillRows, chart.width(), chart.height() - pillRows);
    // More than 192 rows hold at least three places where one band of 64 meets the next, and those
    // joints are what this test is about. A smaller canvas would make it pass without testing
    // them, so it fails instead.
    QVERIFY2(compared.height() > 3 * 64, qPrintable(QString::number(compared.height())));
    int worst = 0;
    QPoint where;
    for (int y = compared.top(); y <= compared.bottom(); ++y) {
      for (int x = compared.left(); x <= compared.right(); ++x) {
        const QColor a = shown.pixelColor(x, y);
        const QColor b = expected.pixelColor(x, y);
        // The largest difference of the three channels, so an error in one colour is not averaged
        // away. The worst pixel is kept with its place for the message.
        const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
        if (d > worst) {
          worst = d;
          where = QPoint(x, y);
        }
      }
    }
    // A difference of one step is left for rounding. A visible seam between bands would exceed it.
    QVERIFY2(worst <= 1, qPrintable(QStringLiteral("%1 at %2,%3").arg(worst).arg(where.x()).arg(where.y())));
  }

  void snackBarUndoPutsTheFileBack() {
    const QString path = newChart();
    auto screen = openViewer(path, kWideViewer);
    // Cell (9, 0) belongs to colour 2, so marking colour 1 afterwards does not touch it. It gives
    // the history an entry that the later undo must leave alone.
    screen->document()->toggleStitch({9, 0});
    QVERIFY(waitUntil([&] { return settled(*screen) && screen->document()->undoHistory().size() == 1; }));
    // Taken between the two marks: the undo has to bring back this state, with the first mark in
    // it, and not the untouched chart.
    const QByteArray original = readAll(path);
    screen->document()->markColor(1, true);
    QVERIFY(waitUntil([&] { return settled(*screen) && screen->document()->undoHistory().size() == 2; }));
    QCOMPARE(currentSnackBarActionLabel(screen.get()), QStringLiteral("Undo"));
    QVERIFY(triggerSnackBarAction(screen.get()));
    QVERIFY(waitUntil([&] { return settled(*screen) && screen->document()->undoHistory().size() == 1; }));
    QCOMPARE(readAll(path), original);
  }

  void palettePanelRowsShortcutsAndRemainingOnly() {
    const QString path = newChart();
    auto screen = openViewer(path, kWideViewer);
    QVERIFY(!screen->paletteSidebar()->isHidden());
    // The cloth and the four threads; the thread without stitches has no number key.
    QCOMPARE(screen->paletteRows().size(), 5);
    QCOMPARE(screen->document()->paletteShortcutIndices(), (QList<int>{1, 2, 3}));
    // An empty callback is how the panel says that there is no such action. An index past the
    // palette must give the same answer and not be read.
    QVERIFY(!screen->palettePanel()->toggleAllCallback(4));  // no stitches
    QVERIFY(!screen->palettePanel()->toggleAllCallback(9));  // past the end
    // The whole-colour action of the one-cell colour marks it; it is then hidden.
    screen->palettePanel()->toggleAllCallback(3)();
    // Index 0 of the palette is the cloth, so index 3 is the thread with the single cell.
    QVERIFY(waitUntil([&] { return settled(*screen) && screen->document()->palette()[3].markedCount() == 1; }, 8000));
    screen->document()->setRemainingOnly(true);
    // The finished colour 3 drops out, and the cloth and the thread without stitches go too, which
    // leaves two of the five rows.
    QCOMPARE(screen->document()->paletteViewIndices(), (QList<int>{1, 2}));
    QCOMPARE(screen->document()->paletteShortcutIndices(), (QList<int>{1, 2}));
    QCOMPARE(screen->paletteRows().size(), 2);
    // 1 of 80 is 1.25 percent, shown as a whole number.
    QCOMPARE(screen->document()->progressText(), QStringLiteral("1 / 80 stitches  ·  1%"));
    // The engine answers a status for every thread: none owned, all to check.
    bool unknown = true;
    // The flag starts as true, so the call has to clear it for the check below to pass. Only the
    // two threads with stitches left are listed while the finished ones are hidden.
    QCOMPARE(screen->document()->shoppingListPairs(&unknown).size(), 2);
    QVERIFY(!unknown);
  }

  void wishlistAddsMissingColoursOnce() {
    auto screen = openViewer(newChart(), kWideViewer);
    const auto pairs = screen->document()->shoppingListPairs();
    bool done = false;
    // The work goes on after the call returns and reports its end through the callback, which sets
    // a local flag. The wait below keeps that flag alive until then.
    screen->palettePanel()->addToWishlist(pairs, [&] { done = true; });
    QVERIFY(waitUntil([&] { return done; }, 8000));
    // Three of the four threads: the one without stitches needs no buying.
    QCOMPARE(currentSnackBarText(screen.get()), QStringLiteral("Added 3 colors to your wishlist."));
    auto listed = inventoryList();
    QVERIFY(waitFor(listed));
    QStringList codes;
    for (const InventoryItem& item : listed.result()) {
      if (item.wishlist()) codes << item.brand() + QLatin1Char(' ') + item.code();
    }
    // Sorted here, so the test does not depend on the order in which the inventory is returned.
    codes.sort();
    QCOMPARE(codes, (QStringList{"DMC 310", "DMC 321", "DMC 699"}));
  }

  void paletteEditorRematchAndUndoLeaveTheFileAsBefore() {
    const QString path = newChart();
    // Let the engine write the file once, so its bytes are its own.
    auto first = markStitch(path, 0, 0);
    QVERIFY(waitFor(first));
    // Marking and unmarking leaves the chart as it was, but the file is now in the form the engine
    // writes. The comparison of bytes after the undo starts from there.
    auto back = setStitchMarked(path, 0, 0, false);
    QVERIFY(waitFor(back));
    const QByteArray original = readAll(path);
    QWidget window;
    window.resize(900, 700);
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new PaletteEditorScreen(path, engineServices(), &window);
    layout->addWidget(editor);
    window.show();
    QVERIFY(waitUntil([&] { return !editor->document()->busy() && !editor->document()->brandNames().isEmpty(); }, 8000));
    QCOMPARE(editor->document()->brand(), QStringLiteral("DMC"));
    QCOMPARE(editor->document()->threads().size(), 4);
    // There are four threads, so an expected count of 5 reads as one fewer. The 0 below means no
    // expectation, and the text goes away.
    editor->expectedCountField()->setText(QStringLiteral("5"));
    QCOMPARE(editor->countChipText(), QStringLiteral("1 fewer than expected"));
    editor->expectedCountField()->setText(QStringLiteral("0"));
    QVERIFY(editor->countChipText().isEmpty());

    editor->changeBrand(QStringLiteral("Anchor"));
    // The backup is taken first, then the question is asked.
    QVERIFY(waitUntil([&] { return ModalOverlay::overlaysOf(&window).size() == 1; }));
    auto overlays = ModalOverlay::overlaysOf(&window);
    overlays[0]->panel()->findChild<QPushButton*>(QStringLiteral("confirmAccept"))->click();
    QVERIFY(waitUntil([&] { return !editor->document()->busy() && editor->document()->brand() == QStringLiteral("Anchor"); }, 8000));
    QVERIFY(readAll(path) != original);
    // Checked before the value is taken out of the optional. The path is kept because the document
    // forgets it once the undo has used the backup.
    QVERIFY(editor->document()->newestSnapshotPath());
    const QString backup = *editor->document()->newestSnapshotPath();
    QVERIFY(QFileInfo::exists(backup));
    QVERIFY(waitUntil([&] { return currentSnackBarText(editor) == QStringLiteral("Re-matched 4 colors to Anchor."); }));
    QVERIFY(triggerSnackBarAction(editor));
    QVERIFY(waitUntil([&] { return !editor->document()->busy() && editor->document()->brand() == QStringLiteral("DMC"); }, 8000));
    // The undo must restore the file byte for byte and then delete its backup, as the next line
    // checks.
    QCOMPARE(readAll(path), original);
    QVERIFY(!QFileInfo::exists(backup));

    // A cancelled re-match changes nothing and leaves no backup.
    editor->changeBrand(QStringLiteral("Anchor"));
    QVERIFY(waitUntil([&] { return ModalOverlay::overlaysOf(&window).size() == 1; }));
    ModalOverlay::overlaysOf(&window)[0]->panel()->findChild<QPushButton*>(QStringLiteral("confirmCancel"))->click();
    QCOMPARE(editor->document()->brand(), QStringLiteral("DMC"));
    // The selector must show the real brand again, although the user picked another one before
    // cancelling.
    QCOMPARE(editor->brandSelector()->currentText(), QStringLiteral("DMC"));
    QCOMPARE(readAll(path), original);
    // The earlier backup's path is used only to find the folder. Deleting the new backup may
    // finish after the dialog has closed, so this waits. A folder that is gone also lists no files
    // and passes.
    QVERIFY(waitUntil([&] { return QDir(QFileInfo(backup).absolutePath()).entryList(QDir::Files).isEmpty(); }));
  }

  void paletteEditorRemovesAnEmptyColour() {
    const QString path = newChart();
    QWidget window;
    window.resize(900, 700);
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new PaletteEditorScreen(path, engineServices(), &window);
    layout->addWidget(editor);
    window.show();
    QVERIFY(waitUntil([&] { return !editor->document()->busy() && editor->document()->threads().size() == 4; }, 8000));
    // Index 3 is the thread without stitches. Nothing can be lost with it, so a plain confirmation
    // is enough.
    editor->removeCluster(editor->document()->threads()[3]);
    auto* dialog = ModalOverlay::overlaysOf(&window)[0]->panel();
    QCOMPARE(dialog->objectName(), QStringLiteral("removeColorConfirm"));
    dialog->findChild<QPushButton*>(QStringLiteral("confirmAccept"))->click();
    QVERIFY(waitUntil([&] { return !editor->document()->busy() && editor->document()->threads().size() == 3; }, 8000));
    // A colour with stitches asks for a target before it can go.
    editor->removeCluster(editor->document()->threads()[2]);
    QTest::qWait(20);
    auto* merge = ModalOverlay::overlaysOf(&window)[0]->panel();
    QCOMPARE(merge->objectName(), QStringLiteral("mergeIntoDialog"));
    QPushButton* remove = merge->findChild<QPushButton*>(QStringLiteral("mergeRemove"));
    // No target is chosen when the dialog opens, and the button stays off until one is. Entry 0 of
    // the list is not a target, so the first thread is at index 1.
    QVERIFY(!remove->isEnabled());
    merge->findChild<QComboBox*>(QStringLiteral("mergeTarget"))->setCurrentIndex(1);  // into DMC 310
    QVERIFY(remove->isEnabled());
    remove->click();
    QVERIFY(waitUntil([&] { return !editor->document()->busy() && editor->document()->threads().size() == 2; }, 8000));
    // The 40 stitches of the first colour and the one that was merged into it.
    QCOMPARE(editor->document()->threads()[0].stitchCount(), 41);
  }

  void homeListsRecentsInOrderAndOpensTheSample() {
    // Other tests may have left recent files behind, and the counts below need an empty list.
    auto cleared = recentFilesClear();
    QVERIFY(waitFor(cleared));
    QStringList pushed;
    // Nine charts are one more than the eight rows the screen shows, so the button for the rest
    // must read "1 more". Each push is awaited, which fixes the order of the list.
    for (int i = 0; i < 9; ++i) {
      pushed << newChart();
      auto push = recentFilesPush(pushed.last());
      QVERIFY(waitFor(push));
    }
    auto service = std::make_unique<AuthService>(AuthConfig{}, std::make_shared<FakeSecureStore>());
    PageNavigator navigator;
    navigator.resize(1000, 800);
    auto* home = new StitchHomeScreen(*service);
    navigator.push(home);
    navigator.show();
    QVERIFY(waitUntil([&] { return home->recents().size() == 9; }, 5000));
    const QList<QPushButton*> rows = home->recentRows();
    QCOMPARE(rows.size(), 8);
    // Most recent first.
    QVERIFY(rows[0]->text().endsWith(QFileInfo(pushed[8]).canonicalFilePath()) || rows[0]->toolTip() == pushed[8] ||
            QFileInfo(rows[0]->toolTip()).canonicalFilePath() == QFileInfo(pushed[8]).canonicalFilePath());
    QVERIFY(!home->moreRecentsButton()->isHidden());
    QCOMPARE(home->moreRecentsButton()->text(), QStringLiteral("1 more — see all in Patterns"));

    // The sample is written once and opened in the viewer.
    home->openSample();
    QVERIFY(waitUntil([&] { return qobject_cast<ChartViewerScreen*>(navigator.top()) != nullptr; }, 5000));
    auto* viewer = qobject_cast<ChartViewerScreen*>(navigator.top());
    // The page is on top before its chart has been read, so the summary is awaited before it is
    // used.
    QVERIFY(waitUntil([&] { return viewer->document()->summary().has_value(); }, 8000));
    QCOMPARE(viewer->document()->summary()->title(), QStringLiteral("Sample heart"));
    const QString sample = *viewer->document()->path();
    // Leaves a mark in the sample. Writing the sample anew at the second opening would lose it,
    // and the comparison of bytes further down would show that.
    viewer->document()->toggleStitch({8, 7});
    QVERIFY(waitUntil([&] { return settled(*viewer) && viewer->document()->undoHistory().size() == 1; }, 8000));
    const QByteArray marked = readAll(sample);
    navigator.popPage(viewer);
    // The first viewer must be gone and the home screen idle again, or the wait below could find
    // the old viewer and take it for the new one.
    QVERIFY(waitUntil([&] { return navigator.depth() == 1 && !home->busy(); }));
    home->openSample();
    // The new viewer sets its path once the sample is opened; under load that
    // comes after the screen is on top.
    QVERIFY(waitUntil([&] {
      auto* reopened = qobject_cast<ChartViewerScreen*>(navigator.top());
      return reopened != nullptr && reopened->document()->path().has_value();
    }, 8000));
    QCOMPARE(*qobject_cast<ChartViewerScreen*>(navigator.top())->document()->path(), sample);
    QCOMPARE(readAll(sample), marked);  // progress on the sample survives
    navigator.popPage(navigator.top());
    // The list is read again after the return to the home screen, and the sample must have moved
    // to its top.
    QVERIFY(waitUntil([&] { return home->recents().first().path().endsWith(QStringLiteral("sample.oxs")); }, 5000));
  }

  void importReportTellsWhatToCheck() {
    // Builds a report with fixed legend counts, so that each case below names only what matters to
    // it. A report has either a measured confidence or a note on why there is none: passing a note
    // leaves the number out.
    auto report = [](QString verdict, std::optional<QString> note, BindingSummary binding, QList<WarningDto> warnings,
                     std::optional<QString> parseError) {
      return AnalysisReport(verdict, note ? std::nullopt : std::optional<float>(0.9f), note, {},
                            LegendSummary(QStringLiteral("legend"), 3, 3, 0), binding, warnings, parseError);
    };
    // The first count is the total and the last is how many found no match: all three colours are
    // bound here, while 5, 3, 0, 2 below reads as "2 of 5 colors".
    const BindingSummary bound(3, 3, 0, 0);
    const AnalysisReport clean = report(QStringLiteral("compatible"), std::nullopt, bound, {}, std::nullopt);
    QVERIFY(!importReportNeedsReview(clean));
    QVERIFY(importReportCheckLines(clean).isEmpty());
    // Colours the legend could not bind: their numbers may be wrong.
    const AnalysisReport unbound =
        report(QStringLiteral("compatible"), std::nullopt, BindingSummary(5, 3, 0, 2), {}, std::nullopt);
    QVERIFY(importReportNeedsReview(unbound));
    QCOMPARE(importReportCheckLines(unbound),
             QStringList{"2 of 5 colors could not be matched to the pattern's legend: check their thread numbers."});
    // Why the confidence was not measured, as a sentence.
    const AnalysisReport picture = report(QStringLiteral("compatible"), QStringLiteral("the chart was read from an image"),
                                          BindingSummary(3, 0, 3, 0), {}, std::nullopt);
    QVERIFY(importReportNeedsReview(picture));
    // The note comes as a fragment in lower case. It is shown with a capital letter and a full
    // stop.
    QCOMPARE(importReportCheckLines(picture), QStringList{"The chart was read from an image."});
    // No chart: the card says it all.
    const AnalysisReport none = report(QStringLiteral("fail"), QStringLiteral("no legend was found"),
                                       BindingSummary(0, 0, 0, 0), {}, QStringLiteral("no_chart_found"));
    QVERIFY(importReportNeedsReview(none));
    // The report still asks for a look, but lists no lines, so the reason is not told twice.
    QVERIFY(importReportCheckLines(none).isEmpty());
    // Warnings or a verdict with caveats alone ask for a look too.
    const QList<WarningDto> warnings{WarningDto(QStringLiteral("w"), QStringLiteral("warn"), QStringLiteral("Warning."), std::nullopt)};
    QVERIFY(importReportNeedsReview(report(QStringLiteral("compatible"), std::nullopt, bound, warnings, std::nullopt)));
    QVERIFY(importReportNeedsReview(report(QStringLiteral("caveats"), std::nullopt, bound, {}, std::nullopt)));
  }

  void savedCopySaysWhereItWentAndShowsIt() {
    const QString pdf = m_bed.path(QStringLiteral("saved-pattern.pdf"));
    {
      // The block closes the file before the viewer opens it; until then some of the bytes could
      // still be in the buffer.
      const std::string bytes = velmorin::test_support::small_pattern_pdf();
      QFile out(pdf);
      QVERIFY(out.open(QIODevice::WriteOnly));
      out.write(bytes.data(), qint64(bytes.size()));
    }
    auto screen = openViewer(pdf, kWideViewer);
    QVERIFY(!screen->document()->errorText());
    screen->actions()->saveAsOxs();
    // The message is read as the copy starts to open: it closes itself after
    // eight seconds, which the opening on a busy machine can outlast.
    QVERIFY(waitUntil([&] { return screen->document()->path() != pdf; }, kEngineAnswerMs));
    const QString copy = *screen->document()->path();
    // The expected text is built from the path the viewer really opened, since the name of the
    // copy is chosen by the application. The checks below then look at the wording itself and the
    // file name in it.
    QCOMPARE(currentSnackBarText(screen.get()), savedCopyMessage(copy));
    QVERIFY(waitUntil([&] { return settled(*screen) && screen->document()->editable(); }, kEngineAnswerMs));
    QVERIFY(savedCopyMessage(copy).contains(QStringLiteral("chart library as \u201C") + QFileInfo(copy).fileName()));
    QCOMPARE(currentSnackBarActionLabel(screen.get()), QStringLiteral("Show in folder"));
    FolderCatcher catcher;
    // File links go to the catcher from here on, so no file manager opens during the test. The
    // handler is taken away again before the catcher goes out of scope, as later links would
    // otherwise reach a deleted object.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "show");
    QVERIFY(triggerSnackBarAction(screen.get()));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // Exactly one request is expected, for the folder that holds the copy and not for the file
    // itself.
    QCOMPARE(catcher.shown, (QList<QUrl>{QUrl::fromLocalFile(QFileInfo(copy).absolutePath())}));
  }

  void homeTilesShowTheirWholeTextAndIconsFollowTheTheme() {
    ThemeController theme{QPalette()};
    // Starts from the light theme without an animation, whatever the default palette is, so the
    // first icon is certain to be the light one.
    theme.setDark(false, false);
    auto service = std::make_unique<AuthService>(AuthConfig{}, std::make_shared<FakeSecureStore>());
    PageNavigator navigator;
    navigator.resize(1000, 900);
    auto* home = new StitchHomeScreen(*service);
    navigator.push(home);
    navigator.show();
    QVERIFY(QTest::qWaitForWindowExposed(&navigator));
    QPushButton* tile = home->actionTile(QStringLiteral("Manual corners"));
    QVERIFY(tile);
    auto* subtitle = tile->findChild<QLabel*>(QStringLiteral("tileSubtitle"));
    QVERIFY(subtitle);
    QCOMPARE(subtitle->text(), QStringLiteral("Choose the chart area if Velmorin cannot find it automatically."));
    // Wrapped within the tile, every line of it inside.
    QVERIFY(subtitle->geometry().right() < tile->width());
    QVERIFY(subtitle->geometry().bottom() < tile->height());
    // heightForWidth() tells how much height the wrapped text needs at the label's width. A lower
    // label would cut off its last line.
    QVERIFY(subtitle->height() >= subtitle->heightForWidth(subtitle->width()));

    // The recent charts' icon is drawn again in the dark theme's colour.
    auto* icon = home->findChild<QLabel*>(QStringLiteral("recentChartsIcon"));
    QVERIFY(icon);
    const QImage light = icon->pixmap().toImage();
    // Switched without an animation: the icon must have been drawn again by the time the call
    // returns, as it is read on the next line.
    theme.setDark(true, false);
    const QImage dark = icon->pixmap().toImage();
    QVERIFY(light != dark);
    // The theme belongs to the whole process, so the light one is put back for the tests that
    // follow.
    theme.setDark(false, false);
  }

  void homeErrorsReadAsSentencesWithDetails() {
    auto service = std::make_unique<AuthService>(AuthConfig{}, std::make_shared<FakeSecureStore>());
    PageNavigator navigator;
    auto* home = new StitchHomeScreen(*service);
    navigator.push(home);
    // This test never writes the file, so the message must come from the ending of its name alone,
    // before anything is read.
    home->openChosenFile(m_bed.path(QStringLiteral("notes.txt")));
    QCOMPARE(home->errorText(), QStringLiteral("Unsupported file type: .txt"));
    home->dismissError();
    QVERIFY(home->errorText().isEmpty());
    // The text is shaped like an engine failure: the kind in brackets, the path and reason, then a
    // backtrace. The kind picks the sentence for the user, and neither path nor backtrace may show
    // in it.
    const auto error = std::make_exception_ptr(
        NativeCallError(QStringLiteral("[io_error] reading /x.oxs: gone\n\nStack backtrace:\n  0: frame")));
    QCOMPARE(homeErrorText(error), QStringLiteral("Could not open the file. Check that it is still available."));
    // An error without a known kind falls back to one general sentence, and its own text is not
    // shown.
    QCOMPARE(homeErrorText(std::make_exception_ptr(std::runtime_error("no token"))),
             QStringLiteral("Could not read this file automatically."));
    // A recent file that is gone is reported and dropped.
    const QString gone = newChart();
    auto push = recentFilesPush(gone);
    QVERIFY(waitFor(push));
    // Removed only after the push has finished, so the list is certain to name a file that no
    // longer exists.
    QFile::remove(gone);
    home->openRecent(gone);
    QCOMPARE(currentSnackBarText(home), QStringLiteral("File not found — removed from recents: ") + gone);
    // The message is there at once, but the entry leaves the list through the engine, so the list
    // is polled until the path is gone.
    QVERIFY(waitUntil([&] {
      for (const RecentFileEntry& e : home->recents()) {
        if (e.path() == gone) return false;
      }
      return true;
    }));
  }
};

VELMORIN_APP_SUITE_MAIN("viewer_periphery", ViewerPeripheryTest)
#include "viewer_periphery_test.moc"
