// The four-tab shell: navigation by rail or bottom bar by width, tab state
// kept, tab requests from deeper pages, and the tab screens drawn; pages
// opened by route, answering when they close; the message bar drawn over a
// window.

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <cmath>

#include "app/screens/inventory_screen.h"
#include "app/screens/pattern_inventory_screen.h"
#include "app/screens/stitch_home_screen.h"
#include "app/screens/tools_screen.h"
#include "app/screens/velmorin_tour_dialog.h"
#include "app/services/auth_service.h"
#include "app/theme/app_fonts.h"
#include "app/theme/theme_controller.h"
#include "app/navigation/app_routes.h"
#include "app/navigation/app_shell.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/page_navigator.h"
#include "app/widgets/routes.h"
#include "app/navigation/velmorin_app.h"
#include "support/shell_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using velmorin::apptest::drawsSomething;
using velmorin::apptest::FakeSecureStore;
using velmorin::apptest::waitUntil;

namespace {

// Drives the application's navigation through real widgets: tests click destinations, resize
// windows, open routes and ask for tabs from pushed pages, then compare the selected tab, the
// navigator's depth or the pixels drawn. The fonts, routes and theme belong to the whole
// application, so they are set up once before the tests, and the message bar test, which changes
// the theme, puts the light one back. The tab screens run on an account service with empty
// settings and a secure store in memory. Tests declare that service before the shell or window
// using it, so it is destroyed after them.
std::unique_ptr<AuthService> offlineService() {
  return std::make_unique<AuthService>(AuthConfig{}, std::make_shared<FakeSecureStore>());
}

// A page that answers what it was opened with, once it closes.
struct EchoRoute {
  using Result = std::optional<QString>;
  QString text;
};
// Left unregistered on purpose, so that opening it takes the path for a route with no page.
struct UnbuiltRoute {
  using Result = void;
};
// Registered with a builder that throws, which separates a page that fails to build from one that
// has no builder.
struct BrokenRoute {
  using Result = void;
};

// A window filled with small red, black and white squares, as busy as a chart.
class BusyChartWindow : public QWidget {
 protected:
  // The colour steps with the sum of the cell's column and row, so neighbouring cells always
  // differ: at x = 8, y = 4 the sum is 2 + 1 = 3, and 3 % 3 picks red again. If the bar let its
  // background through, these colours would tint its fill and fail the blend check.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QColor cells[] = {QColor(0xC8, 0x10, 0x2E), Qt::black, Qt::white};
    for (int y = 0; y < height(); y += 4) {
      for (int x = 0; x < width(); x += 4) painter.fillRect(x, y, 4, 4, cells[(x / 4 + y / 4) % 3]);
    }
  }
};

// How far `pixel` lies from the colours between `from` and `to`, which is
// all that text in ink `to` drawn on `from` shows.
double offBlend(QColor pixel, QColor from, QColor to) {
  // Treats colours as points and measures the distance from the pixel to the line between the two.
  // From black to white, pure red gives t = 1/3 and a remainder of (2/3, -1/3, -1/3), so about
  // 0.82, while any grey gives 0.
  const double d[] = {to.redF() - from.redF(), to.greenF() - from.greenF(), to.blueF() - from.blueF()};
  const double p[] = {pixel.redF() - from.redF(), pixel.greenF() - from.greenF(), pixel.blueF() - from.blueF()};
  const double length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  // The clamp keeps the nearest point between the two colours rather than beyond them. When both
  // colours are equal the length is 0, and t = 0 avoids the division and leaves the plain distance
  // to that colour.
  const double t = length > 0 ? std::clamp((p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / length, 0.0, 1.0) : 0.0;
  return std::hypot(p[0] - t * d[0], p[1] - t * d[1], p[2] - t * d[2]);
}

// Whether every pixel of `area` is a blend of `fill` and `ink`, and some come
// close to the ink (the text is there and reads on the fill).
QString inkOnFill(const QImage& image, QRect area, QColor fill, QColor ink) {
  int inked = 0;
  // QRect's bottom and right are the last row and column inside the area, so the loops include
  // them.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // The tolerance absorbs rounding in antialiased edges. The first stray pixel ends the scan,
      // and its colour and position become the failure text; an empty string means success.
      if (offBlend(pixel, fill, ink) > 0.1) return QStringLiteral("%1 at (%2, %3)").arg(pixel.name()).arg(x).arg(y);
      // Passing the ink twice makes this the plain distance to the ink. A limit of 0.15 allows
      // roughly 22 of 255 on each channel when all three are off equally.
      if (offBlend(pixel, ink, ink) < 0.15) ++inked;
    }
  }
  return inked > 0 ? QString() : QStringLiteral("no pixel in the ink");
}

// The array position is the tab index, so this order must match shellDestinations(), where Stitch
// is 0 and Tools is 3.
std::array<QWidget*, AppShell::kTabCount> tabScreens(AuthService& service) {
  return {new StitchHomeScreen(service), new PatternInventoryScreen(), new InventoryScreen(), new ToolsScreen()};
}

}  // namespace

class AppShellTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    registerAppRoutes();
    registerApplicationFonts();
    applyThemeToApplication(velmorinLightTheme());
  }

  // Each width after the first lies on the other side of the boundary from the one before, so a
  // single shell has to switch its navigation in both directions. The pair 840 and 839 pins the
  // boundary to the pixel.
  void railFromExactly840PixelsBottomBarBelow() {
    auto service = offlineService();
    AppShell shell(tabScreens(*service));
    shell.show();
    struct Case {
      int width;
      bool rail;
    };
    for (const Case c : {Case{840, true}, Case{839, false}, Case{1400, true}, Case{400, false}}) {
      shell.resize(c.width, 700);
      // A shown window may get its new size only after the event loop has run, so the layout is
      // checked once the width has arrived.
      QVERIFY(waitUntil([&] { return shell.width() == c.width; }));
      QCOMPARE(shell.usesRail(), c.rail);
      QCOMPARE(shell.rail()->isVisible(), c.rail);
      QCOMPARE(shell.bottomBar()->isVisible(), !c.rail);
      QVERIFY(drawsSomething(&shell));
    }
  }

  void choosingADestinationSwitchesTabsAndKeepsState() {
    auto service = offlineService();
    auto* stash = new QWidget();
    auto* field = new QLineEdit(stash);
    // The third tab is a plain widget holding a line edit, so its text can stand for the state of
    // any screen. At a width of 500 the clicks start on the bottom bar.
    AppShell shell({new QWidget(), new QWidget(), stash, new QWidget()});
    shell.show();
    shell.resize(500, 700);
    QVERIFY(QTest::qWaitForWindowExposed(&shell));
    QCOMPARE(shell.selectedIndex(), 0);
    QTest::mouseClick(shell.bottomBar()->item(2), Qt::LeftButton);
    QCOMPARE(shell.selectedIndex(), 2);
    QVERIFY(stash->isVisible());
    field->setText(QStringLiteral("DMC 310"));
    // Across the 840 boundary the selection and each screen's state survive.
    shell.resize(1000, 700);
    QVERIFY(waitUntil([&] { return shell.usesRail(); }));
    QCOMPARE(shell.selectedIndex(), 2);
    QVERIFY(shell.rail()->item(2)->isChecked());
    QTest::mouseClick(shell.rail()->item(3), Qt::LeftButton);
    QCOMPARE(shell.selectedIndex(), 3);
    QTest::mouseClick(shell.rail()->item(2), Qt::LeftButton);
    // The same pointer shows that the screen was kept rather than built again, and the text shows
    // that its contents survived two tab changes and the resize.
    QCOMPARE(shell.screen(2), stash);
    QCOMPARE(field->text(), QStringLiteral("DMC 310"));
  }

  void tabRequestsFromDeeperPages() {
    auto service = offlineService();
    auto* shell = new AppShell(tabScreens(*service));
    VelmorinApp window(shell);
    window.show();
    PageNavigator* navigator = window.navigator();
    auto* first = new QWidget();
    auto* second = new QWidget();
    navigator->push(first);
    navigator->push(second);
    // The depth counts the home page, so the shell and two pushed pages make 3, and 1 means that
    // only the shell is left.
    QCOMPARE(navigator->depth(), 3);

    goToShellTab(second, 2);
    QCOMPARE(navigator->depth(), 1);
    QCOMPARE(navigator->top(), shell);
    QCOMPARE(shell->selectedIndex(), 2);

    // Out of range: back to the shell, tab unchanged.
    navigator->push(new QWidget());
    goToShellTab(navigator->top(), 7);
    QCOMPARE(navigator->depth(), 1);
    QCOMPARE(shell->selectedIndex(), 2);

    // The same tab twice: both take effect.
    goToShellTab(shell, 1);
    shell->setSelectedIndex(0);
    // The tab was moved to 0 in between, so this request fails the test if a repeated index is
    // dropped as no change.
    goToShellTab(shell, 1);
    QCOMPARE(shell->selectedIndex(), 1);
  }

  void routesOpenPagesAndAnswerWhenTheyClose() {
    Router::registerPage<EchoRoute>([](const EchoRoute& route, RouteOpening<EchoRoute>& opening) -> QWidget* {
      // The result is set while the page is being built, yet the future must stay unfinished until
      // the page closes; the check before closePage relies on this.
      opening.reply.setResult(QStringLiteral("echo ") + route.text);
      auto* page = new QWidget();
      page->setObjectName(route.text);
      return page;
    });
    // The return type has to be spelled out, because a body that only throws would otherwise be
    // deduced as returning void.
    Router::registerPage<BrokenRoute>([](const BrokenRoute&, RouteOpening<BrokenRoute>&) -> QWidget* {
      throw std::runtime_error("no page today");
    });
    VelmorinApp window(new QWidget());
    window.show();
    PageNavigator* navigator = window.navigator();
    QVERIFY(Router::canOpen<EchoRoute>());
    QFuture<std::optional<QString>> answer = openRoute(window.home(), EchoRoute{QStringLiteral("one")});
    QCOMPARE(navigator->depth(), 2);
    QCOMPARE(navigator->top()->objectName(), QStringLiteral("one"));
    QVERIFY(!answer.isFinished());
    closePage(navigator->top());
    QVERIFY(waitUntil([&] { return answer.isFinished(); }));
    QCOMPARE(answer.result(), std::optional<QString>(QStringLiteral("echo one")));
    QCOMPARE(navigator->depth(), 1);

    // A page that is not built, or cannot be made, fails its open and pushes nothing.
    QVERIFY(!Router::canOpen<UnbuiltRoute>());
    QFuture<void> unbuilt = openRoute(window.home(), UnbuiltRoute{});
    QVERIFY(unbuilt.isFinished());
    // waitForFinished rethrows the exception stored in the future, which is how a caller learns
    // why the open failed.
    QVERIFY_THROWS_EXCEPTION(RouteUnavailable, unbuilt.waitForFinished());
    QFuture<void> broken = openRoute(window.home(), BrokenRoute{});
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, broken.waitForFinished());
    QCOMPARE(navigator->depth(), 1);
  }

  void tabScreensDraw() {
    auto service = offlineService();
    auto* shell = new AppShell(tabScreens(*service));
    VelmorinApp window(shell);
    window.resize(1000, 700);
    window.show();
    for (int i = 0; i < AppShell::kTabCount; ++i) {
      shell->setSelectedIndex(i);
      QVERIFY2(drawsSomething(shell->screen(i)), qPrintable(shellDestinations()[i].label));
    }
    QCOMPARE(shellDestinations()[0].label, QStringLiteral("Stitch"));
    QCOMPARE(shellDestinations()[3].label, QStringLiteral("Tools"));
  }

  // The message bar keeps its fill behind its text and its action over
  // whatever the window shows, in both themes and in a window the
  // application's style sheet does not reach.
  void messageBarTextAndActionReadOnItsOwnFill_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("styled");
    QTest::newRow("light") << false << true;
    QTest::newRow("dark") << true << true;
    QTest::newRow("without the style sheet") << false << false;
  }
  void messageBarTextAndActionReadOnItsOwnFill() {
    QFETCH(bool, dark);
    QFETCH(bool, styled);
    const VelmorinTheme theme = dark ? velmorinDarkTheme() : velmorinLightTheme();
    applyThemeToApplication(theme);
    // Done after the theme is applied, so the theme's colours stay in force while the bar has to
    // paint its fill without help from the sheet.
    if (!styled) qApp->setStyleSheet(QString());
    // A failing QVERIFY returns from the function at once, so the guard is what restores the theme
    // for later tests on every way out.
    const auto restore = qScopeGuard([] { applyThemeToApplication(velmorinLightTheme()); });
    BusyChartWindow window;
    window.resize(700, 400);
    window.show();
    showSnackBar(&window, QStringLiteral("Opened 20×15 · 3 colors"), 60000, SnackBarAction{QStringLiteral("Details"), {}});
    QFrame* bar = nullptr;
    for (QFrame* frame : window.findChildren<QFrame*>()) {
      if (frame->property("velmorinRole").toString() == QStringLiteral("snackBar")) bar = frame;
    }
    QVERIFY(bar && bar->isVisible());
    auto* text = bar->findChild<QLabel*>();
    auto* action = bar->findChild<QPushButton*>(QStringLiteral("snackBarAction"));
    QVERIFY(text && action && action->isVisible());
    // The grab renders the window together with its children, so the chart shows through wherever
    // the bar leaves pixels unpainted.
    const QImage shown = window.grab().toImage();
    const QColor fill = theme.color(ColorRole::inverseSurface);
    const QRect textArea(text->mapTo(&window, QPoint(0, 0)), text->size());
    const QRect actionArea(action->mapTo(&window, QPoint(0, 0)), action->size());
    const QString underText = inkOnFill(shown, textArea, fill, theme.color(ColorRole::onInverseSurface));
    QVERIFY2(underText.isEmpty(), qPrintable(underText));
    const QString underAction = inkOnFill(shown, actionArea, fill, theme.color(ColorRole::inversePrimary));
    QVERIFY2(underAction.isEmpty(), qPrintable(underAction));
    hideSnackBars(&window);
  }

  void homeTourButtonOpensTheHomeTour() {
    auto service = offlineService();
    auto* home = new StitchHomeScreen(*service);
    VelmorinApp window(new AppShell({home, new QWidget(), new QWidget(), new QWidget()}));
    window.show();
    QCOMPARE(home->tourButton()->toolTip(), QStringLiteral("Take a tour"));
    home->tourButton()->click();
    // The panel is looked up straight after the click without running the event loop, so the
    // button must open the tour synchronously.
    auto* tour = ModalOverlay::openPanel<VelmorinTourDialog>(home);
    QVERIFY(tour);
    QCOMPARE(tour->kind(), VelmorinTourKind::home);
  }
};

VELMORIN_APP_SUITE_MAIN("app_shell", AppShellTest)
#include "app_shell_test.moc"
