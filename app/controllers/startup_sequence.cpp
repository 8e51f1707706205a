/*
 * Chains asynchronous steps so that each begins only after the one before it has succeeded. The
 * steps come in as replaceable functions, and each is called through a wrapper that gives
 * immediate throws and failed futures the same path. Control runs from the engine through the
 * folder path to the data directory, where any error ends the chain in one failure handler. After
 * that point errors are only logged, and success is announced.
 */
#include "app/controllers/startup_sequence.h"

#include "app/bridge/native_lib.h"
#include "app/services/library_location.h"
#include "app/services/library_migration.h"
#include "app/services/engine_services.h"
#include "app/services/undo_snapshots.h"
#include "app/util/future_watch.h"
#include "app/util/task.h"

#include <QDebug>
#include <QPromise>

#include <stdexcept>

namespace velmorin::app {
namespace {

template <class T>
QFuture<T> readyFuture(T value) {
  QPromise<T> promise;
  promise.start();
  promise.addResult(std::move(value));
  promise.finish();
  return promise.future();
}

QFuture<void> readyFuture() {
  QPromise<void> promise;
  promise.start();
  // A promise destroyed before it is finished cancels its future, so finishing must come before
  // the return.
  promise.finish();
  return promise.future();
}

// Runs a step, turning an exception thrown at once into a failed future.
template <class T, class Call>
QFuture<T> guarded(Call&& call) {
  // An empty std::function throws when called, so a step left unset also arrives here and becomes
  // a failed future.
  try {
    return call();
  } catch (...) {
    QPromise<T> promise;
    promise.start();
    promise.setException(std::current_exception());
    promise.finish();
    return promise.future();
  }
}

}  // namespace

StartupSteps StartupSteps::standard() {
  StartupSteps steps;
  steps.initEngine = [] { return NativeLib::instance().init(); };
  steps.libraryBaseDir = [] { return app::libraryBaseDir(); };
  // The service is looked up when the step runs, not when the steps are built, which happens
  // before the engine is loaded.
  steps.setDataDir = [](const QString& path) { return engineServices().library->setDataDir(path); };
  steps.migrateLegacyLibrary = [] { return app::migrateLegacyLibrary(); };
  // Nothing converts pictures into a temporary folder yet.
  steps.sweepTranscodeDir = [] { return readyFuture(); };
  steps.sweepUndoSnapshots = [] { return app::sweepUndoSnapshots(); };
  return steps;
}

StartupSequence::StartupSequence(StartupSteps steps, QObject* parent) : QObject(parent), m_steps(std::move(steps)) {}

// The flag is never reset: a second call, even after a failure, does nothing and emits no signal.
void StartupSequence::start() {
  if (m_started) return;
  m_started = true;
  // The step under way names a failure in the debug console.
  auto step = std::make_shared<QString>(QStringLiteral("loading the engine"));
  Task(this, guarded<void>(m_steps.initEngine))
      .then([this, step] {
        *step = QStringLiteral("finding the application-support folder");
        return guarded<QString>(m_steps.libraryBaseDir);
      })
      .then([this, step](const QString& path) {
        *step = QStringLiteral("setting the data directory");
        // The wrapper calls its argument without parameters, so the path is captured here.
        return guarded<void>([this, path] { return m_steps.setDataDir(path); });
      })
      .then([this] { afterDataDir(); })
      .onFailed([this, step](std::exception_ptr error) { fail(*step, exceptionText(error)); });
}

void StartupSequence::afterDataDir() {
  // A library left in the old place that cannot be moved does not stop start-up.
  whenFinished(guarded<int>(m_steps.migrateLegacyLibrary), this,
               [this](std::exception_ptr error, const QFuture<int>&) {
                 if (error) qDebug().noquote() << QStringLiteral("library migration skipped: ") + exceptionText(error);
                 // Reached whether or not the migration failed, so the sweeps never overlap it.
                 startSweeps();
                 emit succeeded();
               });
}

void StartupSequence::startSweeps() {
  // Started, not awaited: their failures stay inside them.
  for (const auto* sweep : {&m_steps.sweepTranscodeDir, &m_steps.sweepUndoSnapshots}) {
    whenFinished(guarded<void>(*sweep), this, [](std::exception_ptr error, const QFuture<void>&) {
      if (error) qDebug().noquote() << QStringLiteral("temporary folder sweep failed: ") + exceptionText(error);
    });
  }
}

// The step's name goes to the console only; listeners receive the bare error text.
void StartupSequence::fail(const QString& step, const QString& text) {
  qWarning().noquote() << QStringLiteral("Velmorin startup failed: ") + text + QStringLiteral("\n  while ") + step;
  emit failed(text);
}

}  // namespace velmorin::app
