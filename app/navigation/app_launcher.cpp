#include "app/navigation/app_launcher.h"

#include "app/screens/startup_failure.h"
#include "app/navigation/app_shell.h"
#include "app/navigation/velmorin_app.h"

#include <QTimer>

namespace velmorin::app {
namespace {

// A window that is never drawn (started minimised, or on a display that
// sends no exposure) starts up all the same after this long.
constexpr int kFirstFrameWaitMs = 200;

}  // namespace

AppLauncher::AppLauncher(StartupSteps steps, ShellFactory makeShell, QObject* parent)
    : QObject(parent), m_sequence(std::move(steps)), m_makeShell(std::move(makeShell)) {
  connect(&m_sequence, &StartupSequence::succeeded, this,
          [this] { showHome(m_makeShell ? m_makeShell() : new AppShell(), true); });
  connect(&m_sequence, &StartupSequence::failed, this, [this] { showHome(new StartupFailure(), false); });
}

AppLauncher::~AppLauncher() = default;

void AppLauncher::start() {
  if (m_window) return;
  // The window first, with a blank page: the engine library, the data
  // directory and the shell come after its first frame.
  auto* pending = new QWidget();
  pending->setObjectName(QStringLiteral("startupPending"));
  m_window = std::make_unique<VelmorinApp>(pending);
  connect(m_window.get(), &VelmorinApp::firstFrameShown, this, [this] {
    emit firstFrameShown();
    startSequence();
  });
  QTimer::singleShot(kFirstFrameWaitMs, this, &AppLauncher::startSequence);
  m_window->show();
}

void AppLauncher::startSequence() {
  // On the next turn of the event loop, so that whoever waited for the
  // first frame runs before the engine is loaded.
  QTimer::singleShot(0, &m_sequence, &StartupSequence::start);
}

void AppLauncher::showHome(QWidget* home, bool ok) {
  m_ok = ok;
  m_window->setHome(home);
  emit windowShown(ok);
}

}  // namespace velmorin::app
