// The app tests' suite "portable": every suite of the portable model's tests
// in one process. Test functions named on the command line (with or without
// a data tag) run only in the suites that have them. Started with
// VELMORIN_TEST_CHILD set, it is instead the child process that variable
// names (portableChildRoles()).

#include <QApplication>
#include <QMetaMethod>
#include <QtTest>

#include <vector>

#include "portable_test_support.h"
#include "support/app_suites.h"

namespace {

bool hasSlot(const QObject& suite, const QByteArray& name) {
  const QMetaObject* meta = suite.metaObject();
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
    if (meta->method(i).name() == name) return true;
  }
  return false;
}

int runPortableSuites(int argc, char** argv) {
  if (qEnvironmentVariableIsSet("VELMORIN_TEST_CHILD")) {
    QCoreApplication app(argc, argv);
    const QString role = qEnvironmentVariable("VELMORIN_TEST_CHILD");
    const auto found = velmorin::apptest::portableChildRoles().find(role);
    if (found == velmorin::apptest::portableChildRoles().end()) return 2;
    return found->second(app.arguments().mid(1));
  }
  QApplication app(argc, argv);
  std::vector<QByteArray> functions;
  for (int i = 1; i < argc; ++i) {
    const QByteArray arg(argv[i]);
    if (!arg.startsWith('-') && !QByteArray(argv[i - 1]).startsWith("-o")) functions.push_back(arg.split(':').front());
  }
  int failures = 0;
  for (const auto& make : velmorin::apptest::portableSuites()) {
    const std::unique_ptr<QObject> suite = make();
    bool named = functions.empty();
    for (const QByteArray& function : functions) named = named || hasSlot(*suite, function);
    if (named) failures += QTest::qExec(suite.get(), argc, argv);
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

VELMORIN_APP_SUITE_RUN("portable", runPortableSuites)
