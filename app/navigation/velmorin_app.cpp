#include "app/navigation/velmorin_app.h"

#include "app/widgets/page_navigator.h"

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

}  // namespace velmorin::app
