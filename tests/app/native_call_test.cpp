// The call path against an in-process engine: the bytes of requests, the
// reading of replies, the deadline of an unanswered call and the refusal of
// out-of-range arguments, the wrappers before initialisation and the request
// each one sends after it, and the kinds and causes read from what a failed
// call raised.

#include <QtTest>

#include <limits>
#include <set>
#include <thread>
#include <type_traits>
#include <vector>

#include "app/bridge/api_wrappers.h"
#include "app/bridge/engine_error.h"
#include "app/bridge/native_lib_api.h"
#include "app_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// An argument of type T: its default, or for a record without one, a small
// one of its own.
template <class T>
T sampleArgument() {
  // The comparison is on the exact type, so a list or an optional of one of these records falls
  // through to T{} and comes out empty. With a plain if, T{} would have to compile for records
  // that have no default constructor.
  if constexpr (std::is_same_v<T, records::InventoryItem>) {
    return T(QStringLiteral("DMC"), QStringLiteral("310"), QStringLiteral("Black"), QStringLiteral("000000"), 1.0,
             QString(), 0.0, QString(), false, 0);
  } else if constexpr (std::is_same_v<T, records::PatternEntry>) {
    return T(QString(), QString(), QString(), QString(), QString(), QStringList(), QString(), QString(), QString(),
             QString(), QString(), QString(), 0);
  } else if constexpr (std::is_same_v<T, records::SourceRegion>) {
    return T(QString(), QList<QPointF>(), 0, 0, 0);
  } else if constexpr (std::is_same_v<T, records::UserRegion>) {
    return T(QList<QPointF>(), 0, 0, 0);
  } else {
    return T{};
  }
}

// One call of a wrapper with sample arguments.
template <class Wrapper, class... P>
void sendWithSamples(const Wrapper& wrapper, TagList<P...>) {
  (void)wrapper(sampleArgument<wire::value_t<P>>()...);
}

// One row of the table behind wrappersSendThroughTheInitialisedBridge: the name labels a failure,
// the id is compared with what the engine received, and send can be a plain function pointer
// because the lambda assigned to it captures nothing.
struct WrapperCall {
  const char* name;
  int id;
  void (*send)();
};

// The wrapper of every function of the table that has one.
#define VELMORIN_TEST_WRAPPER_CALL_0(id, name)                                               \
  WrapperCall{#name, id, [] {                                                               \
                sendWithSamples(VELMORIN_APP_NAME(name), ApiFunction<ApiId::name>::ParamTags{}); \
              }},
#define VELMORIN_TEST_WRAPPER_CALL_1(id, name)
// VELMORIN_APP_IS_UNWRAPPED(name) has to become 0 or 1 before it is pasted, which a bare ## would
// not do, so the paste goes through VELMORIN_APP_CAT. A 0 picks the macro that yields a row ending
// in a comma, a 1 the empty one.
#define VELMORIN_TEST_WRAPPER_CALL(id, name, signature, channel) \
  VELMORIN_APP_CAT(VELMORIN_TEST_WRAPPER_CALL_, VELMORIN_APP_IS_UNWRAPPED(name))(id, name)
const std::vector<WrapperCall>& wrapperCalls() {
  static const std::vector<WrapperCall> calls = {VELMORIN_API_TABLE(VELMORIN_TEST_WRAPPER_CALL)};
  return calls;
}
#undef VELMORIN_TEST_WRAPPER_CALL
#undef VELMORIN_TEST_WRAPPER_CALL_0
#undef VELMORIN_TEST_WRAPPER_CALL_1

}  // namespace

