// The portable chart screen over its state: tools driven by synthetic mouse
// and key input, undo and redo, autosave with the store's revision check, the
// save banner, merged saves and the guard on leaving.

#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

#include <unistd.h>

#include "app/screens/portable_chart_screen.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/page_navigator.h"
#include "app/widgets/portable_chart_view.h"
#include "app/widgets/snack_bar.h"
#include "portable_screen_support.h"
#include "portable_test_support.h"

using namespace velmorin::app;
using velmorin::apptest::awaitFuture;
using velmorin::apptest::chartText;
using velmorin::apptest::PortableScreenFixture;

namespace {

// Ten by eight cells: black stitches in row 0 (columns 0 to 4, column 1
// already marked), red ones in row 2 (columns 0 to 2).
QByteArray sampleChart() {
  QByteArray stitches = "<fullstitches>";
  for (int c = 0; c < 5; ++c) {
    stitches += "<stitch x=\"" + QByteArray::number(c) + "\" y=\"0\" palindex=\"1\"" + (c == 1 ? " marked=\"1\"" : "") + "/>";
  }
  // Five black and three red stitches make eight, one of them marked. The progress texts below,
  // such as 1/8 and 12.5%, depend on these numbers.
  for (int c = 0; c < 3; ++c) stitches += "<stitch x=\"" + QByteArray::number(c) + "\" y=\"2\" palindex=\"2\"/>";
  stitches += "</fullstitches>";
  return chartText(10, 8, stitches);
}

// Notes, at each frame the chart view draws, whether the last change still
// waited for its undo step and its save.
class FrameWatch : public QObject {
 public:
  // The filter is installed on the chart view, so it sees a paint event before the view handles
  // it. Qt drops the filter when this object is destroyed.
  explicit FrameWatch(PortableChartScreen* screen) : m_screen(screen) { screen->chartView()->installEventFilter(this); }
  std::vector<bool> stepPendingAtFrame;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // The flag is sampled ahead of the drawing itself, so an entry tells whether the step was
    // still waiting when that frame began.
    if (event->type() == QEvent::Paint) stepPendingAtFrame.push_back(m_screen->state().stepPending());
    // Returning true would swallow the event and the view would never draw.
    return false;
  }

 private:
  PortableChartScreen* m_screen;
};

}  // namespace

// Drives a real screen over a project in a library file and checks three places: the widgets, the
// screen's state and what the store reads back. A tap changes the chart at once, but its undo step
// and its save come later through the event loop. Tests therefore either look before any event is
// handled, to pin the waiting state, or call settle before they read the stored project.
class PortableChartScreenTest : public QObject {
  Q_OBJECT

  std::unique_ptr<PortableScreenFixture> m_fixture;

  PortableProjectStore store() const { return m_fixture->store(); }
  QString libraryPath() const { return m_fixture->path(); }
  PageNavigator* navigator() const { return m_fixture->navigator(); }

  // A project stored at revision 1.
  PortableProject storedProject(const QByteArray& oxs = sampleChart()) {
    // sourceName is a setting that these tests never change themselves, so finding it again after
    // a save or an undo shows that the other settings are carried along.
    return m_fixture->storedProject(oxs, QJsonObject{{QStringLiteral("sourceName"), QStringLiteral("scan.png")}});
  }
  PortableProject stored(const QString& id) { return m_fixture->stored(id); }
  // A screen shown on a navigator, 1000 by 700.
  PortableChartScreen* open(const PortableProject& project) { return m_fixture->open(project); }

