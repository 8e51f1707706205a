#pragma once
// The app's test suites are one program (test_app_suites) that runs the one
// suite named by its first argument; CTest starts it once per suite, so every
// suite still runs in a process of its own. A suite's file registers the
// function that runs it, in place of the program's main:
//
//   VELMORIN_APP_SUITE_MAIN("theme", ThemeTest)          (a QApplication)
//   VELMORIN_APP_SUITE_GUILESS_MAIN("paths", PathsTest)  (a QCoreApplication)
//   VELMORIN_APP_SUITE_RUN("hook", runHook)              (a main of its own)
//
// The first two do what QtTest's QTEST_MAIN and QTEST_GUILESS_MAIN do. The
// arguments a suite's function gets are the program's without the suite name,
// so QtTest's own options and test function names follow it as before.

#include <QtTest>

#include <map>
#include <string>

namespace velmorin::apptest {

// A suite's entry: the program's arguments without the suite name.
using SuiteMain = int (*)(int argc, char** argv);

// Every registered suite by name.
inline std::map<std::string, SuiteMain>& appSuites() {
  static std::map<std::string, SuiteMain> suites;
  return suites;
}

// Registers a suite at start-up; a name registered twice ends the program
// (in main, before any suite runs).
struct AppSuiteRegistration {
  AppSuiteRegistration(const char* name, SuiteMain main);
};

// The name of the suite this process runs, for child processes that must run
// the same suite (they are started with it as their first argument).
const char* runningAppSuite();

}  // namespace velmorin::apptest

#define VELMORIN_APP_SUITE_RUN(name, function)                                                     \
  namespace {                                                                                      \
  const ::velmorin::apptest::AppSuiteRegistration velmorinSuiteRegistration_##function(name, &function); \
  }

#define VELMORIN_APP_SUITE_WRAPPER(name, TestObject, ...)            \
  namespace {                                                        \
  int velmorinSuiteMain_##TestObject(int argc, char* argv[]) {       \
    QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>(); \
    __VA_ARGS__                                                      \
    TestObject tc;                                                   \
    QTEST_SET_MAIN_SOURCE_PATH                                       \
    return QTest::qExec(&tc, argc, argv);                            \
  }                                                                  \
  }                                                                  \
  VELMORIN_APP_SUITE_RUN(name, velmorinSuiteMain_##TestObject)

#define VELMORIN_APP_SUITE_MAIN(name, TestObject) VELMORIN_APP_SUITE_WRAPPER(name, TestObject, QTEST_MAIN_SETUP())
#define VELMORIN_APP_SUITE_GUILESS_MAIN(name, TestObject) \
  VELMORIN_APP_SUITE_WRAPPER(name, TestObject, QTEST_QAPP_SETUP(QCoreApplication))
