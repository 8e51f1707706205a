// The root window: a page stack whose first page is the home it is given (the
// shell after a good start, the start-up failure view otherwise).
#pragma once

#include <QMainWindow>

namespace velmorin::app {

class PageNavigator;

class VelmorinApp : public QMainWindow {
  Q_OBJECT
 public:
  explicit VelmorinApp(QWidget* home, QWidget* parent = nullptr);
  QWidget* home() const { return m_home; }
  PageNavigator* navigator() const { return m_navigator; }

 private:
  QWidget* m_home;
  PageNavigator* m_navigator;
};

}  // namespace velmorin::app
