// The account screens: input rules, sign-in and create-account, password
// reset, the account chip and dialog, against a loopback account server.

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "app/controllers/account_rules.h"
#include "app/navigation/app_routes.h"
#include "app/navigation/velmorin_app.h"
#include "app/screens/account_chip.h"
#include "app/screens/account_dialog.h"
#include "app/screens/auth_screen.h"
#include "app/screens/password_reset_screen.h"
#include "app/screens/startup_failure.h"
#include "app/services/auth_service.h"
#include "app/theme/app_fonts.h"
#include "app/theme/theme_controller.h"
#include "app/widgets/form_field.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/page_navigator.h"
#include "app/widgets/snack_bar.h"
#include "support/shell_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using velmorin::apptest::drawsSomething;
using velmorin::apptest::FakeAccountServer;
using velmorin::apptest::FakeSecureStore;
using velmorin::apptest::loopbackConfig;
using velmorin::apptest::waitUntil;

namespace {

// The reply carries no email, so the address shown after sign-in is the one that was typed. The
// user id and entitlement turn up again as the dialog's account ID and plan.
const QByteArray kAccountGoodLogin =
    "{\"user_id\":\"u-9\",\"access_token\":\"a\",\"refresh_token\":\"r\",\"entitlement\":\"pro+cloud\"}";

// A window whose home page holds the account chip, over a loopback server.
struct AccountRig {
  // The order of the members matters. They are destroyed from last to first, so the window and its
  // chip go before the service they use, and the service goes before the server.
  FakeAccountServer server;
  // Shared with the service, so a test can switch the store's failures on and off while the
  // service is using it.
  std::shared_ptr<FakeSecureStore> store = std::make_shared<FakeSecureStore>();
  std::unique_ptr<AuthService> service;
  // Owned by the home widget through Qt's parent link, so it must not be deleted here.
  AccountChip* chip = nullptr;
  std::unique_ptr<VelmorinApp> window;

  // The window is 1000 wide, enough for the chip to show both email and plan. The constructor
  // returns once the service has finished restoring, or the wait has run out, so a test does not
  // race with the restore.
  explicit AccountRig(int timeoutMs = 3000) {
    service = std::make_unique<AuthService>(loopbackConfig(server, timeoutMs), store);
    auto* home = new QWidget();
    chip = new AccountChip(*service, home);
    window = std::make_unique<VelmorinApp>(home);
    window->resize(1000, 760);
    window->show();
    // Only a warning, because a constructor cannot end the test the way QVERIFY does.
    if (!QTest::qWaitForWindowExposed(window.get())) qWarning("window not exposed");
    waitUntil([this] { return service->restored(); });
  }
  PageNavigator* navigator() const { return window->navigator(); }
  // Gives null when the top page is of another type, so callers check the pointer before using it.
  template <class T>
  T* top() const {
    return qobject_cast<T*>(navigator()->top());
  }
};

// Replaces the whole text, so a second call does not append to what is there.
void type(FormField* field, const QString& text) { field->edit()->setText(text); }

class AccountScreensTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest runs this once before the first test, so routes, fonts and theme are shared by all the
  // tests below.
  void initTestCase() {
    registerAppRoutes();
    registerApplicationFonts();
    applyThemeToApplication(velmorinLightTheme());
  }

