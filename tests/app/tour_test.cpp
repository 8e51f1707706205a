// The guided tours: steps and buttons, one dialog at a time, always from the
// first step, size limits, closing.

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include "app/screens/velmorin_tour_dialog.h"
#include "app/theme/app_fonts.h"
#include "app/theme/theme_controller.h"
#include "app/widgets/modal_overlay.h"
#include "support/shell_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using velmorin::apptest::drawsSomething;
using velmorin::apptest::waitUntil;

// Drives the tour dialog as a user would, with clicks and keys, and reads the result from the
// dialog and from the overlays of its window. Each test makes its own window and opens the tour
// with showVelmorinTour(), which places the dialog in a ModalOverlay; an empty overlay list is how
// the tests see that the tour has closed. A dialog pointer is not used again after the tour has
// closed, since a new request may give a new dialog.
class TourTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    registerApplicationFonts();
    applyThemeToApplication(velmorinLightTheme());
  }

  void stepsRunFromFirstToDone_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("steps");
    QTest::newRow("home") << int(VelmorinTourKind::home) << QString("Getting started") << 6;
    QTest::newRow("viewer") << int(VelmorinTourKind::viewer) << QString("Pattern viewer tour") << 5;
  }
  void stepsRunFromFirstToDone() {
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(int, steps);
    QWidget window;
    window.resize(900, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool closed = false;
    // The callback runs when the tour ends and sets a local flag by reference, so the tour must be
    // closed before this test returns.
    VelmorinTourDialog* tour = showVelmorinTour(&window, VelmorinTourKind(kind), [&closed] { closed = true; });
    QCOMPARE(tourTitle(VelmorinTourKind(kind)), title);
    QCOMPARE(tour->stepLine(), QStringLiteral("Step 1 of %1").arg(steps));
    QVERIFY(!tour->backButton()->isEnabled());
    QVERIFY(drawsSomething(tour));
    // A tour of 6 steps needs 5 clicks to reach its last step. The label is checked before each
    // click, so "Next" must hold on every step but the last.
    for (int i = 1; i < steps; ++i) {
      QCOMPARE(tour->nextButton()->text(), QStringLiteral("Next"));
      QTest::mouseClick(tour->nextButton(), Qt::LeftButton);
    }
    // One arg() call replaces both %1 markers, which gives "Step 6 of 6" for the home tour.
    QCOMPARE(tour->stepLine(), QStringLiteral("Step %1 of %1").arg(steps));
    QVERIFY(tour->backButton()->isEnabled());
    QCOMPARE(tour->nextButton()->text(), QStringLiteral("Done"));
    QTest::mouseClick(tour->backButton(), Qt::LeftButton);
    // stepIndex() counts from 0: with 6 steps the last is 5, and one step back is 4, that is steps
    // - 2.
    QCOMPARE(tour->stepIndex(), steps - 2);
    // The first click returns to the last step and the second presses Done, which runs the
    // callback and removes the overlay at once.
    QTest::mouseClick(tour->nextButton(), Qt::LeftButton);
    QTest::mouseClick(tour->nextButton(), Qt::LeftButton);
    QVERIFY(closed);
    QVERIFY(ModalOverlay::overlaysOf(&window).isEmpty());
  }

  void shownOnceAndAlwaysFromTheFirstStep() {
    QWidget window;
    window.resize(900, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    VelmorinTourDialog* tour = showVelmorinTour(&window, VelmorinTourKind::home);
    tour->goNext();
    tour->goNext();
    // A second request while it is open keeps the one dialog.
    QCOMPARE(showVelmorinTour(&window, VelmorinTourKind::home), tour);
    QCOMPARE(ModalOverlay::overlaysOf(&window).size(), 1);
    QCOMPARE(tour->stepIndex(), 2);
    // The key goes to the overlay around the dialog, which is what closes on Escape.
    QTest::keyClick(ModalOverlay::of(tour), Qt::Key_Escape);
    QVERIFY(ModalOverlay::overlaysOf(&window).isEmpty());
    VelmorinTourDialog* again = showVelmorinTour(&window, VelmorinTourKind::home);
    QCOMPARE(again->stepIndex(), 0);
    QCOMPARE(again->stepLine(), QStringLiteral("Step 1 of 6"));
  }

  void closesByItsButtonAndByATapOutside() {
    QWidget window;
    window.resize(900, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    VelmorinTourDialog* tour = showVelmorinTour(&window, VelmorinTourKind::viewer);
    // Searched by type alone, so this takes the first tool button found in the dialog. The tooltip
    // check below notices if another one comes before it.
    auto* close = tour->findChild<QToolButton*>();
    QVERIFY(close);
    QCOMPARE(close->toolTip(), QStringLiteral("Close tour"));
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(ModalOverlay::overlaysOf(&window).isEmpty());

    tour = showVelmorinTour(&window, VelmorinTourKind::viewer);
    ModalOverlay* overlay = ModalOverlay::of(tour);
    // The point lies 3 pixels from the window's edge, while the dialog keeps at least 16 pixels
    // free on its left, so the click hits the overlay and not the dialog.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
    QVERIFY(ModalOverlay::overlaysOf(&window).isEmpty());
  }

  // The limit is the window's height less 48, but at most 720: 300 gives 252 and 150 gives 102,
  // while 1000 would give 952 and is held at 720.
  void dialogSizeFollowsTheWindow_data() {
    QTest::addColumn<int>("windowHeight");
    QTest::addColumn<int>("maxHeight");
    QTest::newRow("300 high") << 300 << 252;
    QTest::newRow("1000 high") << 1000 << 720;
    QTest::newRow("150 high") << 150 << 102;
  }
  void dialogSizeFollowsTheWindow() {
    QFETCH(int, windowHeight);
    QFETCH(int, maxHeight);
    QWidget window;
    window.resize(900, windowHeight);
    window.show();
    // The window system may apply a size late or change it, and the limits below are only right
    // for the height asked for.
    QVERIFY(waitUntil([&] { return window.height() == windowHeight; }));
    VelmorinTourDialog* tour = showVelmorinTour(&window, VelmorinTourKind::home);
    QVERIFY(tour->height() <= maxHeight);
    QVERIFY(tour->width() <= 560);
    QVERIFY(tour->geometry().left() >= 16);
    if (windowHeight == 300) {
      // The step text scrolls in a short window.
      QVERIFY(waitUntil([&] { return tour->stepArea()->verticalScrollBar()->maximum() > 0; }));
    }
  }

  // The ellipsis, arrow, dash and curly apostrophe are single typographic characters here.
  // Replacing them with plain ASCII in the tour texts makes these checks fail, as does a
  // reordering of the steps, which are picked by index.
  void stepTextsKeepTheirTypography() {
    QVERIFY(tourSteps(VelmorinTourKind::home)[0].body.contains(QStringLiteral("Open a pattern…")));
    QVERIFY(tourSteps(VelmorinTourKind::home)[3].body.contains(QStringLiteral("More actions → Project plan")));
    QVERIFY(tourSteps(VelmorinTourKind::viewer)[3].body.contains(QStringLiteral("Keys 1–9")));
    QVERIFY(tourSteps(VelmorinTourKind::viewer)[3].body.contains(QStringLiteral("stitch’s")));
  }
};

VELMORIN_APP_SUITE_MAIN("tour", TourTest)
#include "tour_test.moc"
