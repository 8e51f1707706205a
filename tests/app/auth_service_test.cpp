// The account client against an account server on loopback and a secure
// store in memory.

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

#include "app/services/auth_service.h"
#include "support/shell_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using velmorin::apptest::FakeAccountServer;
using velmorin::apptest::FakeSecureStore;
using velmorin::apptest::loopbackConfig;
using velmorin::apptest::MessageRecorder;
using velmorin::apptest::waitUntil;

namespace {

// Exercises the account client by sending real HTTP requests to a loopback server with scripted
// replies, then compares the result, the bytes the server received and what the secure store
// holds. Rig ties server, store and service together and turns the callback calls into blocking
// ones by running the event loop until an answer comes. Replies have to be set before the call
// that uses them, and stored values before the service is built. Tests of the service address
// build their own configuration instead. The tokens in this shared reply carry marked words that
// the logging test searches for.
const QByteArray kGoodLogin =
    "{\"user_id\":\"u-17\",\"access_token\":\"acc-SECRET-1\",\"refresh_token\":\"ref-SECRET-2\",\"expires_in\":7200,\"entitlement\":\"pro\"}";

// Members are destroyed in reverse order, so the service goes before the store and the server it
// talks to. The store is shared with the service, which lets a test make it fail or read its
// values halfway through.
struct Rig {
  FakeAccountServer server;
  std::shared_ptr<FakeSecureStore> store = std::make_shared<FakeSecureStore>();
  std::unique_ptr<AuthService> service;

  // The prepare function runs first because the service starts restoring from the store on its own
  // once built. Waiting for restored() means a test sees the outcome of that read, not a state
  // from before it.
  explicit Rig(int timeoutMs = 3000, std::function<void(FakeSecureStore&)> prepare = {}) {
    if (prepare) prepare(*store);
    service = std::make_unique<AuthService>(loopbackConfig(server, timeoutMs), store);
    waitUntil([this] { return service->restored(); });
  }

  // The wait of 10000 ms is longer than the service's own time limit in these tests, so a time-out
  // comes back as the service's error. If no callback arrives, the fallback text fails the
  // comparison instead of an empty optional being read.
  AuthResult<AuthSession> signIn(const QString& email, const QString& password) {
    std::optional<AuthResult<AuthSession>> result;
    service->signIn(email, password, [&result](AuthResult<AuthSession> r) { result = std::move(r); });
    waitUntil([&result] { return result.has_value(); }, 10000);
    return result.value_or(AuthError::other(QStringLiteral("no answer")));
  }

  // Success is reported as an empty optional, which looks the same as no answer yet, so a separate
  // flag tells when the callback has run.
  std::optional<AuthError> plainCall(const std::function<void(AuthService::DoneCallback)>& call) {
    bool finished = false;
    std::optional<AuthError> error;
    call([&](std::optional<AuthError> e) {
      error = e;
      finished = true;
    });
    waitUntil([&finished] { return finished; }, 10000);
    return error;
  }
};

// Gives an empty string for a successful sign-in, so comparing with an expected error text also
// fails when the call wrongly succeeds.
QString messageOf(const AuthResult<AuthSession>& result) {
  const auto* error = std::get_if<AuthError>(&result);
  return error ? authErrorMessage(*error) : QString();
}

class AuthServiceTest : public QObject {
  Q_OBJECT