  // The rule column picks the function to call, and an empty message means that the input is
  // accepted.
  void inputRules_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("message");
    QTest::newRow("email empty") << QString("email") << QString("   ") << QString("Email is required");
    QTest::newRow("email without @") << QString("email") << QString("ann.example.org") << QString("Invalid email");
    QTest::newRow("email ok") << QString("email") << QString(" ann@example.org ") << QString("");
    QTest::newRow("sign-in password empty") << QString("signIn") << QString("") << QString("Password is required");
    // The same nine letters are refused for a new account in the next row. Sign-in asks only that
    // a password is there.
    QTest::newRow("sign-in takes a weak one") << QString("signIn") << QString("abcdefghi") << QString("");
    QTest::newRow("new account: nine letters") << QString("create") << QString("abcdefghi") << QString("At least 10 characters");
    // Ten characters, so the length rule passes and the lower-case rule is the one that answers.
    QTest::newRow("new account: no lower case") << QString("create") << QString("ABCDEFGHIJ") << QString("Needs at least one lowercase letter");
    // Nine characters that take 18 bytes in UTF-8. Counting bytes would let them pass the minimum
    // of 10.
    QTest::newRow("new account: code points, not bytes") << QString("create") << QString("ééééééééé") << QString("At least 10 characters");
    QTest::newRow("new account ok") << QString("create") << QString("abcdefghij") << QString("");
    QTest::newRow("reset password empty") << QString("reset") << QString("") << QString("A new password is required");
    QTest::newRow("reset password short") << QString("reset") << QString("abc") << QString("At least 10 characters");
    QTest::newRow("code empty") << QString("code") << QString("  ") << QString("The code from the email is required");
    QTest::newRow("code six digits, spaces around") << QString("code") << QString("  123456 ") << QString("");
    QTest::newRow("code with letters") << QString("code") << QString("12ab") << QString("The code is the digits from the email");
    // Six digits pass while 3 and 13 do not. The exact limits in between are not fixed by these
    // rows.
    QTest::newRow("code of 13 digits") << QString("code") << QString("1234567890123") << QString("The code is the digits from the email");
    QTest::newRow("code of 3 digits") << QString("code") << QString("123") << QString("The code is the digits from the email");
  }
  void inputRules() {
    QFETCH(QString, rule);
    QFETCH(QString, input);
    QFETCH(QString, message);
    // Stays empty when no branch matches, which reads as accepted. A new rule name in the table
    // therefore needs its own branch here.
    std::optional<QString> result;
    if (rule == "email") result = emailRuleViolation(input);
    if (rule == "signIn") result = signInPasswordRuleViolation(input);
    if (rule == "create") result = newAccountPasswordRuleViolation(input);
    if (rule == "reset") result = passwordRuleViolation(input);
    if (rule == "code") result = codeRuleViolation(input);
    QCOMPARE(result.value_or(QString()), message);
  }

  // The label changes at a width of 600. At 599 only the plan fits, or "Account" when there is
  // none, and from 600 on the email is shown, with the plan after it if there is one.
  void chipLabel_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("label");
    // QString() is null and stands for signed out, unlike QString(""), which is empty but not
    // null. The test tells them apart with isNull().
    QTest::newRow("signed out") << QString() << QString() << 1000 << QString("Sign in");
    QTest::newRow("599 wide, pro") << QString("ann@x.org") << QString("pro") << 599 << QString("pro");
    QTest::newRow("600 wide, pro") << QString("ann@x.org") << QString(" pro ") << 600 << QString("ann@x.org · pro");
    QTest::newRow("wide, no plan") << QString("ann@x.org") << QString("") << 900 << QString("ann@x.org");
    QTest::newRow("narrow, no plan") << QString("ann@x.org") << QString("") << 400 << QString("Account");
  }
  void chipLabel() {
    QFETCH(QString, email);
    QFETCH(QString, plan);
    QFETCH(int, width);
    QFETCH(QString, label);
    // The plan is passed on only with an email. An empty plan of a signed-in user still goes in as
    // a value, so that case is covered too.
    const std::optional<QString> signedIn = email.isNull() ? std::nullopt : std::optional(email);
    QCOMPARE(accountChipLabel(signedIn, signedIn ? std::optional(plan) : std::nullopt, width), label);
  }

  // Follows one sign-in from the chip to the page, the request and back to the chip.
  void signInFromTheChipClosesWithTheSession() {
    AccountRig rig;
    rig.server.setReply("/login", {200, kAccountGoodLogin});
    QCOMPARE(rig.chip->fullLabel(), QStringLiteral("Sign in"));
    rig.chip->click();
    auto* screen = rig.top<AuthScreen>();
    QVERIFY(screen);
    QVERIFY(!screen->createAccountMode());
    QVERIFY(drawsSomething(screen));
    type(screen->emailField(), "  ann@example.org ");
    type(screen->passwordField(), "abc");  // sign-in asks only for a password
    QTest::mouseClick(screen->submitButton(), Qt::LeftButton);
    // Checked before waitUntil lets the event loop deliver the reply. Both buttons are off
    // meanwhile, so a second request cannot be started by clicking.
    QVERIFY(screen->isBusy());
    QVERIFY(!screen->submitButton()->isEnabled());
    QVERIFY(!screen->switchButton()->isEnabled());
    // A depth of 1 means that only the home page is left: the sign-in page closed itself when the
    // session came.
    QVERIFY(waitUntil([&] { return rig.navigator()->depth() == 1; }));
    // The spaces typed around the email are gone from the request.
    QCOMPARE(rig.server.requests[0].body, QByteArray("{\"email\":\"ann@example.org\",\"password\":\"abc\"}"));
    QCOMPARE(rig.chip->fullLabel(), QStringLiteral("ann@example.org · pro+cloud"));
  }

  // The server's own words are added only when the body is JSON with an error text. The plain text
  // of the 503 is not shown. In the time-out row the server stays silent, so its status and body
  // play no part.
  void failuresShowTheirTextAndClearBusy_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong password") << 401 << QByteArray("{\"error\":\"Wrong email or password\"}") << false
                                    << QString("Login failed: Wrong email or password");
    QTest::newRow("server error") << 503 << QByteArray("Service Unavailable") << false << QString("Login failed");
    QTest::newRow("time-out") << 200 << QByteArray() << true << QString::fromUtf8(AuthTexts::kUnreachable);
  }
  void failuresShowTheirTextAndClearBusy() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, silent);
    QFETCH(QString, message);
    // A time-out of 400 ms lets the silent case end well within the 5000 ms wait below.
    AccountRig rig(400);
    rig.server.setReply("/login", {status, body, silent});
    auto* screen = new AuthScreen(false, *rig.service);
    rig.navigator()->push(screen);
    type(screen->emailField(), "ann@example.org");
    type(screen->passwordField(), "secret-password");
    screen->submit();
    QVERIFY(waitUntil([&] { return !screen->isBusy(); }, 5000));
    QCOMPARE(screen->errorText(), message);
    QVERIFY(screen->submitButton()->isEnabled());
    // The page stays open after a failure, ready for another try, and no session is left behind.
    QCOMPARE(rig.navigator()->top(), screen);
    QVERIFY(!rig.service->currentSession());
    QVERIFY(drawsSomething(screen));
  }

  void createAccountChecksThePasswordAndSendsNoEmptyName() {
    AccountRig rig;
    rig.server.setReply("/signup", {201, QByteArray("{}")});
    // The sign-up reply holds no tokens, so a login reply is set as well to supply the session
    // that closes the page.
    rig.server.setReply("/login", {200, kAccountGoodLogin});
    auto* screen = new AuthScreen(false, *rig.service);
    rig.navigator()->push(screen);
    QTest::mouseClick(screen->switchButton(), Qt::LeftButton);
    QVERIFY(screen->createAccountMode());
    QVERIFY(screen->displayNameField()->isVisible());
    QCOMPARE(screen->switchButton()->text(), QStringLiteral("Have an account? Sign in"));
    type(screen->emailField(), "new@example.org");
    // One letter short. The page must stop this itself: the error appears on the field, the page
    // is not busy and no request goes out.
    type(screen->passwordField(), "abcdefghi");
    screen->submit();
    QCOMPARE(screen->passwordField()->errorText(), QStringLiteral("At least 10 characters"));
    QVERIFY(!screen->isBusy());
    QVERIFY(rig.server.requests.isEmpty());
    type(screen->passwordField(), "abcdefghij");
    type(screen->displayNameField(), "   ");
    screen->submit();
    QVERIFY(waitUntil([&] { return rig.navigator()->depth() == 1; }));
    // Still the first request, since the refused attempt sent none. The name of three spaces
    // counts as empty and is left out of the body altogether.
    QCOMPARE(rig.server.requests[0].body, QByteArray("{\"email\":\"new@example.org\",\"password\":\"abcdefghij\"}"));
  }

  // Walks through enterEmail, enterCode and done. One main button drives all three, and its text
  // changes with the step.
  void passwordResetRunsItsThreeSteps() {
    AccountRig rig;
    rig.server.setReply("/password/forgot", {200, QByteArray()});
    // Used in turn: the first code sent is refused, the second is accepted.
    rig.server.setReplies("/password/reset", {{400, "{\"error\":\"Wrong code\"}"}, {200, QByteArray()}});
    auto* signIn = new AuthScreen(false, *rig.service);
    rig.navigator()->push(signIn);
    type(signIn->emailField(), "  ann@example.org  ");
    QTest::mouseClick(signIn->forgotButton(), Qt::LeftButton);
    auto* reset = rig.top<PasswordResetScreen>();
    QVERIFY(reset);
    // The address is carried over from the sign-in page, already trimmed.
    QCOMPARE(reset->emailField()->text(), QStringLiteral("ann@example.org"));
    QCOMPARE(reset->mainButton()->text(), QStringLiteral("Send reset code"));
    QVERIFY(drawsSomething(reset));

    reset->runMainAction();
    QVERIFY(waitUntil([&] { return reset->step() == PasswordResetStep::enterCode; }));
    // The wording leaves open whether the address has an account.
    QVERIFY(reset->infoText().startsWith(QStringLiteral("If that email has an account")));
    // Locked from this step on, so the code is sent with the address it was requested for.
    QVERIFY(!reset->emailField()->edit()->isEnabled());
    QCOMPARE(reset->mainButton()->text(), QStringLiteral("Set new password"));

    // Refused on the page, so it does not use up the first of the two replies. The 400 therefore
    // meets the valid code typed next.
    type(reset->codeField(), "12ab");
    type(reset->newPasswordField(), "newpassword1");
    reset->runMainAction();
    QCOMPARE(reset->codeField()->errorText(), QStringLiteral("The code is the digits from the email"));
    type(reset->codeField(), " 123456 ");
    reset->runMainAction();
    // Waits for both conditions, since the error text is only final once the request has ended.
    QVERIFY(waitUntil([&] { return !reset->isBusy() && !reset->errorText().isEmpty(); }));
    QCOMPARE(reset->errorText(), QStringLiteral("Couldn't reset your password: Wrong code"));
    // Nothing is typed again: the code and the password survive a refused attempt.
    reset->runMainAction();
    QVERIFY(waitUntil([&] { return reset->step() == PasswordResetStep::done; }));
    QCOMPARE(rig.server.requests.last().body,
             QByteArray("{\"email\":\"ann@example.org\",\"code\":\"123456\",\"new_password\":\"newpassword1\"}"));
    QCOMPARE(reset->infoText(), QStringLiteral("Your password has been reset. Sign in with your new password."));
    QCOMPARE(reset->mainButton()->text(), QStringLiteral("Back to sign in"));
    QVERIFY(!rig.service->currentSession());  // a reset never signs in
    reset->runMainAction();
    // Compared with the first pointer, so it is the same sign-in page that comes back, not a new
    // one.
    QVERIFY(waitUntil([&] { return rig.navigator()->top() == signIn; }));
  }

  // sendNewCode only returns to the email step. A further press of the main button is what
  // requests the code.
  void sendANewCodeGoesBackAndEmptiesTheCode() {
    AccountRig rig;
    rig.server.setReply("/password/forgot", {200, QByteArray()});
    auto* reset = new PasswordResetScreen(QStringLiteral("a@b"), *rig.service);
    rig.navigator()->push(reset);
    reset->runMainAction();
    QVERIFY(waitUntil([&] { return reset->step() == PasswordResetStep::enterCode; }));
    type(reset->codeField(), "9999");
    type(reset->newPasswordField(), "keepthisone");
    reset->sendNewCode();
    // Checked without a wait, so the step has to change within the call. The code and the info
    // text are cleared, while the new password is kept to spare typing it twice.
    QCOMPARE(reset->step(), PasswordResetStep::enterEmail);
    QCOMPARE(reset->codeField()->text(), QString());
    QCOMPARE(reset->newPasswordField()->text(), QStringLiteral("keepthisone"));
    QCOMPARE(reset->infoText(), QString());
  }

  void accountDialogShowsThePlanAndSignsOut() {
    AccountRig rig;
    rig.server.setReply("/login", {200, kAccountGoodLogin});
    bool signedIn = false;
    // Signs in through the service directly, with no page involved. The callback sets a local
    // flag, which stays alive because the test waits for it on the next line.
    rig.service->signIn("ann@example.org", "pw", [&signedIn](auto) { signedIn = true; });
    QVERIFY(waitUntil([&] { return signedIn; }));
    // With a session the same click opens the account dialog instead of the sign-in page.
    rig.chip->click();
    auto* dialog = ModalOverlay::openPanel<AccountDialog>(rig.chip);
    QVERIFY(dialog);
    QCOMPARE(dialog->rowValue("Email"), QStringLiteral("ann@example.org"));
    QCOMPARE(dialog->rowValue("Account ID"), QStringLiteral("u-9"));
    QCOMPARE(dialog->rowValue("Plan"), QStringLiteral("pro+cloud"));
    // Follows from the "pro+cloud" entitlement in the login reply.
    QCOMPARE(dialog->rowValue("Cloud sync"), QStringLiteral("Included in plan"));
    QVERIFY(drawsSomething(dialog));

    // The store now refuses to delete what it holds. Sign-out must then count as failed: the
    // message appears, the same dialog stays open and the session is kept.
    rig.store->failRemoves = true;
    dialog->signOutButton()->click();
    QVERIFY(waitUntil([&] { return !currentSnackBarText(rig.chip).isEmpty(); }));
    QCOMPARE(currentSnackBarText(rig.chip), QStringLiteral("Couldn't sign out on this device. Please try again."));
    QCOMPARE(ModalOverlay::openPanel<AccountDialog>(rig.chip), dialog);
    QVERIFY(rig.service->currentSession());

    // The retry uses the dialog that is still open. This time it closes, and the chip falls back
    // to its signed-out label.
    rig.store->failRemoves = false;
    dialog->signOutButton()->click();
    QVERIFY(waitUntil([&] { return ModalOverlay::openPanel<AccountDialog>(rig.chip) == nullptr; }));
    QCOMPARE(rig.chip->fullLabel(), QStringLiteral("Sign in"));
  }

  void withoutAKeyringTheSignInPageSaysSo() {
    AccountRig rig;
    // The rig's own service has already restored by now, so a second one is built to meet the
    // store in this state.
    rig.store->unavailable = true;
    AuthService service(loopbackConfig(rig.server), rig.store);
    QVERIFY(waitUntil([&] { return service.restored(); }));
    auto* screen = new AuthScreen(false, service);
    rig.navigator()->push(screen);
    // Shown as soon as the page opens, before anything is submitted.
    QCOMPARE(screen->errorText(), QString::fromUtf8(AuthTexts::kNoKeyring));
    type(screen->emailField(), "ann@example.org");
    type(screen->passwordField(), "secret-password");
    screen->submit();
    QVERIFY(waitUntil([&] { return !screen->isBusy(); }));
    QCOMPARE(screen->errorText(), QString::fromUtf8(AuthTexts::kNoKeyring));
    // Without a place to keep the tokens the page does not contact the server at all.
    QVERIFY(rig.server.requests.isEmpty());
  }

  // The view is built with no service and no app window, since it has to work when startup has
  // failed.
  void startupFailureViewDraws() {
    StartupFailure view;
    view.resize(600, 400);
    view.show();
    QVERIFY(drawsSomething(&view));
  }
};

}  // namespace

// Registers the class under its suite name. The .moc file is included after it because a Q_OBJECT
// class defined in a .cpp file needs its generated code in the same file.
VELMORIN_APP_SUITE_MAIN("account_screens", AccountScreensTest)
#include "account_screens_test.moc"
