// The state objects behind the screens, without a window: the task chains
// they wait with.

#include <QPromise>
#include <QtTest>

#include <memory>
#include <stdexcept>

#include "app/util/task.h"
#include "app_test_support.h"
#include "support/shell_test_support.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// A future answered when the test says so.
template <class T>
struct Pending {
  std::shared_ptr<QPromise<T>> promise = std::make_shared<QPromise<T>>();
  Pending() { promise->start(); }
  QFuture<T> future() const { return promise->future(); }
  void answer(T value) {
    promise->addResult(std::move(value));
    promise->finish();
  }
  void fail(const char* text) {
    promise->setException(std::make_exception_ptr(std::runtime_error(text)));
    promise->finish();
  }
};

void spin() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace

class DocumentsTest : public QObject {
  Q_OBJECT

 private slots:
  void taskStepsRunInOrderHoldingTheBusyFlag() {
    QObject receiver;
    BusyFlag busy;
    Pending<int> first;
    Pending<QString> second;
    QStringList seen;
    int failures = 0;
    Task(&receiver, first.future())
        .holding(busy)
        .then([&](int n) {
          seen << QString::number(n);
          return second.future();
        })
        .then([&](const QString& text) {
          seen << text;
          return text.size();
        })
        .then([&](qsizetype size) { seen << QString::number(size); })
        .onFailed([&](std::exception_ptr) { ++failures; });
    QVERIFY(busy.isSet());
    first.answer(7);
    spin();
    QCOMPARE(seen, QStringList{"7"});
    QVERIFY(busy.isSet());  // still waiting for the second answer
    second.answer(QStringLiteral("seven"));
    QVERIFY(waitUntil([&] { return seen.size() == 3; }));
    QCOMPARE(seen, (QStringList{"7", "seven", "5"}));
    QVERIFY(!busy.isSet());
    QCOMPARE(failures, 0);
  }

  void aFailedStepReachesTheHandlerOnceAndEndsTheChain() {
    QObject receiver;
    BusyFlag busy;
    Pending<int> first;
    bool laterStepRan = false;
    QStringList failures;
    Task(&receiver, first.future())
        .holding(busy)
        .then([](int) -> int { throw std::runtime_error("step broke"); })
        .then([&](int) { laterStepRan = true; })
        .onFailed([&](std::exception_ptr error) { failures << exceptionText(error); });
    first.answer(1);
    QVERIFY(waitUntil([&] { return !failures.isEmpty(); }));
    spin();
    QCOMPARE(failures, QStringList{"step broke"});
    QVERIFY(!laterStepRan);
    QVERIFY(!busy.isSet());

    // A failed future, the same.
    Pending<int> failing;
    Task(&receiver, failing.future()).holding(busy).then([&](int) { laterStepRan = true; }).onFailed([&](std::exception_ptr error) {
      failures << exceptionText(error);
    });
    failing.fail("engine said no");
    QVERIFY(waitUntil([&] { return failures.size() == 2; }));
    QCOMPARE(failures.last(), QStringLiteral("engine said no"));
    QVERIFY(!laterStepRan && !busy.isSet());
  }

  void staleAnswersAndAGoneReceiverStopTheChainQuietly() {
    BusyFlag busy;
    int generation = 1;
    Pending<int> answer;
    bool ran = false;
    bool failed = false;
    QObject receiver;
    const int asked = generation;
    Task(&receiver, answer.future())
        .guardedBy([&, asked] { return asked == generation; })
        .holding(busy)
        .then([&](int) { ran = true; })
        .onFailed([&](std::exception_ptr) { failed = true; });
    ++generation;  // another chart was opened meanwhile
    answer.answer(3);
    QVERIFY(waitUntil([&] { return !busy.isSet(); }));
    QVERIFY(!ran && !failed);

    // Stale failures are dropped too.
    Pending<int> late;
    Task(&receiver, late.future()).guardedBy([] { return false; }).holding(busy).onFailed([&](std::exception_ptr) {
      failed = true;
    });
    late.fail("too late");
    QVERIFY(waitUntil([&] { return !busy.isSet(); }));
    QVERIFY(!failed);

    auto gone = std::make_unique<QObject>();
    Pending<int> orphan;
    Task(gone.get(), orphan.future()).holding(busy).then([&](int) { ran = true; });
    QVERIFY(busy.isSet());
    gone.reset();
    QVERIFY(!busy.isSet());
    orphan.answer(4);
    spin();
    QVERIFY(!ran);
  }

  void recoveredFuturesAnswerTheirFallback() {
    Pending<int> failing;
    QFuture<int> safe = recovered(failing.future(), -1);
    failing.fail("nope");
    QVERIFY(waitFor(safe));
    QCOMPARE(safe.result(), -1);
  }
};

QTEST_GUILESS_MAIN(DocumentsTest)
#include "documents_test.moc"
