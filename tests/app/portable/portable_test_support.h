#pragma once
// Helpers of the portable model's tests: the QtTest objects that the app
// tests' suite "portable" runs, fixture texts and small chart texts.

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/portable/portable_chart.h"

namespace velmorin::apptest {

// The QtTest objects of the suite, registered by VELMORIN_PORTABLE_SUITE at
// start-up.
using SuiteFactory = std::function<std::unique_ptr<QObject>()>;
inline std::vector<SuiteFactory>& portableSuites() {
  static std::vector<SuiteFactory> suites;
  return suites;
}

#define VELMORIN_PORTABLE_SUITE(Class)                                                              \
  namespace {                                                                                       \
  const bool registered##Class = [] {                                                               \
    ::velmorin::apptest::portableSuites().push_back([] { return std::make_unique<Class>(); });      \
    return true;                                                                                    \
  }();                                                                                              \
  }

// Child processes the program can be started as: VELMORIN_TEST_CHILD names
// the role, whose function gets the arguments and answers the exit code.
using ChildRole = std::function<int(const QStringList& arguments)>;
inline std::map<QString, ChildRole>& portableChildRoles() {
  static std::map<QString, ChildRole> roles;
  return roles;
}

#define VELMORIN_PORTABLE_CHILD_ROLE(name, function)                             \
  namespace {                                                                   \
  const bool registeredRole##function = [] {                                    \
    ::velmorin::apptest::portableChildRoles().emplace(QStringLiteral(name), function); \
    return true;                                                                \
  }();                                                                          \
  }

inline QByteArray fixture(const QString& relative) {
  QFile file(QStringLiteral(VELMORIN_FIXTURES "/") + relative);
  if (!file.open(QIODevice::ReadOnly)) qFatal("missing fixture %s", qPrintable(relative));
  return file.readAll();
}

// A chart text: the header of a chart of the given size and palette items,
// then `body` inside the root.
inline QByteArray chartText(int width, int height, const QByteArray& body,
                            const QByteArray& palette = R"(<palette_item index="0" number="cloth" name="Cloth" color="FFFFFF"/>)"
                                                        R"(<palette_item index="1" number="DMC 310" name="Black" color="000000" symbol="X"/>)"
                                                        R"(<palette_item index="2" number="DMC 666" name="Red" color="E31D42" symbol="O"/>)") {
  return R"(<?xml version="1.0" encoding="UTF-8"?><chart><properties chartwidth=")" + QByteArray::number(width) +
         R"(" chartheight=")" + QByteArray::number(height) + R"(" charttitle="Test"/><palette>)" + palette +
         "</palette>" + body + "</chart>";
}

// The message of the PortableChartError that `action` throws (empty when it throws none).
inline QString refusal(const std::function<void()>& action) {
  try {
    action();
  } catch (const app::PortableChartError& error) {
    return QString::fromUtf8(error.what());
  }
  return QString();
}

}  // namespace velmorin::apptest
