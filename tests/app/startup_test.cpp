// Start-up with stand-in steps: the order, what a failure stops, the failure
// view and what goes to the debug console.

#include <QLabel>
#include <QPromise>
#include <QtTest>

#include <optional>
#include <stdexcept>

#include "app/screens/startup_failure.h"
#include "app/services/auth_service.h"
#include "app/theme/app_fonts.h"
#include "app/theme/theme_controller.h"
#include "app/navigation/app_launcher.h"
#include "app/navigation/app_shell.h"
#include "app/widgets/page_navigator.h"
#include "app/navigation/velmorin_app.h"
#include "support/shell_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using velmorin::apptest::FakeSecureStore;
using velmorin::apptest::MessageRecorder;
using velmorin::apptest::waitUntil;

namespace {

// Returns a running future at once and calls `make` about a millisecond later from the event loop,
// so the launcher meets steps that finish after it has returned. A value or an exception from
// `make` ends up in the future.
template <class T>
QFuture<T> later(QObject* context, std::function<T()> make) {
  // Shared because QPromise cannot be copied and the timer's lambda needs it after this function
  // has returned.
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  // The timer is tied to `context`: once that object is gone the lambda no longer runs, so `make`
  // cannot touch a Recorder that has been destroyed.
  QTimer::singleShot(1, context, [promise, make] {
    try {
      if constexpr (std::is_void_v<T>) {
        make();
      } else {
        promise->addResult(make());
      }
    } catch (...) {
      // Stored in the future, as an exception must not escape into Qt's event loop.
      promise->setException(std::current_exception());
    }
    // Reached after a result and after an exception alike. Without it the future would never
    // finish and the launcher would wait for ever.
    promise->finish();
  });
  return promise->future();
}

// Steps that record their order; `failAt` names the one that throws.
struct Recorder {
  // Names are added when a step's body runs, not when its future is asked for, so the list shows
  // the real order of the work.
  QStringList calls;
  // Left empty, it matches no step and all of them succeed.
  QString failAt;
  QString dataDir;
  std::shared_ptr<QPromise<void>> sweepNeverEnds = std::make_shared<QPromise<void>>();
  // Declared last and so destroyed first, which drops pending timers before the members their
  // lambdas write to.
  QObject context;

  // The lambdas keep a pointer to this Recorder, so it must outlive the launcher that runs them.
  // The tests declare it first for that reason.
  StartupSteps steps() {
    StartupSteps s;
    auto step = [this](const QString& name) {
      // Noted before the throw, so a failing step is in the list too: failing at "baseDir" leaves
      // "init" and "baseDir".
      calls << name;
      if (failAt == name) throw std::runtime_error(("[io_error] " + name + " broke").toStdString());
    };
    s.initEngine = [this, step] { return later<void>(&context, [step] { step("init"); }); };
    s.libraryBaseDir = [this, step] {
      return later<QString>(&context, [step] {
        step("baseDir");
        return QStringLiteral("/home/ann/.local/share/Velmorin");
      });
    };
    s.setDataDir = [this, step](const QString& path) {
      // Stored at the call and not in the delayed body, so the path is known even when the step
      // then fails.
      dataDir = path;
      return later<void>(&context, [step] { step("setDataDir"); });
    };
    s.migrateLegacyLibrary = [this, step] {
      return later<int>(&context, [step] {
        step("migrate");
        return 0;
      });
    };
    // Runs its body straight away, unlike the other steps, and returns a future that stays
    // unfinished until a test calls finish(). This shows whether start-up waits for the sweep.
    s.sweepTranscodeDir = [this, step] {
      step("sweepTranscode");
      sweepNeverEnds->start();
      return sweepNeverEnds->future();
    };
    s.sweepUndoSnapshots = [this, step] { return later<void>(&context, [step] { step("sweepUndo"); }); };
    return s;
  }
};

// Runs one start-up to its end. The constructor returns once windowShown has fired or the wait has
// given up; in the second case `shown` stays empty and matches neither true nor false.
struct Launch {
  std::unique_ptr<AuthService> service =
      std::make_unique<AuthService>(AuthConfig{}, std::make_shared<FakeSecureStore>());
  std::unique_ptr<AppLauncher> launcher;
  std::optional<bool> shown;

