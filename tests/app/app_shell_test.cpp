// The four-tab shell: navigation by rail or bottom bar by width, tab state
// kept, tab requests from deeper pages, and the tab screens drawn; pages
// opened by route, answering when they close.

#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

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

std::unique_ptr<AuthService> offlineService() {
  return std::make_unique<AuthService>(AuthConfig{}, std::make_shared<FakeSecureStore>());
}

// A page that answers what it was opened with, once it closes.
struct EchoRoute {
  using Result = std::optional<QString>;
  QString text;
};
struct UnbuiltRoute {
  using Result = void;
};
struct BrokenRoute {
  using Result = void;
};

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
    goToShellTab(shell, 1);
    QCOMPARE(shell->selectedIndex(), 1);
  }

  void routesOpenPagesAndAnswerWhenTheyClose() {
    Router::registerPage<EchoRoute>([](const EchoRoute& route, RouteOpening<EchoRoute>& opening) -> QWidget* {
      opening.reply.setResult(QStringLiteral("echo ") + route.text);
      auto* page = new QWidget();
      page->setObjectName(route.text);
      return page;
    });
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

  void homeTourButtonOpensTheHomeTour() {
    auto service = offlineService();
    auto* home = new StitchHomeScreen(*service);
    VelmorinApp window(new AppShell({home, new QWidget(), new QWidget(), new QWidget()}));
    window.show();
    QCOMPARE(home->tourButton()->toolTip(), QStringLiteral("Take a tour"));
    home->tourButton()->click();
    auto* tour = ModalOverlay::openPanel<VelmorinTourDialog>(home);
    QVERIFY(tour);
    QCOMPARE(tour->kind(), VelmorinTourKind::home);
  }
};

VELMORIN_APP_SUITE_MAIN("app_shell", AppShellTest)
#include "app_shell_test.moc"
