// The desktop application's entry point. Start-up (loading the engine, the
// data directory, the shell) is built on top of this.

#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velmorin"));
  return 0;
}