 private slots:
  void signInStoresTheSessionAndSendsOrderedJson() {
    Rig rig;
    rig.server.setReply("/login", {200, kGoodLogin});
    int changes = 0;
    connect(rig.service.get(), &AuthService::sessionChanged, this, [&changes] { ++changes; });
    // Taken before the request, so the service's own sign-in time can only be the same or slightly
    // later. The two seconds of slack cover the round trip to the server.
    const QDateTime before = QDateTime::currentDateTime();
    const auto result = rig.signIn("ann@example.org", "pässwörd \"q\"");
    QVERIFY2(std::holds_alternative<AuthSession>(result), qPrintable(messageOf(result)));
    const AuthSession session = std::get<AuthSession>(result);
    QCOMPARE(session.userId, QStringLiteral("u-17"));
    QCOMPARE(session.email, QStringLiteral("ann@example.org"));
    QCOMPARE(session.entitlement, QStringLiteral("pro"));
    // The plan "pro" counts as paid but does not include cloud sync; the restore test uses
    // "pro+cloud" for a plan that does.
    QVERIFY(session.isPro());
    QVERIFY(!session.hasCloudSync());
    QVERIFY(qAbs(before.secsTo(session.expiresAt) - 7200) <= 2);
    QCOMPARE(changes, 1);
    QCOMPARE(rig.service->currentSession(), std::optional(session));

    QCOMPARE(rig.server.requests.size(), 1);
    const auto& request = rig.server.requests[0];
    QCOMPARE(request.method, QStringLiteral("POST"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
    // Comparing raw bytes pins the key order, the escaped quotes and the umlauts sent as plain
    // UTF-8, none of which a comparison of parsed JSON would notice.
    QCOMPARE(request.body, QByteArray("{\"email\":\"ann@example.org\",\"password\":\"pässwörd \\\"q\\\"\"}"));

    // Stored under the session key as the six keys in order.
    const QString stored = rig.store->values.value(QString::fromLatin1(kSessionKey));
    // Only the start and the end are compared, because the expiry between them depends on the
    // clock. Reading the whole text back and comparing sessions covers that part.
    QVERIFY(stored.startsWith("{\"user_id\":\"u-17\",\"email\":\"ann@example.org\",\"access_token\":\"acc-SECRET-1\","
                              "\"refresh_token\":\"ref-SECRET-2\",\"expires_at\":\""));
    QVERIFY(stored.endsWith("\",\"entitlement\":\"pro\"}"));
    QCOMPARE(AuthSession::fromJson(stored.toUtf8()), std::optional(session));
  }

  void signInDefaultsLifetimeAndPlan() {
    Rig rig;
    // The lifetime is null and the plan is absent, so both defaults apply: 3600 seconds and
    // "free".
    rig.server.setReply("/login", {200, "{\"user_id\":\"u\",\"access_token\":\"a\",\"refresh_token\":\"r\",\"expires_in\":null}"});
    const QDateTime before = QDateTime::currentDateTime();
    const auto result = rig.signIn("a@b", "pw");
    QVERIFY(std::holds_alternative<AuthSession>(result));
    QCOMPARE(std::get<AuthSession>(result).entitlement, QStringLiteral("free"));
    QVERIFY(qAbs(before.secsTo(std::get<AuthSession>(result).expiresAt) - 3600) <= 2);
  }

  void everySignInLifetimeIsStoredInAFormThatReadsBack_data() {
    QTest::addColumn<QByteArray>("expiresIn");
    QTest::addColumn<QDateTime>("expiry");
    // The 589 milliseconds check that fractions of a second survive being stored: two hours later
    // is 11:26:53.589.
    const QDateTime signedInAt(QDate(2026, 3, 14), QTime(9, 26, 53, 589));
    QTest::newRow("two hours") << QByteArray("7200") << signedInAt.addSecs(7200);
    // This many seconds is over 31,000 years, so the expiry is held at the last millisecond of
    // 9999, and the negative value at the first moment of year 1. Within these limits the stored
    // date can be read back.
    QTest::newRow("past the year 9999") << QByteArray("999999999999")
                                        << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999));
    QTest::newRow("before the year 1") << QByteArray("-999999999999") << QDateTime(QDate(1, 1, 1), QTime(0, 0));
  }
  void everySignInLifetimeIsStoredInAFormThatReadsBack() {
    QFETCH(QByteArray, expiresIn);
    QFETCH(QDateTime, expiry);
    const QDateTime signedInAt(QDate(2026, 3, 14), QTime(9, 26, 53, 589));
    const QByteArray body = "{\"user_id\":\"u\",\"access_token\":\"a\",\"refresh_token\":\"r\",\"expires_in\":" +
                            expiresIn + "}";
    // The sign-in time is passed in, so the expiry can be compared exactly and no server is
    // needed.
    const AuthResult<AuthSession> result = sessionFromSignInReply(QStringLiteral("a@b"), body, signedInAt);
    QVERIFY(std::holds_alternative<AuthSession>(result));
    const AuthSession& session = std::get<AuthSession>(result);
    QCOMPARE(session.expiresAt, expiry);
    QCOMPARE(AuthSession::fromJson(session.toJson()), std::optional(session));
  }