  // A cell is 24 chart units wide, so cell (3, 0) has its centre at (84, 12). viewPoint then turns
  // that into a position in the widget. Aiming at the centre keeps the rounding of toPoint from
  // landing in a neighbouring cell.
  static QPoint cellPoint(PortableChartScreen* screen, int column, int row) {
    return screen->chartView()->viewPoint(QPointF((column + 0.5) * 24, (row + 0.5) * 24)).toPoint();
  }
  static void click(PortableChartScreen* screen, int column, int row) {
    QTest::mouseClick(screen->chartView(), Qt::LeftButton, {}, cellPoint(screen, column, row));
  }
  // Presses on the first cell, sends one move per further cell and releases on the last. Cells in
  // between get no event, so joining them is left to the screen. The list must not be empty.
  static void drag(PortableChartScreen* screen, QList<QPair<int, int>> cells) {
    QWidget* view = screen->chartView();
    QTest::mousePress(view, Qt::LeftButton, {}, cellPoint(screen, cells.front().first, cells.front().second));
    for (const auto& [column, row] : cells.mid(1)) {
      // The event is built by hand so that it carries the left button as held down; without it,
      // this would be a hover and not a drag.
      QMouseEvent move(QEvent::MouseMove, cellPoint(screen, column, row), view->mapToGlobal(cellPoint(screen, column, row)),
                       Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(view, &move);
    }
    QTest::mouseRelease(view, Qt::LeftButton, {}, cellPoint(screen, cells.back().first, cells.back().second));
  }
  // Looks at the first mark in the cell alone, and an empty cell counts as not marked.
  static bool markedAt(const PortableChart& chart, int column, int row) {
    const auto marks = chart.at(column, row);
    return !marks.isEmpty() && marks.front()->marked();
  }
  // Runs the event loop until no save is left. saving() has to include a step that still waits;
  // otherwise this would return right after a tap, before its save had begun.
  static void settle(PortableChartScreen* screen) { QTRY_VERIFY(!screen->state().saving()); }
  // The mode is entered first because switching to editing chooses a tool and a thread of its own,
  // paint and thread 1 in editModeAsksFirstAndCancelChangesNothing. Set earlier, the values given
  // here could be replaced.
  static void editWith(PortableChartScreen* screen, PortableTool tool, int colour) {
    screen->state().enterEditing();
    screen->state().selectColor(colour);
    screen->state().setTool(tool);
  }

 private slots:
  // Qt Test runs init before each test and cleanup after it, so no test sees the library,
  // navigator or screens of another.
  void init() { m_fixture = std::make_unique<PortableScreenFixture>(); }
  void cleanup() { m_fixture.reset(); }

  void tapMarksAndSavesAtTheNextRevision() {
    const PortableProject project = storedProject();
    PortableChartScreen* screen = open(project);
    QCOMPARE(screen->saveStatusLabel()->text(), QStringLiteral("Saved locally"));
    QCOMPARE(screen->progressLabel()->text(), QStringLiteral("1/8 stitches and details (12.5%)"));
    click(screen, 3, 0);
    QVERIFY(markedAt(screen->state().chart(), 3, 0));
    // Read before any event is handled: the label has to change with the tap itself, not when the
    // save starts.
    QCOMPARE(screen->saveStatusLabel()->text(), QStringLiteral("Saving\u2026"));
    settle(screen);
    QCOMPARE(screen->saveStatusLabel()->text(), QStringLiteral("Saved locally"));
    QCOMPARE(screen->state().revision(), 2);
    const PortableProject saved = stored(project.id);
    QCOMPARE(saved.revision, 2);
    QVERIFY(markedAt(PortableChart::fromOxsUtf8(saved.oxs), 3, 0));
    QCOMPARE(saved.settings.value(QStringLiteral("sourceName")).toString(), QStringLiteral("scan.png"));
    // The status text counts rows and columns from 1, so cell (3, 0) reads as row 1, column 4. The
    // session figure counts marks made since the screen opened, hence 1 although two stitches are
    // now marked.
    QVERIFY(screen->statusLabel()->text().contains(QStringLiteral("row 1, column 4")));
    QVERIFY(screen->statusLabel()->text().contains(QStringLiteral("session 1 marks / 0 min")));
    // Marking it again with the same text changes nothing: no step, no save.
    const int steps = screen->state().undoStack().count();
    click(screen, 3, 0);
    QCOMPARE(screen->state().undoStack().count(), steps);
    QVERIFY(!screen->state().saving());
  }

  void dragMarksTheRectangleAndUnmarkClears() {
    PortableChartScreen* screen = open(storedProject());
    // Press and release are opposite corners, here dragged upwards, and the area spans columns 0
    // to 2 and rows 0 to 2. Cells such as (1, 2), which the pointer never touched, are marked too.
    drag(screen, {{0, 2}, {1, 1}, {2, 0}});
    const PortableChart& chart = screen->state().chart();
    for (int c = 0; c <= 2; ++c) {
      QVERIFY(markedAt(chart, c, 0));
      QVERIFY(markedAt(chart, c, 2));
    }
    QVERIFY(!markedAt(chart, 3, 0));
    screen->state().setTool(PortableTool::unmark);
    // The drag marked five new stitches, since (1, 0) was marked beforehand. Taking that one away
    // leaves 5 - 1 = 4 for the session.
    click(screen, 1, 0);
    QVERIFY(!markedAt(screen->state().chart(), 1, 0));
    // Unmarking the stitch marked before the screen opened counts below zero.
    QVERIFY(screen->statusLabel()->text().contains(QStringLiteral("session 4 marks")));
    settle(screen);
  }

  void paintDragJoinsFastMovesAndFillAndEraseWork() {
    PortableChartScreen* screen = open(storedProject());
    editWith(screen, PortableTool::paint, 2);
    // One move from (0, 4) to (4, 6): each step's offset rounded, halves away from zero.
    drag(screen, {{0, 4}, {4, 6}});
    const PortableChart& painted = screen->state().chart();
    // Four steps cover 4 columns and 2 rows, so the row offsets are 0.5, 1, 1.5 and 2, which round
    // to 1, 1, 2 and 2. That gives rows 5, 5, 6 and 6.
    for (const auto& [c, r] : QList<QPair<int, int>>{{0, 4}, {1, 5}, {2, 5}, {3, 6}, {4, 6}}) {
      const auto marks = painted.at(c, r);
      QVERIFY2(marks.size() == 1 && marks.front()->indices().front() == 2, qPrintable(QStringLiteral("%1,%2").arg(c).arg(r)));
    }
    // Rounding the first offset of 0.5 down would have painted this cell instead of (1, 5).
    QVERIFY(painted.at(1, 4).isEmpty());
    screen->state().setTool(PortableTool::erase);
    drag(screen, {{0, 0}, {2, 0}});
    QVERIFY(screen->state().chart().at(0, 0).isEmpty());
    QVERIFY(screen->state().chart().at(2, 0).isEmpty());
    QCOMPARE(screen->state().chart().at(3, 0).size(), 1);
    screen->state().setTool(PortableTool::fill);
    click(screen, 9, 7);
    int filled = 0;
    for (const PortableMark& mark : screen->state().chart().marks()) filled += mark.indices().front() == 2 ? 1 : 0;
    // Eight stitches are red before the fill, three from the sample and five from the drag. More
    // than 60 is therefore out of reach unless the fill spreads over the empty part of the 80
    // cells.
    QVERIFY2(filled > 60, qPrintable(QString::number(filled)));
    settle(screen);
  }

  void editingWithoutAThreadSaysSo() {
    PortableChartScreen* screen = open(storedProject());
    const QString before = screen->state().chart().oxs();
    screen->state().enterEditing();
    // Cleared after entering editing, which would otherwise leave a thread selected and let the
    // drag paint.
    screen->state().selectColor(std::nullopt);
    drag(screen, {{5, 5}, {6, 5}});
    QCOMPARE(currentSnackBarText(screen), QStringLiteral("Add and select a thread color first."));
    QCOMPARE(screen->state().chart().oxs(), before);
    QVERIFY(!screen->state().canUndo());
  }

  void undoAndRedoRestoreTheExactText() {
    PortableChartScreen* screen = open(storedProject());
    const QString original = screen->state().chart().oxs();
    // Parking is kept in the settings and the half stitch in the chart text. The two steps
    // together show that undo restores both.
    screen->state().setTool(PortableTool::park);
    click(screen, 4, 4);
    editWith(screen, PortableTool::half, 1);
    click(screen, 6, 6);
    const QString changed = screen->state().chart().oxs();
    QVERIFY(changed != original);
    QVERIFY(screen->undoButton()->isEnabled());
    screen->undoButton()->click();
    screen->undoButton()->click();
    QCOMPARE(screen->state().chart().oxs(), original);
    // The key itself has to be gone; an empty list would not be the state before the first step.
    QVERIFY(!screen->state().settings().contains(QStringLiteral("parked")));
    QCOMPARE(screen->state().settings().value(QStringLiteral("sourceName")).toString(), QStringLiteral("scan.png"));
    QVERIFY(!screen->undoButton()->isEnabled());
    screen->redoButton()->click();
    screen->redoButton()->click();
    QCOMPARE(screen->state().chart().oxs(), changed);
    QCOMPARE(screen->state().settings().value(QStringLiteral("parked")).toArray().size(), 1);
    settle(screen);
    // Undo and redo are changes to be saved as well, so the store ends up with the text the last
    // redo brought back.
    QCOMPARE(stored(screen->state().project().id).oxs, changed.toUtf8());
    // Undo and then a new change empties the redo list.
    screen->state().history(false);
    click(screen, 7, 7);
    QVERIFY(!screen->state().canRedo());
    settle(screen);
  }

  // Works on the state alone, without a screen, since the limit on undo memory belongs to it.
  void undoBudgetKeepsOneSnapshotAtLeast() {
    PortableChartScreenState state(storedProject(), std::nullopt, store());
    const QString big(10'485'760, QLatin1Char('x'));  // 20 MiB of UTF-16
    for (int i = 0; i < 3; ++i) {
      // The appended number makes the notes differ each time; an unchanged value would not add a
      // step.
      state.mutate([&](PortableChart&, QJsonObject& settings) { settings.insert(QStringLiteral("notes"), big + QString::number(i)); });
    }
    // Three changes were made and one step is left: older ones are given up for the memory limit,
    // but the list is not emptied, so the last change can still be undone.
    QCOMPARE(state.undoStack().count(), 1);
    // The state is a local object, so its save is awaited before it goes out of scope.
    QTRY_VERIFY(!state.saving());
  }

  void failedSaveShowsTheBannerKeepsTheChartAndRetrySaves() {
    const PortableProject project = storedProject();
    PortableChartScreen* screen = open(project);
    // The library file cannot be written: a folder stands in its place
    // (a folder without write permission does not stop the root user).
    const QByteArray library = [&] {
      // The bytes are read before the file is removed, so that the same library at revision 1 can
      // be put back for the retry.
      QFile file(libraryPath());
      file.open(QIODevice::ReadOnly);
      return file.readAll();
    }();
    QVERIFY(QFile::remove(libraryPath()));
    // mkpath creates a folder at the library's own path with another one inside. A file can
    // neither be opened for writing there nor be renamed over it.
    QVERIFY(QDir().mkpath(libraryPath() + QStringLiteral("/blocked")));
    click(screen, 3, 0);
    settle(screen);
    QVERIFY(screen->saveBanner()->isVisible());
    QVERIFY(screen->saveBannerText()->text().startsWith(QStringLiteral("Progress is in memory but could not be saved. ")));
    QCOMPARE(screen->saveStatusLabel()->text(), QStringLiteral("Unsaved"));
    QVERIFY(markedAt(screen->state().chart(), 3, 0));
    // Later changes stay in memory only.
    click(screen, 4, 0);
    click(screen, 0, 2);
    settle(screen);
    // The revision goes up with a successful save, not with a change or an attempt. It must stay 1
    // here, because the retry is checked against the stored revision.
    QCOMPARE(screen->state().revision(), 1);
    // Back asks what to do with the unsaved work; Stay keeps the screen.
    screen->requestLeave();
    // The panel is looked up without running the event loop, so requestLeave has to open the
    // question directly when a save has already failed.
    QWidget* dialog = ModalOverlay::openPanel<QFrame>(screen);
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->objectName(), QStringLiteral("leaveUnsavedDialog"));
    dialog->findChild<QPushButton*>(QStringLiteral("leaveStay"))->click();
    QCOMPARE(navigator()->top(), screen);
    // Once the file can be written again, one retry stores all of it.
    QVERIFY(QDir(libraryPath()).removeRecursively());
    // Writing back the old library restores the project at revision 1, the one the screen still
    // holds, so the retry meets no conflict. Closing the file flushes it before the store reads
    // it.
    QFile restored(libraryPath());
    QVERIFY(restored.open(QIODevice::WriteOnly));
    restored.write(library);
    restored.close();
    screen->retryButton()->click();
    settle(screen);
    QVERIFY(!screen->saveBanner()->isVisible());
    QCOMPARE(screen->saveStatusLabel()->text(), QStringLiteral("Saved locally"));
    // Three taps were waiting, yet the revision rises by one: the retry stores the present state,
    // not each change in turn.
    QCOMPARE(screen->state().revision(), 2);
    const PortableChart saved = PortableChart::fromOxsUtf8(stored(project.id).oxs);
    QVERIFY(markedAt(saved, 3, 0) && markedAt(saved, 4, 0) && markedAt(saved, 0, 2));
  }

