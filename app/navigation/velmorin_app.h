// The root window: a page stack whose first page is the home it is given (a
// blank page while start-up runs, then the shell after a good start or the
// start-up failure view).
#pragma once

#include <QMainWindow>

namespace velmorin::app {

class PageNavigator;

class VelmorinApp : public QMainWindow {
  Q_OBJECT
 public:
  explicit VelmorinApp(QWidget* home, QWidget* parent = nullptr);
  QWidget* home() const { return m_home; }
  // Shows `home` in place of the current home; the window takes it over.
  void setHome(QWidget* home);
  PageNavigator* navigator() const { return m_navigator; }

 signals:
  // The window's first frame has been drawn (sent once, after the drawing).
  void firstFrameShown();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* m_home;
  PageNavigator* m_navigator;
  bool m_framed = false;
};

}  // namespace velmorin::app