  explicit Launch(StartupSteps steps) {
    launcher = std::make_unique<AppLauncher>(std::move(steps), [] {
      return new AppShell({new QWidget(), new QWidget(), new QWidget(), new QWidget()});
    });
    // Connected before start(), so the signal cannot be missed. The lambda writes to this object,
    // which therefore has to stay where it is.
    QObject::connect(launcher.get(), &AppLauncher::windowShown, launcher.get(), [this](bool ok) { shown = ok; });
    launcher->start();
    waitUntil([this] { return shown.has_value(); });
  }
};

// Each test makes its own steps and launcher. What they share is the fonts and theme set once in
// initTestCase().
class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    registerApplicationFonts();
    applyThemeToApplication(velmorinLightTheme());
  }

  void stepsRunInOrderAndTheShellOpensOnStitch() {
    Recorder recorder;
    Launch launch(recorder.steps());
    QCOMPARE(launch.shown, std::optional(true));
    // The transcode sweep never finishes: the shell opened all the same.
    QVERIFY(waitUntil([&] { return recorder.calls.contains("sweepUndo"); }));
    // The full list is compared, so a step that is repeated, missing or out of place fails the
    // test.
    QCOMPARE(recorder.calls,
             QStringList({"init", "baseDir", "setDataDir", "migrate", "sweepTranscode", "sweepUndo"}));
    QCOMPARE(recorder.dataDir, QStringLiteral("/home/ann/.local/share/Velmorin"));
    auto* shell = qobject_cast<AppShell*>(launch.launcher->window()->home());
    QVERIFY(shell);
    // Index 0 is the Stitch page of the test's name.
    QCOMPARE(shell->selectedIndex(), 0);
    QVERIFY(launch.launcher->window()->isVisible());
    QCOMPARE(launch.launcher->window()->windowTitle(), QStringLiteral("Velmorin"));
    recorder.sweepNeverEnds->finish();
  }

  void theWindowShowsBeforeTheEngineIsLoaded() {
    Recorder recorder;
    StartupSteps steps = recorder.steps();
    bool engineAsked = false;
    // The capture copies the original step before the assignment replaces it, so the wrapper does
    // not call itself. The flag is set when the launcher asks for the step, ahead of the delayed
    // body.
    steps.initEngine = [inner = steps.initEngine, &engineAsked] {
      engineAsked = true;
      return inner();
    };
    // Built by hand because Launch waits in its constructor, and the state right after start()
    // would be over by then.
    AppLauncher launcher(std::move(steps), [] {
      return new AppShell({new QWidget(), new QWidget(), new QWidget(), new QWidget()});
    });
    // An optional tells "the signal never came" apart from "it came before the engine was asked
    // for".
    std::optional<bool> engineAskedAtFirstFrame;
    std::optional<bool> shown;
    connect(&launcher, &AppLauncher::firstFrameShown, this, [&] { engineAskedAtFirstFrame = engineAsked; });
    connect(&launcher, &AppLauncher::windowShown, this, [&](bool ok) { shown = ok; });
    launcher.start();
    // Shown at once, with a blank page, before any step.
    QVERIFY(launcher.window() && launcher.window()->isVisible());
    QCOMPARE(launcher.window()->home()->objectName(), QStringLiteral("startupPending"));
    QVERIFY(!engineAsked);
    QVERIFY(waitUntil([&] { return shown.has_value(); }));
    QCOMPARE(engineAskedAtFirstFrame, std::optional(false));
    QCOMPARE(shown, std::optional(true));
    // The shell took the blank page's place.
    VelmorinApp* window = launcher.window();
    QVERIFY(qobject_cast<AppShell*>(window->home()));
    // A depth of 1 shows that the shell replaced the blank page and was not pushed on top of it.
    QCOMPARE(window->navigator()->depth(), 1);
    QCOMPARE(window->navigator()->top(), window->home());
    // Polled, since the old page may be deleted on a later turn of the event loop.
    QVERIFY(waitUntil([&] { return !window->findChild<QWidget*>(QStringLiteral("startupPending")); }));
    recorder.sweepNeverEnds->finish();
  }

  // Each row lists the steps up to and including the one that fails.
  void anEngineOrDataDirFailureShowsTheFailureViewOnly_data() {
    QTest::addColumn<QString>("failAt");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("engine") << QString("init") << QStringList({"init"});
    QTest::newRow("support folder") << QString("baseDir") << QStringList({"init", "baseDir"});
    QTest::newRow("data directory") << QString("setDataDir") << QStringList({"init", "baseDir", "setDataDir"});
  }
  void anEngineOrDataDirFailureShowsTheFailureViewOnly() {
    QFETCH(QString, failAt);
    QFETCH(QStringList, calls);
    // Created before the launch so that it catches what start-up prints.
    MessageRecorder messages;
    Recorder recorder;
    recorder.failAt = failAt;
    Launch launch(recorder.steps());
    QCOMPARE(launch.shown, std::optional(false));
    // Steps run on one-millisecond timers, so this pause gives a step wrongly started after the
    // failure time to show up in the list.
    QTest::qWait(20);
    QCOMPARE(recorder.calls, calls);  // no migration, no sweeps
    VelmorinApp* window = launch.launcher->window();
    QVERIFY(qobject_cast<StartupFailure*>(window->home()));
    QCOMPARE(window->navigator()->depth(), 1);
    QVERIFY(window->findChildren<AppShell*>().isEmpty());
    QVERIFY(messages.contains(QStringLiteral("Velmorin startup failed: [io_error] %1 broke").arg(failAt)));
    for (const char* text : {"Velmorin could not start",
                             "Close and reopen the app, or reload the browser preview. On desktop, keep the app with "
                             "the other files from its download."}) {
      bool found = false;
      for (QLabel* label : window->findChildren<QLabel*>()) found = found || label->text() == QLatin1String(text);
      QVERIFY2(found, text);
    }
  }

  void aFailedMigrationIsLoggedAndStartUpGoesOn() {
    MessageRecorder messages;
    Recorder recorder;
    recorder.failAt = "migrate";
    Launch launch(recorder.steps());
    QCOMPARE(launch.shown, std::optional(true));
    QVERIFY(messages.contains(QStringLiteral("library migration skipped: [io_error] migrate broke")));
    // The sweeps still run after the failed migration. The wait is needed because the window can
    // be shown before sweepUndo has run.
    QVERIFY(waitUntil([&] { return recorder.calls.contains("sweepUndo"); }));
    recorder.sweepNeverEnds->finish();
  }

  void aStepThatThrowsAtOnceIsAFailureToo() {
    Recorder recorder;
    StartupSteps steps = recorder.steps();
    // Throws from the call itself, so there is no future to carry the error. The launcher must
    // turn this into the same failed start as a future that ends in an exception.
    steps.initEngine = []() -> QFuture<void> { throw std::runtime_error("no engine here"); };
    Launch launch(steps);
    QCOMPARE(launch.shown, std::optional(false));
  }
};

}  // namespace

VELMORIN_APP_SUITE_MAIN("startup", StartupTest)
#include "startup_test.moc"