  void aConflictIsReportedAndNothingIsOverwritten() {
    PortableProject project = storedProject();
    PortableChartScreen* screen = open(project);
    project.revision = 5;
    // The second argument is the revision expected in the library, 1, and the project is stored as
    // 5. The screen still holds 1, so its own save no longer matches. Waiting here makes sure the
    // other write comes first.
    awaitFuture(store().save(project, 1));
    click(screen, 3, 0);
    settle(screen);
    QCOMPARE(*screen->state().saveError(), QStringLiteral("The saved project changed. Reopen it before saving."));
    // Still 5: the refused save must not have touched the stored project.
    QCOMPARE(stored(project.id).revision, 5);
  }

  void aBurstOfTapsIsMergedAndTheLastStateSaved() {
    const PortableProject project = storedProject();
    PortableChartScreen* screen = open(project);
    int most = 0;
    // The highest number is taken at each change signal, because a look after settling would find
    // nothing pending.
    connect(&screen->state(), &PortableChartScreenState::changed, this,
            [&] { most = std::max(most, screen->state().pendingSaves()); });
    for (int c = 0; c < 10; ++c) {
      for (int r = 3; r < 8; ++r) click(screen, c, r);  // empty cells: nothing to mark
    }
    screen->state().setTool(PortableTool::highlight);
    for (int c = 0; c < 10; ++c) click(screen, c, 5);
    settle(screen);
    // At most one save runs and one waits behind it, however many taps arrive. The waiting one
    // takes up the later changes.
    QVERIFY(most <= 2);
    // One save ran at once, the other nine were merged into one.
    QCOMPARE(screen->state().revision(), 3);
    const PortableProject saved = stored(project.id);
    // Highlights live in the settings, one entry for each tapped column. None may be lost when
    // saves are merged.
    QCOMPARE(saved.settings.value(QStringLiteral("highlights")).toArray().size(), 10);
    QCOMPARE(saved.oxs, screen->state().chart().oxsUtf8());
  }

