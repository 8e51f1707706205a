// The engine's shutdown callback runs exactly once, when the application's
// runtime (the QCoreApplication) goes away, and not before. A suite of its
// own main rather than a QtTest object, since the application object must
// end inside the test.

#include <QCoreApplication>

#include <cstdio>

#include "app/bridge/native_lib.h"
#include "app_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

int runShutdownHook(int argc, char* argv[]) {
  int runsWhileAlive = -1;
  {
    QCoreApplication app(argc, argv);
    auto initialised = NativeLib::instance().initWith(FakeEngine::binding());
    if (FakeEngine::requests.size() != 1) return 2;
    FakeEngine::reply(FakeEngine::requests[0].port, byte(0));
    if (!waitFor(initialised) || failureOf(initialised)) return 3;
    runsWhileAlive = FakeEngine::shutdownRuns;
  }
  std::printf("shutdown callback runs: %d while the application lived, %d after\n", runsWhileAlive,
              FakeEngine::shutdownRuns);
  return runsWhileAlive == 0 && FakeEngine::shutdownRuns == 1 ? 0 : 1;
}

}  // namespace

VELMORIN_APP_SUITE_RUN("shutdown_hook", runShutdownHook)
