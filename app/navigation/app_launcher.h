// Brings the application up: shows the root window at once with a blank
// page, runs the start-up steps (the engine library is loaded only after
// the window's first frame), then gives the window the shell, or the
// start-up failure view when they failed.
#pragma once

#include "app/controllers/startup_sequence.h"

#include <QObject>

#include <functional>
#include <memory>

namespace velmorin::app {

class VelmorinApp;

class AppLauncher : public QObject {
  Q_OBJECT
 public:
  using ShellFactory = std::function<QWidget*()>;
  // `makeShell` builds the shell shown after a good start (the application's
  // AppShell when empty).
  explicit AppLauncher(StartupSteps steps, ShellFactory makeShell = {}, QObject* parent = nullptr);
  ~AppLauncher() override;

  void start();
  // The root window once start() has shown it, else null.
  VelmorinApp* window() const { return m_window.get(); }
  bool startedCleanly() const { return m_ok; }

 signals:
  // The root window shows its first frame (the blank page).
  void firstFrameShown();
  // Start-up has ended and the root window shows its home; `ok` is false
  // when that is the failure view.
  void windowShown(bool ok);

 private:
  void showHome(QWidget* home, bool ok);
  void startSequence();

  StartupSequence m_sequence;
  ShellFactory m_makeShell;
  std::unique_ptr<VelmorinApp> m_window;
  bool m_ok = false;
};

}  // namespace velmorin::app
