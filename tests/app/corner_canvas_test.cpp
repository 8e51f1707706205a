// The manual region editor's corner canvas driven by synthetic mouse, wheel
// and key events (regions drawn, reshaped and removed at several zooms, read
// back in picture pixels), its role controls and colour rules, and the screen
// that hosts them.

#include <QtTest>

#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "app/screens/manual_corner_screen.h"
#include "app/theme/app_theme.h"
#include "app/theme/theme_controller.h"
#include "app/widgets/corner_canvas.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/region_role_controls.h"
#include "support/engine_doubles.h"
#include "support/shell_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using velmorin::apptest::EngineDoubles;
using velmorin::apptest::RefusingImports;
using velmorin::apptest::waitUntil;

namespace {

// Sends mouse, wheel and key events straight to the widgets and compares the regions that result
// with corners worked out in picture pixels. Many canvas tests go through CanvasBed, which plays
// the screen's part: a signal from the canvas changes the bed's list, and push hands list and
// active index back, so a check on bed.regions covers the round trip. Positions are chosen in
// picture pixels and mapped with imageToCanvas, which keeps them right at other zooms. The chip
// and page controls are clicked and watched with signal spies, and one test runs the whole screen
// on engine doubles. The theme set in initTestCase is shared by the colour checks.
QList<QPointF> rectCorners(double x0, double y0, double x1, double y1) {
  return {QPointF(x0, y0), QPointF(x1, y0), QPointF(x1, y1), QPointF(x0, y1)};
}

// Order counts: corner i is held against corner i, so the same rectangle listed from another
// corner does not match. The size check comes first because b is indexed by a's length. The
// tolerance applies to x and y separately and absorbs rounding from mapping to canvas pixels and
// back.
bool sameCorners(const QList<QPointF>& a, const QList<QPointF>& b, double tolerance = 1e-6) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (qAbs(a[i].x() - b[i].x()) > tolerance || qAbs(a[i].y() - b[i].y()) > tolerance) return false;
  }
  return true;
}

// Used for failure messages. arg() writes a double with six significant digits, so two corner
// lists that differ by little more than the tolerance can print alike.
QString cornersText(const QList<QPointF>& corners) {
  QStringList parts;
  for (const QPointF& p : corners) parts << QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
  return parts.join(QStringLiteral(" "));
}

// `held` is the button state after the event, as Qt defines it: callers pass LeftButton for the
// press and the moves, and NoButton for the release.
void sendMouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButtons held,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // In Qt a move event names no button of its own; the held buttons are carried separately. A move
  // with LeftButton here would be an event that real input does not produce.
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, modifiers);
  // sendEvent delivers synchronously, so the event can live on the stack and the widget's handlers
  // have run when this returns. Tests can therefore check results right after a drag.
  QCoreApplication::sendEvent(widget, &event);
}