  void leavingWaitsForTheLastSave() {
    const PortableProject project = storedProject();
    PortableChartScreen* screen = open(project);
    QPointer<PortableChartScreen> alive(screen);
    click(screen, 3, 0);
    click(screen, 4, 0);
    QVERIFY(screen->state().saving());
    // Leaving during a save is put off: a message appears, the screen stays on top, and it closes
    // by itself once the work is stored.
    screen->requestLeave();
    QVERIFY(currentSnackBarText(screen).startsWith(QStringLiteral("Finishing the current save.")));
    QCOMPARE(navigator()->top(), screen);
    // From here on the pointer is compared but not followed, since the screen may be deleted once
    // it has left the navigator. The checks below use project.id for the same reason.
    QTRY_VERIFY(navigator()->top() != screen);
    const PortableChart saved = PortableChart::fromOxsUtf8(stored(project.id).oxs);
    QVERIFY(markedAt(saved, 3, 0) && markedAt(saved, 4, 0));
  }

  void leavingAfterAFailedSaveAsks() {
    PortableChartScreen* screen = open(storedProject());
    QVERIFY(QFile::remove(libraryPath()));
    QVERIFY(QDir().mkpath(libraryPath() + QStringLiteral("/blocked")));
    click(screen, 3, 0);
    // The save is still under way at this point, so the request is accepted and waits. Whether the
    // screen may close is decided when the save has ended.
    screen->requestLeave();
    QCOMPARE(navigator()->top(), screen);
    // The save fails meanwhile: the screen asks instead of leaving.
    QTRY_VERIFY(ModalOverlay::openPanel<QFrame>(screen) != nullptr);
    ModalOverlay::openPanel<QFrame>(screen)->findChild<QPushButton*>(QStringLiteral("leaveWithoutSaving"))->click();
    QTRY_VERIFY(navigator()->top() != screen);
  }

