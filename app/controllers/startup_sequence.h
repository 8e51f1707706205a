// The application's start-up after the toolkit is up: the engine, its data
// directory, the legacy library move and the two temporary-folder sweeps, in
// that order. A failure of the engine or the data directory ends start-up.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>

namespace velmorin::app {

// One asynchronous operation per step; each may also throw at once.
struct StartupSteps {
  std::function<QFuture<void>()> initEngine;
  std::function<QFuture<QString>()> libraryBaseDir;
  std::function<QFuture<void>(const QString& path)> setDataDir;
  std::function<QFuture<int>()> migrateLegacyLibrary;
  std::function<QFuture<void>()> sweepTranscodeDir;
  std::function<QFuture<void>()> sweepUndoSnapshots;

  // The real steps: the bridge's engine, the application-support folder,
  // the chart library and the temporary folders' sweeps.
  static StartupSteps standard();
};

class StartupSequence : public QObject {
  Q_OBJECT
 public:
  explicit StartupSequence(StartupSteps steps, QObject* parent = nullptr);

  // Runs the steps once; ends with `succeeded` or `failed`.
  void start();

 signals:
  // The engine and its data directory are ready; the sweeps run on.
  void succeeded();
  // Start-up cannot go on: `text` is the error (already written to the debug console).
  void failed(const QString& text);

 private:
  void fail(const QString& step, const QString& text);
  void afterDataDir();
  void startSweeps();

  StartupSteps m_steps;
  bool m_started = false;
};

}  // namespace velmorin::app
