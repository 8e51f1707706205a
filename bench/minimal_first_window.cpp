// The floor of a first window: a minimal Qt Widgets program that shows a main
// window with one label and quits as soon as that window has drawn its first
// frame. bench_app_first_window starts it beside velmorin_app.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

namespace {

class Window : public QMainWindow {
 protected:
  void paintEvent(QPaintEvent* event) override {
    QMainWindow::paintEvent(event);
    if (m_framed) return;
    m_framed = true;
    QMetaObject::invokeMethod(qApp, [] { QApplication::exit(0); }, Qt::QueuedConnection);
  }

 private:
  bool m_framed = false;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  Window window;
  window.setWindowTitle(QStringLiteral("Minimal"));
  window.setCentralWidget(new QLabel(QStringLiteral("A minimal window")));
  window.resize(1200, 800);
  window.show();
  return QApplication::exec();
}