  void closingWithASaveWaitingStillSavesIt() {
    const PortableProject project = storedProject();
    PortableChartScreen* screen = open(project);
    click(screen, 3, 0);
    click(screen, 4, 0);  // waits behind the first
    // Pins the starting point: without a second save waiting, the test would not show that closing
    // keeps it.
    QCOMPARE(screen->state().pendingSaves(), 2);
    navigator()->popToFirst();
    m_fixture->closeNavigator();
    // Objects handed to deleteLater are normally destroyed by the event loop. Sending the deferred
    // deletions by hand destroys the screen here, with its save still waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The store finishes its work after the screen is gone, so the library may be read only once
    // it is idle.
    PortableProjectStore::waitForIdle();
    const PortableChart saved = PortableChart::fromOxsUtf8(stored(project.id).oxs);
    QVERIFY(markedAt(saved, 3, 0) && markedAt(saved, 4, 0));
  }

  void theFrameAfterATapComesBeforeItsStep() {
    PortableChartScreen* screen = open(storedProject());
    FrameWatch frames(screen);
    // A reminder leaves the progress bar as it is: nothing else draws the window at once.
    screen->state().setTool(PortableTool::park);
    // Lets the frames from opening the screen and changing the tool pass, so that the cleared list
    // receives just those caused by the tap.
    QTest::qWait(50);
    frames.stepPendingAtFrame.clear();
    click(screen, 3, 0);
    QVERIFY(screen->state().stepPending());
    // No frame may be drawn inside the click itself, or the check on the first frame below would
    // say nothing about the order.
    QVERIFY(frames.stepPendingAtFrame.empty());
    // The undo button already counts the waiting step, although it is not on the undo stack yet.
    QVERIFY(screen->undoButton()->isEnabled());
    QTRY_VERIFY(!frames.stepPendingAtFrame.empty());
    // The first frame after the tap still finds the step waiting, so the mark is drawn before the
    // work of recording and saving begins.
    QVERIFY(frames.stepPendingAtFrame.front());
    // The step follows the frame by itself.
    QTRY_VERIFY(!screen->state().stepPending());
    QCOMPARE(screen->state().undoStack().count(), 1);
    settle(screen);
    QCOMPARE(stored(screen->state().project().id).settings.value(QStringLiteral("parked")).toArray().size(), 1);
  }

