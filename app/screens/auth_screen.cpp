/*
 * Runs one form in two modes, signing in and creating an account, chosen by m_createMode.
 * applyMode() puts the mode into the widgets and submit() uses it to pick the service call. While
 * a request runs, m_busy holds back submitting, switching modes and opening the password reset. A
 * successful answer is emitted as signedIn and then the page closes; an error is shown in the
 * form, which stays open.
 */
#include "app/screens/auth_screen.h"

#include "app/controllers/account_rules.h"
#include "app/screens/account_page.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/form_field.h"
#include "app/widgets/routes.h"
#include "app/widgets/velmorin_widgets.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace velmorin::app {

void AuthScreen::registerRoutes() {
  Router::registerPage<AuthRoute>([](const AuthRoute& route, RouteOpening<AuthRoute>& opening) -> QWidget* {
    // A route without a service falls back to the shared instance.
    auto* screen = new AuthScreen(route.createAccount, route.service ? *route.service : AuthService::instance());
    // The reply is copied into the lambda because `opening` is only a reference passed to this
    // call, while the signal comes much later; `mutable` lets setResult() act on that copy.
    QObject::connect(screen, &AuthScreen::signedIn,
                     [reply = opening.reply](const AuthSession& session) mutable { reply.setResult(session); });
    return screen;
  });
}

AuthScreen::AuthScreen(bool createAccount, AuthService& service, QWidget* parent)
    : QWidget(parent), m_service(service), m_createMode(createAccount) {
  const AccountPageParts page = buildAccountPage(this, QString(), 144);
  m_appBar = page.appBar;
  QVBoxLayout* column = page.column;
  m_heading = page.heading;
  m_line = page.line;
  m_email = page.email;
  connect(m_email, &FormField::submitted, this, &AuthScreen::submit);

  m_password = new FormField(QStringLiteral("Password"));
  m_password->setPasswordMode(true);
  m_displayName = new FormField(QStringLiteral("Display name (optional)"));
  for (FormField* field : {m_password, m_displayName}) {
    column->addWidget(field);
    connect(field, &FormField::submitted, this, &AuthScreen::submit);
  }

  m_error = new MessageBox("errorBox");
  column->addWidget(m_error);
  m_submit = makeButton(ButtonKind::filled, QString(), MaterialIcon::login);
  connect(m_submit, &QPushButton::clicked, this, &AuthScreen::submit);
  column->addWidget(m_submit);
  m_forgot = makeButton(ButtonKind::text, QStringLiteral("Forgot password?"));
  connect(m_forgot, &QPushButton::clicked, this, &AuthScreen::openPasswordReset);
  column->addWidget(m_forgot, 0, Qt::AlignHCenter);
  m_switch = makeButton(ButtonKind::text, QString());
  connect(m_switch, &QPushButton::clicked, this, &AuthScreen::switchMode);
  column->addWidget(m_switch, 0, Qt::AlignHCenter);
  column->addStretch(1);
  // Needs every widget above to exist, since it sets texts, rules and visibility on them.
  applyMode();
  // Without a keyring nothing could be kept: say so before anything is typed.
  if (m_service.restored() && !m_service.storeAvailable()) m_error->setText(QString::fromUtf8(AuthTexts::kNoKeyring));
}

QString AuthScreen::errorText() const { return m_error->text(); }

// Everything that differs between the modes is set here for both cases, so switching back and
// forth leaves nothing behind from the other mode. A hidden display name keeps its text, but
// submit() reads it only when creating an account.
void AuthScreen::applyMode() {
  m_appBar->setTitle(m_createMode ? QStringLiteral("Create account") : QStringLiteral("Sign in"));
  m_heading->setText(m_createMode ? QStringLiteral("Welcome to Velmorin") : QStringLiteral("Welcome back"));
  m_line->setText(m_createMode ? QStringLiteral("Create your Velmorin account. You can stitch and save locally "
                                                "without signing in.")
                               : QStringLiteral("Sign in to your Velmorin account."));
  m_password->setHint(m_createMode ? QStringLiteral("At least 10 characters and one lowercase letter") : QString());
  m_password->setRule(m_createMode ? newAccountPasswordRuleViolation : signInPasswordRuleViolation);
  m_displayName->setVisible(m_createMode);
  m_submit->setText(m_createMode ? QStringLiteral("Create account") : QStringLiteral("Sign in"));
  setButtonIcon(m_submit, m_createMode ? MaterialIcon::personAdd : MaterialIcon::login);
  m_forgot->setVisible(!m_createMode);
  m_switch->setText(m_createMode ? QStringLiteral("Have an account? Sign in") : QStringLiteral("No account? Create one"));
}

// What was typed stays in the fields. Their errors are cleared because the password is judged by
// another rule in the other mode.
void AuthScreen::switchMode() {
  if (m_busy) return;
  m_createMode = !m_createMode;
  m_error->setText(QString());
  for (FormField* field : {m_email, m_password, m_displayName}) field->clearError();
  applyMode();
}

void AuthScreen::openPasswordReset() {
  if (m_busy) return;
  m_error->setText(QString());
  // An address of nothing but spaces is passed on as absent, not as an empty string.
  const QString email = m_email->text().trimmed();
  openRoute(this, PasswordResetRoute{email.isEmpty() ? std::nullopt : std::optional(email), &m_service});
}

// The input fields stay enabled, so they can still send `submitted` during a request; the m_busy
// test in submit() catches that.
void AuthScreen::setBusy(bool busy) {
  m_busy = busy;
  setButtonBusy(m_submit, busy);
  m_forgot->setEnabled(!busy);
  m_switch->setEnabled(!busy);
}

void AuthScreen::submit() {
  if (m_busy) return;
  // Both checks run before either result is tested, so a bad email does not keep the password from
  // being checked too.
  const bool emailOk = m_email->validate();
  const bool passwordOk = m_password->validate();
  if (!emailOk || !passwordOk) return;
  setBusy(true);
  m_error->setText(QString());

  QPointer<AuthScreen> self(this);
  auto done = [self](AuthResult<AuthSession> result) {
    if (self.isNull()) return;  // closed meanwhile: the service still kept the session
    // Ends the busy state before the result is looked at, so that after an error the form can be
    // sent again.
    self->setBusy(false);
    if (const auto* error = std::get_if<AuthError>(&result)) {
      self->m_error->setText(authErrorMessage(*error));
      return;
    }
    const AuthSession session = std::get<AuthSession>(result);
    // Emitted before the page closes, so the route's reply already holds the session by then.
    emit self->signedIn(session);
    closePage(self);
  };
  // Email and display name are trimmed, but the password is sent exactly as typed, since spaces
  // may belong to it. A display name left blank is sent as absent.
  const QString email = m_email->text().trimmed();
  if (m_createMode) {
    const QString name = m_displayName->text().trimmed();
    m_service.signUp(email, m_password->text(), name.isEmpty() ? std::nullopt : std::optional(name), done);
  } else {
    m_service.signIn(email, m_password->text(), done);
  }
}

}  // namespace velmorin::app