  void refusalsAndFailuresGiveTheirTexts_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    // The server's own error text is added after the prefix. With a body that is not JSON, or an
    // empty text, the prefix stands alone.
    QTest::newRow("wrong password") << 401 << QByteArray("{\"error\":\"Wrong email or password\"}")
                                    << QString("Login failed: Wrong email or password");
    QTest::newRow("server error, not JSON") << 500 << QByteArray("<html>oops</html>") << QString("Login failed");
    // Status 429 has a text of its own, but only as a fallback: when the server explains itself,
    // as in the next row, its words win.
    QTest::newRow("429 without error text") << 429 << QByteArray() << QString("Too many attempts. Wait a minute, then try again.");
    QTest::newRow("429 with error text") << 429 << QByteArray("{\"error\":\"Slow down\"}") << QString("Login failed: Slow down");
    QTest::newRow("empty error text") << 403 << QByteArray("{\"error\":\"\"}") << QString("Login failed");
    // A reply with a needed field missing and a reply with a field of the wrong type get different
    // messages, although the status is 200 in both.
    QTest::newRow("no refresh token") << 200 << QByteArray("{\"user_id\":\"u\",\"access_token\":\"a\"}")
                                      << QString("Login failed: unexpected response from the server.");
    QTest::newRow("mistyped field") << 200 << QByteArray("{\"user_id\":5,\"access_token\":\"a\",\"refresh_token\":\"r\"}")
                                    << QString("Something went wrong signing in. Please try again.");
    QTest::newRow("not an object") << 200 << QByteArray("[1]") << QString("Something went wrong signing in. Please try again.");
    // The client must treat a redirect as a refusal, so the credentials are not sent on to another
    // address.
    QTest::newRow("redirect not followed") << 307 << QByteArray() << QString("Login failed");
  }
  void refusalsAndFailuresGiveTheirTexts() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    Rig rig;
    rig.server.setReply("/login", {status, body});
    const auto result = rig.signIn("a@b", "pw");
    QCOMPARE(messageOf(result), message);
    // Whatever the kind of failure, no session may remain in memory and nothing may reach the
    // store.
    QVERIFY(!rig.service->currentSession());
    QVERIFY(rig.store->values.isEmpty());
  }

  void timeOutIsTheUnreachableTextNotAnHttpError() {
    Rig rig(300);
    // With the last field set, the sign-in gets no usable answer and runs into the 300 ms limit
    // given to the rig.
    rig.server.setReply("/login", {200, QByteArray(), true});
    MessageRecorder recorder;
    QElapsedTimer clock;
    clock.start();
    const auto result = rig.signIn("a@b", "pw");
    QCOMPARE(messageOf(result), QString::fromUtf8(AuthTexts::kUnreachable));
    // The bound lies well above the 300 ms limit but below the 10000 ms that signIn waits, so it
    // tells the service's own time-out from a helper that gave up.
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(recorder.contains(QStringLiteral("auth: POST /login timed out after 300 ms")));
  }

  void unreachableServiceGivesTheUnreachableText() {
    AuthConfig config;
    {
      // Port 0 lets the system choose a free port. The server is destroyed at the end of the
      // block, so the address is valid but nothing listens there any more.
      QTcpServer closed;
      closed.listen(QHostAddress::LocalHost, 0);
      config.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    }
    // Without this the plain http address would be turned down before connecting, and the test
    // would see the text for an insecure address.
    config.allowLoopbackHttp = true;
    AuthService service(config, std::make_shared<FakeSecureStore>());
    std::optional<AuthError> error;
    // A success is turned into an error reading "ok", so the wait ends either way and the text
    // comparison fails if the call succeeds.
    service.forgotPassword("a@b", [&error](std::optional<AuthError> e) { error = e ? e : AuthError::other("ok"); });
    QVERIFY(waitUntil([&error] { return error.has_value(); }));
    QCOMPARE(authErrorMessage(*error), QString::fromUtf8(AuthTexts::kUnreachable));
  }

  void signUpSignsInWithTheSameCredentials() {
    Rig rig;
    // The sign-up reply carries no tokens, so the session can only come from the second request,
    // to /login.
    rig.server.setReply("/signup", {201, QByteArray("{}")});
    rig.server.setReply("/login", {200, kGoodLogin});
    std::optional<AuthResult<AuthSession>> result;
    rig.service->signUp("new@example.org", "longpassword", std::nullopt,
                        [&result](AuthResult<AuthSession> r) { result = r; });
    QVERIFY(waitUntil([&result] { return result.has_value(); }));
    QVERIFY(std::holds_alternative<AuthSession>(*result));
    QCOMPARE(rig.server.requests.size(), 2);
    // No display name: no "display_name" key at all.
    QCOMPARE(rig.server.requests[0].body, QByteArray("{\"email\":\"new@example.org\",\"password\":\"longpassword\"}"));
    QCOMPARE(rig.server.requests[1].path, QStringLiteral("/login"));
    QVERIFY(rig.service->currentSession());

    rig.server.setReply("/signup", {409, "{\"error\":\"Email already registered\"}"});
    // Without clearing the first answer, the next wait would end at once and the old result would
    // be checked.
    result.reset();
    rig.service->signUp("x@y", "longpassword", QStringLiteral("Ann"), [&result](AuthResult<AuthSession> r) { result = r; });
    QVERIFY(waitUntil([&result] { return result.has_value(); }));
    QCOMPARE(messageOf(*result), QStringLiteral("Signup failed: Email already registered"));
    // The sign-up body being the last one received also shows that a refused sign-up is not
    // followed by a sign-in.
    QCOMPARE(rig.server.requests.last().body,
             QByteArray("{\"email\":\"x@y\",\"password\":\"longpassword\",\"display_name\":\"Ann\"}"));
  }

  void passwordResetCallsLeaveTheSessionAlone() {
    Rig rig;
    rig.server.setReply("/password/forgot", {200, QByteArray()});
    rig.server.setReply("/password/reset", {400, "{\"error\":\"Code expired\"}"});
    // Counted across a reset code that is sent, a refused reset and a server error; none of them
    // may touch the session.
    int changes = 0;
    connect(rig.service.get(), &AuthService::sessionChanged, this, [&changes] { ++changes; });
    QCOMPARE(rig.plainCall([&](auto done) { rig.service->forgotPassword("a@b", done); }), std::nullopt);
    const auto error = rig.plainCall([&](auto done) { rig.service->resetPassword("a@b", "123456", "newpassword1", done); });
    QVERIFY(error);
    QCOMPARE(authErrorMessage(*error), QStringLiteral("Couldn't reset your password: Code expired"));
    QCOMPARE(rig.server.requests[1].body, QByteArray("{\"email\":\"a@b\",\"code\":\"123456\",\"new_password\":\"newpassword1\"}"));
    rig.server.setReply("/password/forgot", {500, QByteArray()});
    const auto forgot = rig.plainCall([&](auto done) { rig.service->forgotPassword("a@b", done); });
    QCOMPARE(authErrorMessage(*forgot), QStringLiteral("Couldn't send the reset code"));
    QCOMPARE(changes, 0);
  }

  void restoreReadsOnlyAWellFormedSession_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("signedIn");
    const QString good = QStringLiteral(
        "{\"user_id\":\"u\",\"email\":\"e@x\",\"access_token\":\"a\",\"refresh_token\":\"r\",\"expires_at\":\"2020-01-02T03:04:05.000\",\"entitlement\":\"pro+cloud\"}");
    // An expiry in the past does not prevent restoring; only the form of the stored value decides.
    QTest::newRow("good, long expired") << good << true;
    QTest::newRow("bad expiry") << QString(good).replace("2020-01-02T03:04:05.000", "soon") << false;
    // Stricter than the sign-in reply, where a missing plan becomes "free": a stored session
    // without its entitlement is refused.
    QTest::newRow("missing key") << QString(good).replace("\"entitlement\":\"pro+cloud\"", "\"plan\":\"pro\"") << false;
    QTest::newRow("not JSON") << QStringLiteral("{") << false;
  }
  void restoreReadsOnlyAWellFormedSession() {
    QFETCH(QString, stored);
    QFETCH(bool, signedIn);
    // The value has to be in the store before the service exists, so it goes in through the
    // prepare function.
    Rig rig(3000, [&stored](FakeSecureStore& store) { store.values.insert(QString::fromLatin1(kSessionKey), stored); });
    QCOMPARE(rig.service->currentSession().has_value(), signedIn);
    if (signedIn) QVERIFY(rig.service->currentSession()->hasCloudSync());
    // A bad stored value is ignored, not deleted.
    QCOMPARE(rig.store->values.value(QString::fromLatin1(kSessionKey)), stored);
  }

  void signOutForgetsTheSessionOrKeepsItOnFailure() {
    Rig rig;
    rig.server.setReply("/login", {200, kGoodLogin});
    QVERIFY(std::holds_alternative<AuthSession>(rig.signIn("a@b", "pw")));
    // When the stored copy cannot be removed, the session has to stay in memory too. Otherwise the
    // user would seem signed out and be signed in again at the next start.
    rig.store->failRemoves = true;
    QVERIFY(rig.plainCall([&](auto done) { rig.service->signOut(done); }));
    QVERIFY(rig.service->currentSession());
    rig.store->failRemoves = false;
    QCOMPARE(rig.plainCall([&](auto done) { rig.service->signOut(done); }), std::nullopt);
    QVERIFY(!rig.service->currentSession());
    QVERIFY(rig.store->values.isEmpty());
  }

  void withoutAKeyringNothingIsSentOrKept() {
    Rig rig(3000, [](FakeSecureStore& store) { store.unavailable = true; });
    rig.server.setReply("/login", {200, kGoodLogin});
    QVERIFY(!rig.service->storeAvailable());
    QCOMPARE(messageOf(rig.signIn("a@b", "pw")), QString::fromUtf8(AuthTexts::kNoKeyring));
    // The missing store is noticed before any request, so the password does not leave the machine
    // for a session that could not be saved.
    QVERIFY(rig.server.requests.isEmpty());
    QCOMPARE(rig.store->writes, 0);
    QVERIFY(!rig.service->currentSession());
  }

  void aFailedSaveKeepsNothing() {
    Rig rig;
    rig.server.setReply("/login", {200, kGoodLogin});
    // The server accepts the sign-in here and only the save fails. The caller gets an error, no
    // session is set and sessionChanged stays silent.
    rig.store->failWrites = true;
    int changes = 0;
    connect(rig.service.get(), &AuthService::sessionChanged, this, [&changes] { ++changes; });
    QCOMPARE(messageOf(rig.signIn("a@b", "pw")), QString::fromUtf8(AuthTexts::kSomethingWrong));
    QVERIFY(!rig.service->currentSession());
    QCOMPARE(changes, 0);
  }

  void serviceAddressMustBeHttps_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("loopbackAllowed");
    QTest::addColumn<QString>("problem");
    QTest::newRow("https") << QString("https://accounts.example.org/api") << false << QString();
    // The loopback switch is on, yet a remote host over http is still refused: the switch covers
    // loopback addresses alone.
    QTest::newRow("http remote") << QString("http://accounts.example.org") << true << QString::fromUtf8(AuthTexts::kNotSecure);
    QTest::newRow("http loopback, not a test") << QString("http://127.0.0.1:8080") << false << QString::fromUtf8(AuthTexts::kNotSecure);
    QTest::newRow("http loopback in a test") << QString("http://127.0.0.1:8080") << true << QString();
    QTest::newRow("ftp") << QString("ftp://example.org") << true << QString::fromUtf8(AuthTexts::kNotSecure);
    QTest::newRow("unset") << QString("") << false << QString::fromUtf8(AuthTexts::kNotConfigured);
    // A user name and password inside the address count as a wrong configuration, even over https.
    QTest::newRow("credentials in it") << QString("https://me:pw@example.org") << false << QString::fromUtf8(AuthTexts::kNotConfigured);
  }
  void serviceAddressMustBeHttps() {
    QFETCH(QString, url);
    QFETCH(bool, loopbackAllowed);
    QFETCH(QString, problem);
    AuthConfig config;
    config.baseUrl = QUrl(url);
    config.allowLoopbackHttp = loopbackAllowed;
    // No problem is an empty optional, which becomes an empty string to match the rows that expect
    // acceptance.
    QCOMPARE(serviceAddressProblem(config).value_or(QString()), problem);
  }

  void plainHttpAddressIsRefusedBeforeSending() {
    FakeAccountServer server;
    // A good reply is ready, so only the address check can make this sign-in fail, and the empty
    // request list shows that it acts before anything is sent.
    server.setReply("/login", {200, kGoodLogin});
    AuthConfig config;
    config.baseUrl = QUrl(server.baseUrl());  // http://127.0.0.1 without the test switch
    AuthService service(config, std::make_shared<FakeSecureStore>());
    std::optional<AuthResult<AuthSession>> result;
    service.signIn("a@b", "pw", [&result](AuthResult<AuthSession> r) { result = r; });
    QVERIFY(waitUntil([&result] { return result.has_value(); }));
    QCOMPARE(messageOf(*result), QString::fromUtf8(AuthTexts::kNotSecure));
    QVERIFY(server.requests.isEmpty());
  }

  void noPasswordOrTokenIsEverLogged() {
    MessageRecorder recorder;
    {
      // The inner block destroys the rig before the log is read, so messages written during
      // shutdown are searched as well.
      Rig rig(300);
      // One reply for each pass of the loop: a success, a reply with a mistyped field and a
      // time-out, since each takes a different path that might log something.
      rig.server.setReplies("/login", {{200, kGoodLogin}, {200, "{\"user_id\":7}"}, {200, QByteArray(), true}});
      for (int i = 0; i < 3; ++i) messageOf(rig.signIn("a@b", "hunter2-SECRET"));
    }
    // With nothing recorded, the search below would pass without having checked a single line.
    QVERIFY(!recorder.lines().isEmpty());
    for (const QString& line : recorder.lines()) {
      for (const char* secret : {"hunter2", "acc-SECRET", "ref-SECRET"}) {
        QVERIFY2(!line.contains(QLatin1String(secret)), qPrintable(line));
      }
    }
  }
};

}  // namespace

VELMORIN_APP_SUITE_GUILESS_MAIN("auth_service", AuthServiceTest)
#include "auth_service_test.moc"