  // Undo, redo and leaving pressed before a tap's step has run, with no
  // event handled in between.
  void undoRightAfterATapUndoesThatTap() {
    const PortableProject project = storedProject();
    PortableChartScreen* screen = open(project);
    const QString original = screen->state().chart().oxs();
    click(screen, 3, 0);
    const QString marked = screen->state().chart().oxs();
    // Undo has to complete the waiting step before it goes back. Otherwise the tap would not be on
    // the stack, and undo would miss it or take an earlier step.
    screen->undoButton()->click();
    QCOMPARE(screen->state().chart().oxs(), original);
    QVERIFY(!screen->undoButton()->isEnabled());
    QVERIFY(screen->redoButton()->isEnabled());
    screen->redoButton()->click();
    QCOMPARE(screen->state().chart().oxs(), marked);
    QTest::keyClick(screen->chartView(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(screen->state().chart().oxs(), original);
    settle(screen);
    // Several saves may have been asked for by now; what counts is that the last state, the undone
    // one, is the one stored.
    QCOMPARE(stored(project.id).oxs, original.toUtf8());
  }

  void twoQuickTapsAreTwoSteps() {
    const PortableProject project = storedProject();
    PortableChartScreen* screen = open(project);
    click(screen, 3, 0);
    // The second tap comes while the first one's step still waits. The first has to be closed off
    // at this point, or one undo would take back both.
    click(screen, 4, 0);
    QVERIFY(markedAt(screen->state().chart(), 3, 0) && markedAt(screen->state().chart(), 4, 0));
    screen->undoButton()->click();
    QVERIFY(markedAt(screen->state().chart(), 3, 0));
    QVERIFY(!markedAt(screen->state().chart(), 4, 0));
    screen->undoButton()->click();
    QVERIFY(!markedAt(screen->state().chart(), 3, 0));
    QVERIFY(!screen->undoButton()->isEnabled());
    // A drag and a tap in a row, as quick: two steps as well.
    drag(screen, {{0, 2}, {2, 2}});
    click(screen, 3, 0);
    screen->undoButton()->click();
    QVERIFY(!markedAt(screen->state().chart(), 3, 0));
    QVERIFY(markedAt(screen->state().chart(), 2, 2));
    settle(screen);
    // The library must show the state after the last undo: the dragged stitches are there, and the
    // taps that were taken back are not.
    const PortableChart saved = PortableChart::fromOxsUtf8(stored(project.id).oxs);
    QVERIFY(markedAt(saved, 0, 2) && markedAt(saved, 2, 2) && !markedAt(saved, 3, 0) && !markedAt(saved, 4, 0));
  }

  void closingRightAfterATapSavesItAndReopeningShowsIt() {
    const PortableProject project = storedProject();
    PortableChartScreen* screen = open(project);
    click(screen, 3, 0);
    // Makes sure the tap has neither a step nor a save yet, so closing the screen has to bring
    // about both.
    QVERIFY(screen->state().stepPending());
    m_fixture->closeNavigator();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PortableProjectStore::waitForIdle();
    const PortableProject saved = stored(project.id);
    // One revision more than at the start: the tap was saved, and just once.
    QCOMPARE(saved.revision, 2);
    PortableChartScreen* reopened = open(saved);
    QVERIFY(markedAt(reopened->state().chart(), 3, 0));
    // The count comes from the reopened text: the sample's marked stitch and the tapped one, 2 of
    // 8.
    QCOMPARE(reopened->progressLabel()->text(), QStringLiteral("2/8 stitches and details (25.0%)"));
    QCOMPARE(reopened->saveStatusLabel()->text(), QStringLiteral("Saved locally"));
  }

  void saveStatusCountsAWaitingStep() {
    const PortableProject project = storedProject();
    PortableChartScreen* screen = open(project);
    // A tap that changes nothing: "Saving…" until its step finds no change, then no save.
    click(screen, 5, 5);
    QCOMPARE(screen->saveStatusLabel()->text(), QStringLiteral("Saving\u2026"));
    // A waiting step counts as a pending save because it is not yet known whether it changed
    // anything. Leaving and the status label can then rely on one figure.
    QCOMPARE(screen->state().pendingSaves(), 1);
    QTRY_COMPARE(screen->saveStatusLabel()->text(), QStringLiteral("Saved locally"));
    QCOMPARE(screen->state().revision(), 1);
    QVERIFY(!screen->undoButton()->isEnabled());
    // A real tap: "Saving…" from the tap to the end of its save.
    click(screen, 3, 0);
    QCOMPARE(screen->saveStatusLabel()->text(), QStringLiteral("Saving\u2026"));
    QTRY_VERIFY(!screen->state().stepPending());
    // The step is over and its save has taken its place, so the label must not fall back to "Saved
    // locally" in between.
    QCOMPARE(screen->saveStatusLabel()->text(), QStringLiteral("Saving\u2026"));
    QTRY_COMPARE(screen->saveStatusLabel()->text(), QStringLiteral("Saved locally"));
    QCOMPARE(screen->state().revision(), 2);
    // Back right after a tap that changes nothing still closes the screen.
    click(screen, 5, 5);
    // Leaving waits for the step, which finds nothing to save. No save will end in this case, so
    // the end of the step has to close the screen.
    screen->requestLeave();
    QTRY_VERIFY(navigator()->top() != screen);
    QCOMPARE(stored(project.id).revision, 2);
  }

  void retryRightAfterATapSavesTheTap() {
    const PortableProject project = storedProject();
    PortableChartScreen* screen = open(project);
    QVERIFY(QFile::remove(libraryPath()));
    QVERIFY(QDir().mkpath(libraryPath() + QStringLiteral("/blocked")));
    click(screen, 3, 0);
    settle(screen);
    QVERIFY(screen->saveBanner()->isVisible());
    QVERIFY(QDir(libraryPath()).removeRecursively());
    // Expected revision 0 stands for a project the library does not hold, which is the case after
    // the folder was removed. This brings back revision 1, the one the screen has.
    awaitFuture(store().save(project, 0));
    click(screen, 4, 0);
    screen->retryButton()->click();
    // Retry closes off the waiting step before it saves, so the save includes the tap made just
    // before it.
    QVERIFY(!screen->state().stepPending());
    settle(screen);
    QVERIFY(!screen->saveBanner()->isVisible());
    QCOMPARE(screen->saveStatusLabel()->text(), QStringLiteral("Saved locally"));
    const PortableChart saved = PortableChart::fromOxsUtf8(stored(project.id).oxs);
    QVERIFY(markedAt(saved, 3, 0) && markedAt(saved, 4, 0));
    // The tap is its own step all the same.
    screen->undoButton()->click();
    QVERIFY(markedAt(screen->state().chart(), 3, 0) && !markedAt(screen->state().chart(), 4, 0));
    settle(screen);
  }

  void keysMoveTheCursorAndFindTheNextUnfinished() {
    PortableChartScreen* screen = open(storedProject());
    QWidget* grid = screen->chartView();
    grid->setFocus();
    PortableChartScreenState& state = screen->state();
    // At the left edge the cursor stays where it is.
    QTest::keyClick(grid, Qt::Key_Left);
    QCOMPARE(state.cursor(), 0);
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Down);
    // Right goes to cell 1 and Down adds one row of ten: 1 + 10 = 11.
    QCOMPARE(state.cursor(), 11);
    for (int i = 0; i < 12; ++i) QTest::keyClick(grid, Qt::Key_Right);
    // Twelve steps to the right from column 1 stop at column 9 of row 1, cell 19. The cursor does
    // not run on into the next row.
    QCOMPARE(state.cursor(), 19);
    // From the cursor's cell, the next unfinished stitch is the first red one in row 2.
    QTest::keyClick(grid, Qt::Key_N);
    // Cell 20 is column 0 of row 2, the first cell after 19.
    QCOMPARE(state.cursor(), 20);
    QVERIFY(state.selectedMark().has_value());
    // Space marks the selected stitch.
    QTest::keyClick(grid, Qt::Key_Space);
    QVERIFY(markedAt(state.chart(), 0, 2));
    // Digits pick from the listed threads; 3 with two listed changes nothing; 0 shows all.
    QTest::keyClick(grid, Qt::Key_2);
    QCOMPARE(state.selectedColor(), 2);
    QTest::keyClick(grid, Qt::Key_3);
    QCOMPARE(state.selectedColor(), 2);
    QTest::keyClick(grid, Qt::Key_0);
    QCOMPARE(state.selectedColor(), std::nullopt);
    // Ctrl+Z undoes, Ctrl+Shift+Z redoes, Z alone is ignored.
    QTest::keyClick(grid, Qt::Key_Z);
    QVERIFY(markedAt(state.chart(), 0, 2));
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!markedAt(state.chart(), 0, 2));
    // The Shift is what tells redo from undo here; the marked stitch returns.
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(markedAt(state.chart(), 0, 2));
    // With no thread selected, N walks every colour; with red selected only red.
    state.selectColor(1);
    QTest::keyClick(grid, Qt::Key_N);
    // The cursor was at cell 20, past the black stitches in row 0. The search therefore continues
    // at the start of the chart and finds cell 0.
    QCOMPARE(state.cursor(), 0);
    settle(screen);
  }