// A press at `from`, moves in a few steps and a release at `to` (canvas pixels).
void dragCanvas(QWidget* widget, QPointF from, QPointF to, bool release = true) {
  sendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
  for (int step = 1; step <= 4; ++step) {
    // From x 100 to x 140 the moves land on 110, 120, 130 and 140, so the last move is at `to`
    // before the release. With from equal to to, all moves have zero length and the call is a tap.
    sendMouse(widget, QEvent::MouseMove, from + (to - from) * step / 4.0, Qt::LeftButton);
  }
  // Without the release the button counts as still held, which lets a test watch what the canvas
  // does during a drag while the pointer rests.
  if (release) sendMouse(widget, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// The angle is in eighths of a degree, so 120 is one notch of a usual wheel, positive when turned
// away from the user. The pixel delta stays null, which leaves the angle as the one source of
// movement.
void sendWheel(QWidget* widget, QPointF at, int angle, Qt::KeyboardModifiers modifiers) {
  QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, modifiers,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(widget, &event);
}

// The canvas over a plain picture, with the region rules of the screen: a
// drawn rectangle fills a pending active region or becomes a new pattern
// region; corner changes go to the active region; a removed region makes its
// neighbour active.
struct CanvasBed {
  // The bed's own list is what the tests read. The canvas sees a change to it after push().
  QList<ParseRegion> regions;
  // -1 means no region is active. An index whose region has no corners yet marks a pending region,
  // waiting to be drawn.
  int active = -1;
  // Declared last and so destroyed first, while the list and index that the connected lambdas use
  // still exist.
  CornerCanvas canvas;

  CanvasBed(QSize picture, QSize size) {
    QImage image(picture, QImage::Format_RGB32);
    image.fill(Qt::white);
    canvas.resize(size);
    canvas.setImage(image);
    QObject::connect(&canvas, &CornerCanvas::regionDrawn, [this](const QList<QPointF>& corners) {
      // The range check comes before the access because active may be -1. A pending region gets
      // its corners and keeps its role, so a pending legend stays a legend.
      if (active >= 0 && active < regions.size() && !regions[active].drawn()) {
        regions[active].corners = corners;
      } else {
        regions << ParseRegion{corners, PageRole::pattern, 50, 50};
        // Points at the region just appended, so the new rectangle is the active one and its
        // handles can be dragged at once.
        active = int(regions.size()) - 1;
      }
      push();
    });
    QObject::connect(&canvas, &CornerCanvas::cornersChanged, [this](const QList<QPointF>& corners) {
      // Corners that arrive while no region is active are dropped; the push that follows still
      // gives the canvas the bed's state again.
      if (active >= 0 && active < regions.size()) regions[active].corners = corners;
      push();
    });
    QObject::connect(&canvas, &CornerCanvas::selectRegion, [this](int index) {
      active = index;
      push();
    });
    QObject::connect(&canvas, &CornerCanvas::removeRegion, [this](int index) {
      regions.removeAt(index);
      // Worked out after the removal, so size() is the new length. Removing index 2 of three gives
      // min(2, 1) = 1, the region before it; removing index 0 gives 0, the region that moved up.
      // An emptied list gives -1.
      active = regions.isEmpty() ? -1 : std::min(index, int(regions.size()) - 1);
      push();
    });
  }
  bool show() {
    canvas.show();
    // Focus and painting depend on the window being on screen, so tests go on after the platform
    // has exposed it.
    return QTest::qWaitForWindowExposed(&canvas);
  }
  void push() { canvas.setRegions(regions, active); }
  // Sets the state directly, without any signal from the canvas, so a test can start from several
  // regions or from none active.
  void setRegions(QList<ParseRegion> list, int activeIndex) {
    regions = std::move(list);
    active = activeIndex;
    push();
  }
};

// Having corners is what sets this apart from a pending region. The two 50s are the size that a
// pattern chip prints as 50×50.
ParseRegion drawnRegion(const QList<QPointF>& corners, PageRole role = PageRole::pattern) {
  return ParseRegion{corners, role, 50, 50};
}

// Records every file read and answers with the file's bytes.
class PictureFiles final : public RefusingImports {
 public:
  QFuture<QByteArray> fileBytes(const QString& path) override {
    QFile file(path);
    // A file that cannot be opened becomes a failed future rather than an exception here, so the
    // caller meets it on the same path as an engine error.
    if (!file.open(QIODevice::ReadOnly)) return velmorin::apptest::engineFailure<QByteArray>("[io_error] " + path);
    return QtFuture::makeReadyFuture(file.readAll());
  }
};

// Qt Test runs the private slots in the order declared, after initTestCase, and a slot ending in
// _data supplies the rows for the slot it is named after. Each canvas test builds its own canvas,
// so no regions or view carry over.
class CornerCanvasTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Moves the standard paths to Qt's test locations, so that settings written during the run do
    // not mix with the user's own.
    QStandardPaths::setTestModeEnabled(true);
    applyThemeToApplication(velmorinLightTheme());
  }

  void drawMoveAndDeleteARegion_data() {
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("translation");
    QTest::newRow("zoom 1") << 1.0 << QPointF();
    QTest::newRow("zoom 2.5, panned") << 2.5 << QPointF(-420, -260);
  }
  void drawMoveAndDeleteARegion() {
    QFETCH(double, zoom);
    QFETCH(QPointF, translation);
    // 1200 x 800 in 600 x 450: 0.5625 canvas pixels a picture pixel at zoom 1.
    CanvasBed bed(QSize(1200, 800), QSize(600, 450));
    QVERIFY(bed.show());
    // The larger of 600 / 1200 = 0.5 and 450 / 800 = 0.5625: at zoom 1 the picture covers the
    // canvas, and its width of 675 canvas pixels runs past the 600 there are.
    QCOMPARE(bed.canvas.fitScale(), 0.5625);
    bed.canvas.setView(zoom, translation);
    // 0.5625 canvas pixels a picture pixel in the first row and 1.40625 in the second. A 30 pixel
    // drag on the canvas is thus 53.33 picture pixels at zoom 1 and 21.33 at zoom 2.5.
    const double perPixel = bed.canvas.fitScale() * zoom;

    // Drawn from bottom-right to top-left: corners still TL, TR, BR, BL.
    const QList<QPointF> drawn = rectCorners(400, 300, 560, 420);
    dragCanvas(&bed.canvas, bed.canvas.imageToCanvas(drawn[2]), bed.canvas.imageToCanvas(drawn[0]));
    QCOMPARE(bed.regions.size(), 1);
    QVERIFY2(sameCorners(bed.regions[0].corners, drawn), qPrintable(cornersText(bed.regions[0].corners)));
    // The bed made the new region active and pushed it back; an active region with corners puts
    // the canvas in adjust mode.
    QCOMPARE(bed.canvas.mode(), CornerCanvas::Mode::adjust);

    // The bottom-right handle 30 × 20 canvas pixels on.
    const QPointF shift(30, 20);
    dragCanvas(&bed.canvas, bed.canvas.imageToCanvas(drawn[2]), bed.canvas.imageToCanvas(drawn[2]) + shift);
    QList<QPointF> moved = drawn;
    // Handles are dragged in canvas pixels but corners are kept in picture pixels, hence the
    // division. `moved` carries on into the next step, so the edge drag is checked on top of this
    // one.
    moved[2] += shift / perPixel;
    QVERIFY2(sameCorners(bed.regions[0].corners, moved), qPrintable(cornersText(bed.regions[0].corners)));

    // The top edge's handle 16 canvas pixels up: both top corners follow.
    const QPointF topMiddle = (moved[0] + moved[1]) / 2;
    dragCanvas(&bed.canvas, bed.canvas.imageToCanvas(topMiddle), bed.canvas.imageToCanvas(topMiddle) + QPointF(0, -16));
    // The drag is vertical, so x stays. 16 canvas pixels are 28.44 picture pixels at zoom 1 and
    // 11.38 at zoom 2.5.
    moved[0].ry() -= 16 / perPixel;
    moved[1].ry() -= 16 / perPixel;
    QVERIFY2(sameCorners(bed.regions[0].corners, moved), qPrintable(cornersText(bed.regions[0].corners)));

    // Delete on the focused canvas removes the active region.
    bed.canvas.setFocus();
    QTest::keyClick(&bed.canvas, Qt::Key_Delete);
    QVERIFY(bed.regions.isEmpty());
    // Removing the last region sets the bed's active index to -1, and with nothing to draw or
    // adjust the canvas is idle.
    QCOMPARE(bed.canvas.mode(), CornerCanvas::Mode::idle);
  }

  void dragsThatAreTooSmallOrLeaveThePicture_data() {
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QList<QPointF>>("expected");  // empty: nothing drawn
    // 1000 x 500 in 500 x 500: one canvas pixel a picture pixel at zoom 1.
    QTest::newRow("1.5 pixels wide") << QPointF(100, 100) << QPointF(101.5, 140) << QList<QPointF>{};
    QTest::newRow("1.5 pixels high") << QPointF(100, 100) << QPointF(140, 101.5) << QList<QPointF>{};
    // The limit is the picture, not the visible canvas: x 900 lies outside the 500 pixel canvas
    // but inside the 1000 pixel picture and stays, while y 800 is cut to the picture's height of
    // 500.
    QTest::newRow("out past the bottom-right") << QPointF(300, 300) << QPointF(900, 800)
                                              << rectCorners(300, 300, 900, 500);
    // Both negative coordinates become 0. The drag ends at the top left, so the start point turns
    // into the bottom-right corner.
    QTest::newRow("out past the top-left") << QPointF(200, 150) << QPointF(-80, -60) << rectCorners(0, 0, 200, 150);
  }
  void dragsThatAreTooSmallOrLeaveThePicture() {
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(QList<QPointF>, expected);
    CanvasBed bed(QSize(1000, 500), QSize(500, 500));
    QVERIFY(bed.show());
    QCOMPARE(bed.canvas.fitScale(), 1.0);
    // The zoom at which the whole picture fits: 1000 picture pixels at fit scale 1 need half size
    // to go into 500.
    QCOMPARE(bed.canvas.minScale(), 0.5);
    QSignalSpy drawn(&bed.canvas, &CornerCanvas::regionDrawn);
    dragCanvas(&bed.canvas, from, to);
    if (expected.isEmpty()) {
      // A discarded drag must not emit at all; a signal with empty corners would make the bed add
      // an empty region.
      QCOMPARE(drawn.size(), 0);
    } else {
      QCOMPARE(drawn.size(), 1);
      const auto corners = drawn[0][0].value<QList<QPointF>>();
      QVERIFY2(sameCorners(corners, expected), qPrintable(cornersText(corners)));
    }
  }

  void outlinesNeverTakeThePressMeantForLabelsAndHandles() {
    CanvasBed bed(QSize(800, 600), QSize(800, 600));
    QVERIFY(bed.show());
    // Region 1 lies inside region 2, which is drawn later (its outline on top).
    const QList<QPointF> inner = rectCorners(200, 200, 400, 350);
    const QList<QPointF> outer = rectCorners(100, 100, 700, 550);
    // The outer region is the active one, so that the inner one shows the label tapped below.
    bed.setRegions({drawnRegion(inner), drawnRegion(outer, PageRole::legend)}, 1);
    const QRectF label = bed.canvas.labelRect(0);
    QVERIFY(!label.isEmpty());
    QVERIFY(bed.canvas.labelRect(1).isEmpty());  // the active region has no label
    QSignalSpy drawn(&bed.canvas, &CornerCanvas::regionDrawn);
    dragCanvas(&bed.canvas, label.center(), label.center());
    QCOMPARE(bed.active, 0);
    // The tap lies inside the outer region, on bare picture apart from the label, and must select
    // without starting a rectangle.
    QCOMPARE(drawn.size(), 0);

    // Now region 1 is active: its handles work under region 2's outline.
    QCOMPARE(bed.canvas.mode(), CornerCanvas::Mode::adjust);
    // Picture and canvas are both 800 × 600, so the scale is 1 and the shift of (-20, -10) takes
    // (200, 200) straight to (180, 190).
    dragCanvas(&bed.canvas, bed.canvas.imageToCanvas(inner[0]), bed.canvas.imageToCanvas(inner[0]) + QPointF(-20, -10));
    QVERIFY2(sameCorners(bed.regions[0].corners, {QPointF(180, 190), inner[1], inner[2], inner[3]}),
             qPrintable(cornersText(bed.regions[0].corners)));
    QVERIFY(sameCorners(bed.regions[1].corners, outer));
    QCOMPARE(drawn.size(), 0);
  }

  void tabWalksTheRegionsAndThenLetsTheFocusGo() {
    CanvasBed bed(QSize(800, 600), QSize(800, 600));
    QWidget after;
    QVERIFY(bed.show());
    // The third region has no corners, which shows that the keyboard also reaches regions still to
    // be drawn. Starting from -1, the first Tab lands on index 0.
    bed.setRegions({drawnRegion(rectCorners(10, 10, 100, 100)), drawnRegion(rectCorners(200, 10, 300, 100)),
                    ParseRegion{{}, PageRole::legend, 50, 50}},
                   -1);
    bed.canvas.setFocus();
    // Focus is given once the window system has activated the window, so it is waited for; keys
    // sent earlier could find the canvas without it.
    QTRY_VERIFY(bed.canvas.hasFocus());
    const struct {
      Qt::Key key;
      int active;
    } steps[] = {{Qt::Key_Tab, 0}, {Qt::Key_Tab, 1}, {Qt::Key_Tab, 2}, {Qt::Key_Backtab, 1}, {Qt::Key_Backtab, 0}};
    for (const auto& step : steps) {
      QTest::keyClick(&bed.canvas, step.key);
      QCOMPARE(bed.active, step.active);
    }
    QCOMPARE(bed.canvas.mode(), CornerCanvas::Mode::adjust);
  }

  void roleChangesRecolourTheOutlineAndTheLabel() {
    CanvasBed bed(QSize(400, 300), QSize(400, 300));
    QVERIFY(bed.show());
    // Region 1 (not active) shows its label; region 2 is the active one.
    bed.setRegions({drawnRegion(rectCorners(40, 40, 200, 200)), drawnRegion(rectCorners(220, 40, 380, 200))}, 1);
    // Six pixels in from the label's corner, to hit its plain fill. The colours are compared
    // exactly, so a pixel of text or of a smoothed edge would not match.
    const QPoint labelPixel = bed.canvas.labelRect(0).topLeft().toPoint() + QPoint(6, 6);
    // On the active region's bottom edge, clear of its handles.
    const QPoint activeEdge = bed.canvas.imageToCanvas(QPointF(255, 200)).toPoint();
    // grab() renders the widget anew, so no paint event has to be awaited after a push. Image
    // pixels match widget coordinates at a device pixel ratio of 1.
    const auto colourAt = [&](QPoint at) { return bed.canvas.grab().toImage().pixelColor(at); };
    const QColor primary = currentTheme().color(ColorRole::primary);
    const QColor tertiary = currentTheme().color(ColorRole::tertiary);
    QCOMPARE(colourAt(labelPixel), primary);
    QCOMPARE(colourAt(activeEdge), primary);
    QCOMPARE(CornerCanvas::labelText(bed.regions[0], 0), QStringLiteral("#1 \u00B7 Pattern"));

    bed.regions[0].role = PageRole::legend;
    bed.regions[1].role = PageRole::legend;
    bed.push();
    QCOMPARE(colourAt(labelPixel), tertiary);
    QCOMPARE(colourAt(activeEdge), tertiary);
    QCOMPARE(CornerCanvas::labelText(bed.regions[0], 0), QStringLiteral("#1 \u00B7 Legend"));
  }

  void ctrlWheelZoomsAboutThePointerWithinItsLimits() {
    CanvasBed bed(QSize(1000, 500), QSize(500, 500));
    QVERIFY(bed.show());
    const QPointF at(120, 80);
    // Taken before the zoom: the same picture point has to lie under the pointer afterwards, or
    // the zoom was not centred on it.
    const QPointF under = bed.canvas.canvasToImage(at);
    sendWheel(&bed.canvas, at, 120, Qt::ControlModifier);
    QCOMPARE(bed.canvas.zoom(), 1.1);
    QVERIFY(qAbs(bed.canvas.canvasToImage(at).x() - under.x()) < 1e-9);
    QVERIFY(qAbs(bed.canvas.canvasToImage(at).y() - under.y()) < 1e-9);
    // Meta zooms as Ctrl does. A notch down must undo a notch up, which means dividing by 1.1;
    // taking off a tenth would give 0.99.
    sendWheel(&bed.canvas, at, -120, Qt::MetaModifier);
    QVERIFY(qAbs(bed.canvas.zoom() - 1.0) < 1e-12);
    // Clamped at 16 and at the whole-picture zoom.
    bed.canvas.setView(16, {});
    sendWheel(&bed.canvas, at, 120, Qt::ControlModifier);
    QCOMPARE(bed.canvas.zoom(), 16.0);
    bed.canvas.setView(0.5, {});
    sendWheel(&bed.canvas, at, -120, Qt::ControlModifier);
    QCOMPARE(bed.canvas.zoom(), 0.5);
    // A plain wheel scrolls: the picture moves up when the wheel turns down.
    bed.canvas.setView(2, {});
    sendWheel(&bed.canvas, at, -120, Qt::NoModifier);
    QCOMPARE(bed.canvas.zoom(), 2.0);
    QVERIFY(bed.canvas.translation().y() < 0);
    QCOMPARE(bed.canvas.translation().x(), 0.0);
  }

  void aHandleHeldNearTheBorderPansAndStaysUnderThePointer() {
    CanvasBed bed(QSize(1000, 500), QSize(500, 500));
    QVERIFY(bed.show());
    // Moves the picture 300 pixels to the left, so that there is hidden picture on that side for
    // the panning to bring in.
    bed.canvas.setView(1, QPointF(-300, 0));
    bed.setRegions({drawnRegion(rectCorners(400, 100, 700, 300))}, 0);
    // Corner 0 sits at canvas x 100; held 25 pixels in from the left border.
    const QPointF start = bed.canvas.imageToCanvas(QPointF(400, 100));
    const QPointF held(25, start.y());
    dragCanvas(&bed.canvas, start, held, false);
    // Read after the drag, so the distance counts from a known point whatever the timer did
    // before.
    const double before = bed.canvas.translation().x();
    // Fourteen is two ticks of 7. QTRY keeps the event loop turning, which the panning timer
    // needs, and the long limit leaves room for a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(bed.canvas.translation().x() >= before + 14, 10000);
    // Half speed: 7 content units a tick.
    const double panned = bed.canvas.translation().x() - before;
    // How many ticks have fired is not known, so the check is that the distance is a whole
    // multiple of 7.
    QVERIFY2(qAbs(panned / 7 - std::round(panned / 7)) < 1e-9, qPrintable(QString::number(panned)));
    // The dragged corner is the picture point under the pointer.
    QVERIFY(sameCorners({bed.regions[0].corners[0]}, {bed.canvas.canvasToImage(held)}, 1e-9));
    // Out of the zone: the panning stops.
    sendMouse(&bed.canvas, QEvent::MouseMove, QPointF(250, start.y()), Qt::LeftButton);
    const QPointF stopped = bed.canvas.translation();
    sendMouse(&bed.canvas, QEvent::MouseButtonRelease, QPointF(250, start.y()), Qt::NoButton);
    // Time for a timer that was still running to fire, which would shift the translation compared
    // next.
    QTest::qWait(60);
    QCOMPARE(bed.canvas.translation(), stopped);
  }

  void aViewBelowTheWholePictureIsResetAfterTheFrame() {
    CanvasBed bed(QSize(1000, 500), QSize(500, 500));
    QVERIFY(bed.show());
    // Allowed at this size, where the smallest zoom is 0.5, but too small once the canvas has been
    // resized.
    bed.canvas.setView(0.6, QPointF(40, 40));
    // 500 x 250: fit 0.5, content 500 x 250, whole picture at zoom 1.
    bed.canvas.resize(500, 250);
    // Waited for because the reset comes after the resize call has returned. The pan of (40, 40)
    // goes with it.
    QTRY_COMPARE(bed.canvas.zoom(), 1.0);
    QCOMPARE(bed.canvas.translation(), QPointF());
  }

  void theZoomPillShowsTheZoomAndResetsIt() {
    CanvasBed bed(QSize(1000, 500), QSize(500, 500));
    QVERIFY(bed.show());
    QVERIFY(!bed.canvas.zoomChipShown());  // idle
    QCOMPARE(bed.canvas.hintText(), QStringLiteral("Tap + Add region to start"));
    // A region without corners, made active, puts the canvas in drawing mode, where a press on the
    // picture would begin a rectangle.
    bed.setRegions({ParseRegion{}}, 0);
    QCOMPARE(bed.canvas.hintText(), QStringLiteral("Drag around the chart or legend area"));
    bed.canvas.setView(2.5, QPointF(-100, -50));
    QCOMPARE(bed.canvas.zoomChipText(), QStringLiteral("2.5\u00D7 \u00B7 tap to reset"));
    dragCanvas(&bed.canvas, bed.canvas.zoomChipRect().center(), bed.canvas.zoomChipRect().center());
    QCOMPARE(bed.canvas.zoom(), 1.0);
    QCOMPARE(bed.canvas.translation(), QPointF());
    QVERIFY(bed.regions.front().corners.isEmpty());  // the tap drew nothing
    // The region is drawn but none is active, so the canvas is idle again and hides the pill.
    bed.setRegions({drawnRegion(rectCorners(10, 10, 50, 50))}, -1);
    QVERIFY(!bed.canvas.zoomChipShown());
  }

  void aZoomedOutLargePageIsDrawnFromASmallerPicture() {
    // A 600 dpi A3 page is about 7000 x 9900 pixels; zoomed out, the canvas
    // draws from a halved copy, never the whole page each frame.
    CanvasBed bed(QSize(7016, 9921), QSize(700, 500));
    QVERIFY(bed.show());
    bed.canvas.setView(bed.canvas.minScale(), {});
    // The whole page shows at 500 / 9921, about 1/19.8 of its size. Four halvings give 1/16, still
    // finer than the canvas needs; a fifth would give 1/32, which is too coarse.
    QVERIFY2(bed.canvas.drawnLevel() >= 4, qPrintable(QString::number(bed.canvas.drawnLevel())));
    bed.canvas.setView(16, {});
    // At zoom 16 the fit scale of 700 / 7016 becomes about 1.6 canvas pixels a picture pixel, so a
    // halved copy would lose detail.
    QCOMPARE(bed.canvas.drawnLevel(), 0);
    // The view still shows the picture.
    QVERIFY(!bed.canvas.grab().toImage().isNull());
  }

  void noPictureShowsThePlaceholderAndTakesNoInput() {
    // Built without CanvasBed, whose constructor sets a picture.
    CornerCanvas canvas;
    canvas.resize(300, 200);
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    QSignalSpy drawn(&canvas, &CornerCanvas::regionDrawn);
    dragCanvas(&canvas, QPointF(20, 20), QPointF(200, 150));
    QCOMPARE(drawn.size(), 0);
    // Without a picture there is no scale to divide by; the answer is the origin.
    QCOMPARE(canvas.canvasToImage(QPointF(50, 50)), QPointF());
  }

  void colourRulesForRoleText() {
    const VelmorinTheme light = velmorinLightTheme();
    const QColor primary = light.color(ColorRole::primary);
    const QColor tertiary = light.color(ColorRole::tertiary);
    const QColor surface = light.color(ColorRole::surface);
    QCOMPARE(inkOnRoleColor(primary), kLightInk);
    QCOMPARE(inkOnRoleColor(tertiary), kDarkInk);
    QVERIFY(qAbs(contrastRatio(kLightInk, primary) - 13.0) < 0.3);
    QVERIFY(qAbs(contrastRatio(kDarkInk, tertiary) - 5.9) < 0.2);
    // Already readable: unchanged.
    QCOMPARE(roleInkOnSurface(primary, surface), primary);
    // Too light on a light surface: darkened just enough.
    const QColor darkened = roleInkOnSurface(tertiary, surface);
    // 4.5 to 1 is the WCAG minimum for normal text. With the two checks below, the colour must
    // reach it by darkening, yet stop before black.
    QVERIFY(contrastRatio(darkened, surface) >= 4.5);
    QVERIFY(darkened.lightness() < tertiary.lightness());
    QVERIFY(darkened != QColor(Qt::black));
    // White on white: the first grey on the way to black that reads.
    const QColor grey = roleInkOnSurface(QColor(Qt::white), QColor(Qt::white));
    QVERIFY(contrastRatio(grey, QColor(Qt::white)) >= 4.5);
    QVERIFY(grey != QColor(Qt::black));
    // A mid-grey surface just below half luminance, where not even white
    // reaches 4.5: white itself.
    QCOMPARE(roleInkOnSurface(QColor(0x90, 0x90, 0x90), QColor(0xB0, 0xB0, 0xB0)), QColor(Qt::white));
  }

  void regionChipsTextsTapsAndRecolour() {
    RegionChipStrip strip;
    QSignalSpy selected(&strip, &RegionChipStrip::select);
    QSignalSpy cycled(&strip, &RegionChipStrip::cycleRole);
    QSignalSpy removed(&strip, &RegionChipStrip::remove);
    // One pending region with its own size and one drawn legend, the selected one, to cover both
    // kinds of chip text at once.
    const QList<ParseRegion> regions{ParseRegion{{}, PageRole::pattern, 40, 60},
                                     drawnRegion(rectCorners(0, 0, 9, 9), PageRole::legend)};
    strip.setRegions(regions, 1);
    strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    QCOMPARE(strip.chips().size(), 2);
    QCOMPARE(strip.chips()[0]->roleButton()->text(), QStringLiteral("Pattern 40\u00D760 (draw it)"));
    QCOMPARE(strip.chips()[1]->roleButton()->text(), QStringLiteral("Legend"));
    QCOMPARE(strip.chips()[1]->roleButton()->accessibleName(), QStringLiteral("Region 2 role: Legend, tap to change"));
    // An unselected chip has no "tap to change" in its name, because a tap on it selects and
    // leaves the role alone.
    QCOMPARE(strip.chips()[0]->roleButton()->accessibleName(), QStringLiteral("Region 1: Pattern"));
    // The role text of an unselected chip selects; of the selected one, cycles.
    strip.chips()[0]->roleButton()->click();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected[0][0].toInt(), 0);
    QCOMPARE(cycled.size(), 0);
    strip.chips()[1]->roleButton()->click();
    QCOMPARE(cycled.size(), 1);
    strip.chips()[1]->removeButton()->click();
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed[0][0].toInt(), 1);
    // A role change rebuilds the chip in the new role's colours.
    const QColor tertiary = currentTheme().color(ColorRole::tertiary);
    // Still the legend colour after the clicks above: the strip reports taps by signal and changes
    // its chips when setRegions is called.
    QVERIFY(strip.chips()[1]->styleSheet().contains(cssColor(tertiary)));
    QList<ParseRegion> changed = regions;
    changed[1].role = PageRole::pattern;
    strip.setRegions(changed, 1);
    // The chips are fetched anew after setRegions, since a rebuilt chip is another widget and an
    // earlier pointer would be stale.
    QCOMPARE(strip.chips()[1]->roleButton()->text(), QStringLiteral("Pattern 50\u00D750"));
    QVERIFY(strip.chips()[1]->styleSheet().contains(cssColor(currentTheme().color(ColorRole::primary))));
    QVERIFY(!strip.chips()[1]->styleSheet().contains(cssColor(tertiary)));
  }

  void pageStepperAndFileChips() {
    CompactPdfNav nav;
    // Pages count from 1. On the sole page there is nowhere to step either way, although the last
    // argument allows input.
    nav.setPage(1, 1, PageRole::none, true);
    QCOMPARE(nav.pageLabel()->text(), QStringLiteral("p1 / 1"));
    QVERIFY(!nav.previousButton()->isEnabled());
    QVERIFY(!nav.nextButton()->isEnabled());
    QCOMPARE(nav.roleChip()->text(), QStringLiteral("Tap to tag: not used"));
    nav.setPage(3, 12, PageRole::legend, true);
    QCOMPARE(nav.pageLabel()->text(), QStringLiteral("p3 / 12"));
    QVERIFY(nav.previousButton()->isEnabled() && nav.nextButton()->isEnabled());
    QCOMPARE(nav.roleChip()->text(), QStringLiteral("Legend page"));
    // With the last argument false the controls are off even in the middle of the document.
    nav.setPage(3, 12, PageRole::pattern, false);
    QVERIFY(!nav.previousButton()->isEnabled() && !nav.roleChip()->isEnabled());

    // Backslashes separate folders too, whatever the platform the test runs on.
    QCOMPARE(fileChipLabel(QStringLiteral("C:\\charts\\rose.pdf")), QStringLiteral("rose.pdf"));
    QCOMPARE(fileChipLabel(QStringLiteral("rose.pdf")), QStringLiteral("rose.pdf"));
    FileChipStrip files;
    QSignalSpy switched(&files, &FileChipStrip::select);
    QSignalSpy removed(&files, &FileChipStrip::remove);
    files.setFiles({QStringLiteral("/a/key.png"), QStringLiteral("/b/rose.pdf")}, QStringLiteral("/b/rose.pdf"), true);
    QCOMPARE(files.chips()[0]->text(), QStringLiteral("key.png"));
    files.chips()[1]->click();  // the active file: nothing
    QCOMPARE(switched.size(), 0);
    // A click toggles a checkable button by default, so the active chip has to stay checked when
    // it is pressed again.
    QVERIFY(files.chips()[1]->isChecked());
    files.removeButtons()[1]->click();  // its delete mark still works
    QCOMPARE(removed.size(), 1);
    files.chips()[0]->click();
    QCOMPARE(switched.size(), 1);
    QCOMPARE(switched[0][0].toString(), QStringLiteral("/a/key.png"));
  }

  void theScreenMarksAPictureAndExplainsTheRoles() {
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("chart.png"));
    QImage picture(900, 600, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QVERIFY(picture.save(png));
    // The doubles and the file service are declared before the screen, which holds on to them
    // through `services`, and so outlive it.
    EngineDoubles doubles;
    PictureFiles files;
    EngineServices services = doubles.services();
    services.import = &files;
    ManualCornerScreen screen(png, std::nullopt, nullptr, {}, services);
    screen.resize(1100, 800);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    // Loading is asynchronous; a drag made before the picture is there or while the state is busy
    // could be ignored.
    QVERIFY(waitUntil([&] { return !screen.state().image().isNull() && !screen.state().busy(); }, 20000));
    CornerCanvas* canvas = screen.canvas();
    QCOMPARE(canvas->image().size(), QSize(900, 600));
    QVERIFY(!screen.regionStrip()->isVisible());

    // "Mark legend", then a drag: the legend region drawn, a pending one after it.
    screen.markLegendButton()->click();
    QCOMPARE(canvas->mode(), CornerCanvas::Mode::drawing);
    const QList<QPointF> legend = rectCorners(100, 80, 300, 200);
    dragCanvas(canvas, canvas->imageToCanvas(legend[0]), canvas->imageToCanvas(legend[2]));
    QCOMPARE(screen.state().regions().size(), 2);
    QVERIFY2(sameCorners(screen.state().regions()[0].corners, legend, 1e-6),
             qPrintable(cornersText(screen.state().regions()[0].corners)));
    QCOMPARE(screen.state().regions()[0].role, PageRole::legend);
    QVERIFY(screen.regionStrip()->isVisible());

    // Its label selects it; the selected chip's role text makes it a pattern.
    const QRectF label = canvas->labelRect(0);
    QVERIFY(!label.isEmpty());
    dragCanvas(canvas, label.center(), label.center());
    QCOMPARE(screen.state().activeIndex(), 0);
    // The strip follows the state later. Clicking before the chip is selected would select it
    // instead of changing its role.
    QTRY_VERIFY(screen.regionStrip()->chips().size() == 2 && screen.regionStrip()->chips()[0]->selected());
    screen.regionStrip()->chips()[0]->roleButton()->click();
    QCOMPARE(screen.state().regions()[0].role, PageRole::pattern);
    QTRY_COMPARE(screen.regionStrip()->chips()[0]->roleButton()->text(), QStringLiteral("Pattern 50\u00D750"));

    // The mark buttons' text reads on the surface; their outline is the role colour.
    const VelmorinTheme& theme = currentTheme();
    const QColor legendInk = roleInkOnSurface(theme.color(ColorRole::tertiary), theme.color(ColorRole::surface));
    QVERIFY(screen.markLegendButton()->styleSheet().contains(cssColor(legendInk)));
    QVERIFY(contrastRatio(legendInk, theme.color(ColorRole::surface)) >= 4.5);

    // A look at the screen, when a folder is given.
    QTRY_VERIFY(screen.regionStrip()->chips()[0]->isVisible());
    const QString shots = qEnvironmentVariable("VELMORIN_SCREENSHOT_DIR");
    // Grabs are written when the variable is set, and whether saving works does not affect the
    // test.
    if (!shots.isEmpty()) screen.grab().save(QDir(shots).filePath(QStringLiteral("corner_canvas_screen.png")));

    // The help button opens "What to mark"; "Got it" closes it.
    screen.helpButton()->click();
    QList<ModalOverlay*> overlays;
    QVERIFY(waitUntil([&] {
      // Refilled at each poll, so after the wait the list holds the overlays that ended it.
      overlays = ModalOverlay::overlaysOf(&screen);
      return !overlays.isEmpty();
    }));
    QWidget* panel = overlays.front()->panel();
    QCOMPARE(panel->objectName(), QStringLiteral("roleHelpDialog"));
    QVERIFY(panel->findChild<PatternPageDiagram*>() != nullptr);
    QVERIFY(panel->findChild<LegendPageDiagram*>() != nullptr);
    if (!shots.isEmpty()) {
      QTest::qWait(50);
      screen.window()->grab().save(QDir(shots).filePath(QStringLiteral("role_help_dialog.png")));
    }
    auto* gotIt = panel->findChild<QPushButton*>(QStringLiteral("roleHelpGotIt"));
    QVERIFY(gotIt != nullptr);
    gotIt->click();
    // The overlay may outlast the click, so its disappearance is waited for rather than checked at
    // once.
    QVERIFY(waitUntil([&] { return ModalOverlay::overlaysOf(&screen).isEmpty(); }));
  }
};

}  // namespace

VELMORIN_APP_SUITE_MAIN("corner_canvas", CornerCanvasTest)
#include "corner_canvas_test.moc"
