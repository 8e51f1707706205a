// Start-up with the real bridge client and engine library file. The library
// is loaded once per process, so CTest runs each case in its own process with
// NATIVE_LIB_DIR naming the folder to load from (see CMakeLists.txt).

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include "app/bridge/api_wrappers.h"
#include "app/screens/startup_failure.h"
#include "app/theme/app_fonts.h"
#include "app/theme/theme_controller.h"
#include "app/util/future_watch.h"
#include "app/navigation/app_launcher.h"
#include "app/navigation/app_shell.h"
#include "app/navigation/velmorin_app.h"
#include "support/shell_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using velmorin::apptest::MessageRecorder;
using velmorin::apptest::waitUntil;

class StartupEngineTest : public QObject {
  Q_OBJECT

  QTemporaryDir m_home;

  // Runs the real start-up; the shell (when reached) has no account chip, so
  // no keyring is touched.
  std::optional<bool> launch(std::unique_ptr<AppLauncher>& launcher) {
    launcher = std::make_unique<AppLauncher>(StartupSteps::standard(), [] {
      return new AppShell({new QWidget(), new QWidget(), new QWidget(), new QWidget()});
    });
    std::optional<bool> shown;
    connect(launcher.get(), &AppLauncher::windowShown, this, [&shown](bool ok) { shown = ok; });
    launcher->start();
    waitUntil([&shown] { return shown.has_value(); }, 20000);
    return shown;
  }

  void expectFailureView(AppLauncher& launcher, const MessageRecorder& messages, const QString& cause) {
    QVERIFY(qobject_cast<StartupFailure*>(launcher.window()->home()));
    QVERIFY(launcher.window()->findChildren<AppShell*>().isEmpty());
    QVERIFY(messages.contains(QStringLiteral("Velmorin startup failed: ")));
    QVERIFY2(messages.contains(cause), qPrintable(messages.lines().join('\n')));
    bool heading = false;
    for (QLabel* label : launcher.window()->findChildren<QLabel*>()) {
      heading = heading || label->text() == QLatin1String("Velmorin could not start");
    }
    QVERIFY(heading);
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_home.isValid());
    // The per-user folders of this run live in a scratch folder.
    qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8());
    QCoreApplication::setApplicationName(QStringLiteral("Velmorin"));
    registerApplicationFonts();
    applyThemeToApplication(velmorinLightTheme());
  }

  void engineStartsAndGetsItsDataDir() {
    std::unique_ptr<AppLauncher> launcher;
    QCOMPARE(launch(launcher), std::optional(true));
    auto* shell = qobject_cast<AppShell*>(launcher->window()->home());
    QVERIFY(shell);
    QCOMPARE(shell->selectedIndex(), 0);
    // The engine keeps its files in the data directory start-up gave it.
    const QString chart = m_home.filePath("chart.oxs");
    const QFuture<QList<RecentFileEntry>> recents = recentFilesPush(chart);
    QVERIFY(waitUntil([&] { return recents.isFinished(); }, 20000));
    QVERIFY2(!futureFailure(recents), qPrintable(exceptionText(futureFailure(recents))));
    QVERIFY(QFileInfo::exists(m_home.filePath("data/Velmorin/recent.json")));
  }

  void missingLibraryShowsTheFailureView() {
    MessageRecorder messages;
    std::unique_ptr<AppLauncher> launcher;
    QCOMPARE(launch(launcher), std::optional(false));
    expectFailureView(*launcher, messages, QStringLiteral("libvelmorin_native.so"));
  }

  void mismatchedLibraryShowsTheFailureView() {
    MessageRecorder messages;
    std::unique_ptr<AppLauncher> launcher;
    QCOMPARE(launch(launcher), std::optional(false));
    expectFailureView(*launcher, messages, contentMismatchMessage(kAppContentHash, kAppContentHash ^ 0x5a5a));
  }
};

VELMORIN_APP_SUITE_MAIN("startup_engine", StartupEngineTest)
#include "startup_engine_test.moc"