  void nextWithNothingLeftSaysSo() {
    PortableChartScreen* screen = open(storedProject(chartText(3, 3, R"(<fullstitches><stitch x="1" y="1" palindex="1" marked="1"/></fullstitches>)")));
    // The one stitch is already marked, so the search goes round the whole chart and finds
    // nothing.
    screen->state().next();
    QCOMPARE(currentSnackBarText(screen), QStringLiteral("No unfinished stitches for this color."));
  }

  void editModeAsksFirstAndCancelChangesNothing() {
    PortableChartScreen* screen = open(storedProject());
    screen->modeButton()->click();
    QWidget* dialog = ModalOverlay::openPanel<QFrame>(screen);
    QVERIFY(dialog != nullptr);
    // Cancelling must leave both mode and tool alone, so neither may change before the answer.
    dialog->findChild<QPushButton*>(QStringLiteral("confirmCancel"))->click();
    QVERIFY(!screen->state().editing());
    QCOMPARE(screen->state().tool(), PortableTool::mark);
    screen->modeButton()->click();
    ModalOverlay::openPanel<QFrame>(screen)->findChild<QPushButton*>(QStringLiteral("confirmAccept"))->click();
    QVERIFY(screen->state().editing());
    QCOMPARE(screen->state().tool(), PortableTool::paint);
    // No thread was picked in this test; accepting selects the first one, so that paint works
    // straight away.
    QCOMPARE(screen->state().selectedColor(), 1);
    QVERIFY(screen->toolButton(PortableTool::fill)->isVisible());
    QVERIFY(!screen->toolButton(PortableTool::mark)->isVisible());
    QCOMPARE(screen->modeButton()->text(), QStringLiteral("Return to stitching"));
    screen->toolButton(PortableTool::quarter)->click();
    QVERIFY(screen->directionRow()->isVisible());
    // The way back asks no question: the mode has changed as soon as the click returns, and the
    // tool is mark again.
    screen->modeButton()->click();
    QVERIFY(!screen->state().editing());
    QCOMPARE(screen->state().tool(), PortableTool::mark);
  }

