// Brings the application up: runs the start-up steps, then shows the root
// window with the shell, or with the start-up failure view when they failed.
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
  // The root window once start-up has ended, else null.
  VelmorinApp* window() const { return m_window.get(); }
  bool startedCleanly() const { return m_ok; }

 signals:
  // The root window is shown; `ok` is false when it shows the failure view.
  void windowShown(bool ok);

 private:
  void showWindow(QWidget* home, bool ok);

  StartupSequence m_sequence;
  ShellFactory m_makeShell;
  std::unique_ptr<VelmorinApp> m_window;
  bool m_ok = false;
};

}  // namespace velmorin::app
