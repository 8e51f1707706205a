#include "app/navigation/velmorin_app.h"

#include "app/screens/import_screen.h"
#include "app/widgets/page_navigator.h"

#include <QTimer>

#include <QLocale>

namespace velmorin::app {

VelmorinApp::VelmorinApp(QWidget* home, QWidget* parent) : QMainWindow(parent), m_home(home) {
  setWindowTitle(QStringLiteral("Velmorin"));
  setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  m_navigator = new PageNavigator(this);
  m_navigator->push(home);
  setCentralWidget(m_navigator);
  resize(1200, 800);
  setMinimumSize(360, 480);
}

void VelmorinApp::setHome(QWidget* home) {
  m_home = home;
  m_navigator->replaceFirst(home);
}

void VelmorinApp::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  if (m_framed) return;
  m_framed = true;
  // Queued: the frame is flushed to the screen once this painting returns.
  QMetaObject::invokeMethod(this, &VelmorinApp::firstFrameShown, Qt::QueuedConnection);
  // What the import screen first draws is readied after the first frame, so
  // that picking a file does not wait for fonts and the logo.
  QTimer::singleShot(0, this, [this] { ImportScreen::prepareAhead(this); });
}

}  // namespace velmorin::app
