// The app tests' program: `test_app_suites SUITE [QtTest options and test
// functions]` runs the one suite SUITE with the arguments after it; with no
// known suite it lists the suites and fails.

#include <cstdio>
#include <string>
#include <vector>

#include "support/app_suites.h"

namespace velmorin::apptest {

namespace {

std::string g_runningSuite;
std::vector<std::string>& duplicateSuites() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

AppSuiteRegistration::AppSuiteRegistration(const char* name, SuiteMain main) {
  if (!appSuites().emplace(name, main).second) duplicateSuites().emplace_back(name);
}

const char* runningAppSuite() { return g_runningSuite.c_str(); }

}  // namespace velmorin::apptest

int main(int argc, char** argv) {
  using namespace velmorin::apptest;
  for (const std::string& name : duplicateSuites()) std::fprintf(stderr, "suite registered twice: %s\n", name.c_str());
  if (!duplicateSuites().empty()) return 2;
  const auto found = argc > 1 ? appSuites().find(argv[1]) : appSuites().end();
  if (found == appSuites().end()) {
    std::fprintf(stderr, "usage: %s SUITE [QtTest options and test functions]\nsuites:\n", argv[0]);
    for (const auto& suite : appSuites()) std::fprintf(stderr, "  %s\n", suite.first.c_str());
    return 2;
  }
  g_runningSuite = found->first;
  // The suite sees the program's arguments without its own name.
  std::vector<char*> arguments{argv[0]};
  arguments.insert(arguments.end(), argv + 2, argv + argc);
  arguments.push_back(nullptr);
  return found->second(argc - 1, arguments.data());
}
