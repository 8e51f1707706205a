#include "app/navigation/app_launcher.h"

#include "app/screens/startup_failure.h"
#include "app/navigation/app_shell.h"
#include "app/navigation/velmorin_app.h"

namespace velmorin::app {

AppLauncher::AppLauncher(StartupSteps steps, ShellFactory makeShell, QObject* parent)
    : QObject(parent), m_sequence(std::move(steps)), m_makeShell(std::move(makeShell)) {
  connect(&m_sequence, &StartupSequence::succeeded, this,
          [this] { showWindow(m_makeShell ? m_makeShell() : new AppShell(), true); });
  connect(&m_sequence, &StartupSequence::failed, this, [this] { showWindow(new StartupFailure(), false); });
}

AppLauncher::~AppLauncher() = default;

void AppLauncher::start() { m_sequence.start(); }

void AppLauncher::showWindow(QWidget* home, bool ok) {
  m_ok = ok;
  m_window = std::make_unique<VelmorinApp>(home);
  m_window->show();
  emit windowShown(ok);
}

}  // namespace velmorin::app