// Qt Test runs the private slots in the order of declaration, and that order matters: the slots
// that expect an uninitialised NativeLib come before the one that initialises it for good. Most
// slots avoid that singleton and call m_api directly.
class NativeCallTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<NativeLibApi> m_api;

  // The one request the engine received since the last reset.
  const FakeEngine::Request& onlyRequest() {
    // QCOMPARE does not fit here: on failure it returns without a value, and this function returns
    // a reference. qFatal ends the whole test program instead.
    if (FakeEngine::requests.size() != 1) qFatal("expected one request, got %zu", FakeEngine::requests.size());
    return FakeEngine::requests.front();
  }

 private slots:
  // Runs before each slot and before each data row, so the requests and free counts checked in a
  // test are that test's own.
  void init() {
    FakeEngine::reset();
    m_api = std::make_unique<NativeLibApi>(FakeEngine::binding());
  }

  void wrapperBeforeInitFailsWithoutSending() {
    // Without a bridge the wrapper does not throw; the error travels in a future that is finished
    // on return, so no event loop has to run. api() further down reports the same state by
    // throwing.
    auto future = markStitch(QStringLiteral("a.oxs"), 1, 2);
    QVERIFY(future.isFinished());
    auto error = failureOf(future);
    QVERIFY(holds<NativeStateError>(error));
    QVERIFY(describe(error).contains(QStringLiteral("has not been initialised")));
    QCOMPARE(FakeEngine::requests.size(), size_t{0});
    QVERIFY_THROWS_EXCEPTION(NativeStateError, NativeLib::instance().api());
  }

  void requestsCarryArgumentsInWireOrder_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("mergeInto");
    QByteArray path = text("c.oxs");
    // A text is a four-byte length and its bytes, so the path takes 9. With three numbers of 4,
    // the 7 bytes of DMC and three flags the request has 31 bytes, which fit a capacity of 32.
    QTest::newRow("filtered preview: palindex before cell size")
        << 59 << path + u32(3) + u32(12) + u32(0) + text("DMC") + byte(1) + byte(0) + byte(1) << 32 << -1;
    QTest::newRow("set marked: flag last") << 65 << path + u32(4) + u32(5) + byte(1) << 32 << -1;
    // An optional is one byte, 0 for absent, or 1 followed by the value. Here 9 + 4 + 1 = 14 bytes
    // stay within 16; with the target of the next row it is 18 and the buffer grows to 32.
    QTest::newRow("remove cluster without target") << 57 << path + u32(2) + byte(0) << 16 << -1;
    QTest::newRow("remove cluster into 2") << 57 << path + u32(2) + byte(1) + u32(2) << 32 << 2;
    QTest::newRow("no arguments") << 14 << QByteArray() << 8 << -1;
    QTest::newRow("exactly eight bytes grows once") << 18 << QByteArray() << 8 << -1;
  }

  void requestsCarryArgumentsInWireOrder() {
    QFETCH(int, id);
    QFETCH(QByteArray, expected);
    QFETCH(int, capacity);
    QFETCH(int, mergeInto);
    QString path = QStringLiteral("c.oxs");
    // The id is a template argument of call() and must be known at compile time, so a run-time id
    // from the data row needs a case for each function.
    switch (id) {
      case 59:
        m_api->call<ApiId::render_chart_preview_filtered>(path, 3, 12, 0, QStringLiteral("DMC"), true, false, true);
        break;
      case 65:
        m_api->call<ApiId::set_stitch_marked>(path, 4, 5, true);
        break;
      case 57:
        m_api->call<ApiId::remove_cluster>(path, 2,
                                           mergeInto < 0 ? std::nullopt : std::optional<qint64>(mergeInto));
        break;
      case 14:
        m_api->call<ApiId::inventory_list>();
        break;
      case 18:
        break;
    }
    // The text takes 4 bytes of length and 4 of content, 8 in all. The expected capacity of 16
    // pins down that the buffer grows at that point, even though the 8 bytes would just fit.
    if (id == 18) {
      // A record of one text of four bytes: exactly the first capacity.
      m_api->call<ApiId::pattern_remove>(QStringLiteral("abcd"));
      QCOMPARE(onlyRequest().bytes, text("abcd"));
      QCOMPARE(onlyRequest().capacity, 16);
      QCOMPARE(onlyRequest().length, 8);
      return;
    }
    QCOMPARE(onlyRequest().id, id);
    QCOMPARE(onlyRequest().bytes, expected);
    QCOMPARE(onlyRequest().capacity, capacity);
  }

  void repliesDecodeByStatus_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("failure");
    QTest::newRow("error text unchanged") << byte(1) + text("[io_error] reading x: gone")
                                          << "NativeCallError([io_error] reading x: gone)";
    QTest::newRow("panic") << byte(3) + text("boom") << "NativeCallPanic(boom)";
    QTest::newRow("stream closed") << byte(2) << "NativeStreamClosed";
    QTest::newRow("unknown status") << byte(7) << "Unsupported message (action=7)";
    QTest::newRow("empty reply") << QByteArray() << "reply too short";
    QTest::newRow("short result") << byte(0) + byte(1) << "reply too short";
    QTest::newRow("malformed text") << byte(0) + text("\xff\xfe") << "malformed UTF-8";
    QTest::newRow("ok") << byte(0) + text("/x/new.oxs") << "";
  }

  void repliesDecodeByStatus() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, failure);
    auto future = m_api->call<ApiId::convert_to_oxs>(QStringLiteral("a.pdf"), QStringLiteral("b.oxs"), 0,
                                                     QStringLiteral("DMC"));
    FakeEngine::reply(onlyRequest().port, reply);
    QVERIFY(waitFor(future));
    auto error = failureOf(future);
    if (failure.isEmpty()) {
      QVERIFY2(!error, qPrintable(describe(error)));
      QCOMPARE(future.result(), QStringLiteral("/x/new.oxs"));
    } else {
      QVERIFY2(describe(error).contains(failure), qPrintable(describe(error)));
    }
    // Holds for each row, so the reply goes back to the engine once whether it was decoded,
    // carried an error or was cut short.
    QCOMPARE(FakeEngine::repliesFreed, 1);
  }

  void replyIsReadWhereItIsPostedAndCompletesOnTheUiThread() {
    auto future = m_api->call<ApiId::convert_to_oxs>(QStringLiteral("a.pdf"), QStringLiteral("b.oxs"), 0,
                                                     QStringLiteral("DMC"));
    QThread* ui = QThread::currentThread();
    QThread* completedOn = nullptr;
    QString answered;
    // A continuation without a context runs where the call completes.
    auto seen = future.then([&](const QString& path) {
      completedOn = QThread::currentThread();
      answered = path;
    });
    const std::int64_t port = onlyRequest().port;
    std::thread engine([port] { FakeEngine::reply(port, byte(0) + text("/x/new.oxs")); });
    engine.join();
    // The engine's bytes are back before the UI thread has run: the reply was
    // read on the engine's thread, and only its record waits for the UI thread.
    QCOMPARE(FakeEngine::repliesFreed, 1);
    // join() has returned, so the reply is fully posted, yet the event loop of this thread has not
    // run; a future finished by now would have been completed on the engine's thread.
    QVERIFY(!future.isFinished());
    QVERIFY(waitFor(seen));
    QCOMPARE(completedOn, ui);
    QCOMPARE(answered, QStringLiteral("/x/new.oxs"));
  }

  void errorReplyWithoutErrorChannelIsReported() {
    auto future = m_api->call<ApiId::list_brands>();
    FakeEngine::reply(onlyRequest().port, byte(1) + text("x"));
    QVERIFY(waitFor(future));
    // The message quotes the whole reply in hex: status 01, the length 1 with its low byte first,
    // then 78 for x.
    QVERIFY(describe(failureOf(future)).contains(QStringLiteral("no error decoder: 01 01 00 00 00 78")));
  }

  void replyThatIsNotAByteArrayFailsTheCall() {
    auto future = m_api->call<ApiId::list_brands>();
    // As a byte array these bytes would be a success with an empty list, so the element type alone
    // makes the call fail.
    FakeEngine::reply(onlyRequest().port, byte(0) + u32(0), VELMORIN_ELEMENT_INT32);
    QVERIFY(waitFor(future));
    QVERIFY(holds<NativeReplyError>(failureOf(future)));
    QCOMPARE(FakeEngine::repliesFreed, 1);
  }

  void largestU64IsHeldWithoutLoss() {
    auto future = m_api->call<ApiId::recent_files_list>();
    // 2^64 - 1 fits neither a signed 64-bit integer nor, exactly, a double, so a detour through
    // either type on the way to openedAtEpoch() would show.
    quint64 max = std::numeric_limits<quint64>::max();
    FakeEngine::reply(onlyRequest().port, byte(0) + u32(1) + text("/a.oxs") + text("a.oxs") + u64(max));
    QVERIFY(waitFor(future));
    QList<RecentFileEntry> entries = future.result();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].openedAtEpoch(), max);
    QCOMPARE(entries[0], RecentFileEntry(QStringLiteral("/a.oxs"), QStringLiteral("a.oxs"), max));
  }

  void answersInReverseOrderReachTheirOwnCalls() {
    auto first = m_api->call<ApiId::mark_stitch>(QStringLiteral("a.oxs"), 0, 0);
    auto second = m_api->call<ApiId::mark_stitch>(QStringLiteral("a.oxs"), 1, 1);
    QCOMPARE(FakeEngine::requests.size(), size_t{2});
    // The second call is answered first and the two values differ, so replies matched by arrival
    // instead of by port would come out swapped.
    FakeEngine::reply(FakeEngine::requests[1].port, byte(0) + byte(0));
    FakeEngine::reply(FakeEngine::requests[0].port, byte(0) + byte(1));
    QVERIFY(waitFor(first) && waitFor(second));
    QCOMPARE(first.result(), true);
    QCOMPARE(second.result(), false);
  }

  void unansweredCallFailsAtItsDeadlineAndALateReplyIsFreed() {
    m_api->setCallDeadline(std::chrono::milliseconds(50));
    int openBefore = ReplyPorts::instance().openCount();
    auto future = m_api->call<ApiId::import_chart_auto>(QStringLiteral("a.pdf"), QStringLiteral("a.oxs"),
                                                        QStringLiteral("DMC"));
    std::int64_t port = onlyRequest().port;
    QVERIFY(waitFor(future, 5000));
    auto error = failureOf(future);
    QVERIFY(holds<NativeCallError>(error));
    QVERIFY2(describe(error).contains(QStringLiteral("[timeout] the engine did not answer importChartAuto")),
             qPrintable(describe(error)));
    QCOMPARE(ReplyPorts::instance().openCount(), openBefore);

    // The port is closed by now. The bytes still have to be handed back, and the future, which
    // already holds the timeout, must not gain a result.
    FakeEngine::reply(port, byte(0));
    QTRY_COMPARE(FakeEngine::repliesFreed, 1);
    QCOMPARE(future.resultCount(), 0);
  }

  // The nearest values outside 0 to 4294967295 on either side. Cut down to 32 bits, -1 would turn
  // into 4294967295 and 2^32 into 0, and the request would name other cells than asked for.
  void unsignedArgumentsOutOfRangeAreRefused_data() {
    QTest::addColumn<qint64>("value");
    QTest::newRow("negative") << qint64{-1};
    QTest::newRow("2^32") << (qint64{1} << 32);
  }

  void unsignedArgumentsOutOfRangeAreRefused() {
    QFETCH(qint64, value);
    int openBefore = ReplyPorts::instance().openCount();
    auto future = m_api->call<ApiId::mark_rect>(QStringLiteral("a.oxs"), 0, 0, value, 3, true);
    QVERIFY(future.isFinished());
    auto error = failureOf(future);
    QVERIFY(holds<NativeArgumentError>(error));
    QVERIFY2(describe(error).contains(QStringLiteral("markRect: x1: %1 is outside").arg(value)),
             qPrintable(describe(error)));
    QCOMPARE(FakeEngine::requests.size(), size_t{0});
    // The request buffer in use when x1 is refused was never handed to the engine, so it has to be
    // freed on this side, once.
    QCOMPARE(FakeEngine::vecFrees, 1);
    QCOMPARE(ReplyPorts::instance().openCount(), openBefore);

    // Inside a record too.
    UserRegion region(QList<QPointF>{}, value, 1, 0);
    // The record takes the value as it is; the check comes with the call. Its message leads from
    // the function through the argument, pattern, to the field, cols.
    auto regions = m_api->call<ApiId::parse_chart_with_regions_to_oxs>(
        QStringLiteral("a.png"), QStringLiteral("a.oxs"), region, QList<UserRegion>{}, QStringLiteral("DMC"), true);
    QVERIFY(describe(failureOf(regions)).contains(QStringLiteral("parseChartWithRegionsToOxs: pattern: cols: ")));
    QCOMPARE(FakeEngine::requests.size(), size_t{0});
  }

  void largestUnsignedValueIsSent() {
    m_api->call<ApiId::mark_stitch>(QStringLiteral(""), qint64{0xffffffffLL}, 0);
    QCOMPARE(onlyRequest().bytes, text("") + u32(0xffffffffu) + u32(0));
  }

  void mismatchedContentHashStopsInitialisation() {
    // Flipping the lowest bit gives a hash that differs from the expected one whatever its value.
    FakeEngine::contentHashValue = kAppContentHash ^ 1;
    auto future = NativeLib::instance().initWith(FakeEngine::binding());
    // Put back before the first check, because a failed check leaves the slot at once.
    FakeEngine::contentHashValue = kAppContentHash;
    auto error = failureOf(future);
    QVERIFY(holds<NativeStateError>(error));
    QVERIFY(describe(error).contains(QStringLiteral("out of sync")));
    QVERIFY(describe(error).contains(QString::number(kAppContentHash)));
    QCOMPARE(FakeEngine::postObjectsStored, 0);
    QCOMPARE(FakeEngine::requests.size(), size_t{0});
    QVERIFY(!NativeLib::instance().isInitialised());
  }

  // Last: initialises the process's bridge over the in-process engine.
  void failuresAreReadIntoKindAndCause() {
    struct Case {
      std::exception_ptr raised;
      ErrorKind kind;
      ErrorCause cause;
    };
    // The kind and the cause are read independently: the kind from a known token in brackets, the
    // cause from the wording. Two io_error texts end in different causes, and a text without a
    // token is of kind other but still gets notEditable. A panic or a KindedError brings its kind
    // with the exception.
    const Case cases[] = {
        {std::make_exception_ptr(NativeCallError(QStringLiteral("[io_error] cannot access /x.oxs: No such file or directory"))),
         ErrorKind::ioError, ErrorCause::fileMissing},
        {std::make_exception_ptr(NativeCallError(QStringLiteral("[no_chart_found] no grid in /x.pdf"))), ErrorKind::noChartFound,
         ErrorCause::none},
        // The outer context first: the first known token counts, unknown words in brackets do not.
        {std::make_exception_ptr(NativeCallError(QStringLiteral("page [3] of /x.pdf: [too_complex] 9000 ops"))),
         ErrorKind::tooComplex, ErrorCause::none},
        {std::make_exception_ptr(NativeCallError(QStringLiteral("mark_stitch: only .oxs is editable in place"))),
         ErrorKind::other, ErrorCause::notEditable},
        {std::make_exception_ptr(NativeCallError(QStringLiteral("[io_error] writing /x.oxs: Permission denied"))),
         ErrorKind::ioError, ErrorCause::fileReadOnly},
        {std::make_exception_ptr(NativeCallPanic(QStringLiteral("index out of range"))), ErrorKind::panic, ErrorCause::none},
        {std::make_exception_ptr(KindedError(ErrorKind::ioError, QStringLiteral("could not create /lib"))), ErrorKind::ioError,
         ErrorCause::none},
        {std::make_exception_ptr(NativeStateError(notInitialisedMessage().toStdString())), ErrorKind::other, ErrorCause::none},
    };
    for (const Case& c : cases) {
      const EngineError error = EngineError::of(c.raised);
      QCOMPARE(error.kind, c.kind);
      QCOMPARE(error.cause, c.cause);
      QVERIFY(!error.text.isEmpty());
    }
    QCOMPARE(errorKindToken(ErrorKind::unsupportedFeature), QStringLiteral("unsupported_feature"));
    QCOMPARE(errorKindOfToken(u"encode_failed"), std::optional(ErrorKind::encodeFailed));
    // ErrorKind::panic exists but has no token: a panic is recognised by its exception type.
    QVERIFY(!errorKindOfToken(u"panic"));
  }

  void wrappersSendThroughTheInitialisedBridge() {
    // The future waits for the engine's answer to init_app, which is given below. From here on the
    // singleton stays initialised, so a slot that needs it uninitialised cannot follow.
    auto initialised = NativeLib::instance().initWith(FakeEngine::binding());
    QCOMPARE(FakeEngine::postObjectsStored, 1);
    QCOMPARE(onlyRequest().id, 11);  // init_app, no arguments
    QCOMPARE(onlyRequest().capacity, 8);
    QCOMPARE(onlyRequest().length, 0);
    FakeEngine::reply(onlyRequest().port, byte(0));
    QVERIFY(waitFor(initialised));
    QVERIFY(!failureOf(initialised));

    FakeEngine::reset();
    // nullopt is written as 0, the 1 as a present value, the empty list as a count of 0. The two
    // zero bytes at the end belong to parameters this call leaves at their defaults.
    parseChartWithHintsToOxs(QStringLiteral("a.pdf"), QStringLiteral("o.oxs"), std::nullopt, qint64{1},
                             QList<UserRegion>{}, 0, QStringLiteral("DMC"));
    QCOMPARE(onlyRequest().id, 36);
    QCOMPARE(onlyRequest().bytes, text("a.pdf") + text("o.oxs") + byte(0) + byte(1) + u32(1) + u32(0) + u32(0) +
                                      text("DMC") + byte(0) + byte(0));

    // Every function of the table the application wraps sends one request
    // under its own id.
    std::set<int> sent;
    for (const WrapperCall& call : wrapperCalls()) {
      FakeEngine::reset();
      call.send();
      // Checked before onlyRequest(), which would end the program without naming the wrapper.
      QVERIFY2(FakeEngine::requests.size() == 1, call.name);
      QCOMPARE(onlyRequest().id, call.id);
      sent.insert(call.id);
    }
    // A set, so two wrappers sending the same id would make the total fall short.
    QCOMPARE(int(sent.size()), kWrapperCount);

    auto again = NativeLib::instance().initWith(FakeEngine::binding());
    QVERIFY(describe(failureOf(again)).contains(QStringLiteral("must not be initialised twice")));
  }
};

VELMORIN_APP_SUITE_GUILESS_MAIN("native_call", NativeCallTest)
#include "native_call_test.moc"