  void zoomButtonsScaleAboutTheCornerAndTheWheelStaysInRange() {
    PortableChartScreen* screen = open(storedProject());
    PortableChartScreenState& state = screen->state();
    state.setTransform(QTransform(1, 0, 0, 1, 30, 40));
    // Finds a button by its tool tip, so these texts are part of what the test relies on. A text
    // without a match gives a null pointer.
    const auto button = [screen](const char* tip) {
      for (QToolButton* b : screen->findChildren<QToolButton*>()) {
        if (b->toolTip() == QLatin1String(tip)) return b;
      }
      return static_cast<QToolButton*>(nullptr);
    };
    button("Zoom in")->click();
    // The offset of 30, 40 stays while the scale becomes 1.25, so the chart's own corner is the
    // fixed point. Scaling about the view's corner would have given 37.5, 50.
    QCOMPARE(state.transform(), QTransform(1.25, 0, 0, 1.25, 30, 40));
    button("Reset zoom")->click();
    QCOMPARE(state.transform(), QTransform());
    QWidget* view = screen->chartView();
    for (int i = 0; i < 60; ++i) {
      // An angle delta of 120 is one notch of an ordinary wheel. Sixty of them go well beyond the
      // largest scale, so the limit has to take hold.
      QWheelEvent wheel(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(view, &wheel);
    }
    QCOMPARE(state.transform().m11(), PortableChartView::kMaxScale);
    // The point under the pointer stays there while zooming.
    QVERIFY((state.transform().map(QPointF(50, 50)) - QPointF(50, 50)).manhattanLength() < 1e-6);
    // Arrow keys centre the cursor at the present scale.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Right);
    // The cursor moves from cell 0 to column 1, whose centre is (36, 12) in chart units. That
    // point has to land in the middle of the view.
    const QPointF centre = state.transform().map(QPointF(1.5 * 24, 0.5 * 24));
    QVERIFY(std::abs(centre.x() - view->width() / 2.0) < 1e-6 && std::abs(centre.y() - view->height() / 2.0) < 1e-6);
  }

  void paletteMovesBelowANarrowChartArea() {
    PortableChartScreen* screen = open(storedProject());
    QWidget* palette = screen->paletteArea();
    QWidget* area = palette->parentWidget();
    // 699 is the last width with the palette below the chart at full width; from 700 on it stands
    // beside it, 260 wide. The geometry is read directly after the resize, so the layout has to
    // follow it at once.
    area->resize(699, 500);
    QVERIFY(palette->geometry().top() > 0);
    QCOMPARE(palette->width(), 699);
    area->resize(700, 500);
    QCOMPARE(palette->geometry().top(), 0);
    QCOMPARE(palette->width(), 260);
  }
};

VELMORIN_PORTABLE_SUITE(PortableChartScreenTest)
#include "portable_chart_screen_test.moc"
