/*
 * Walks a user through resetting a password by one-time code, with one page whose widgets are
 * shown, hidden and relabelled to fit the current step. The main button and the submit signal of
 * the three fields lead to runMainAction, which picks the service call or closes the page
 * according to m_step. Both service calls report back through finishCall, which moves to the next
 * step on success and stays put on an error. After m_step changes, applyStep has to run, because
 * nothing else brings the widgets in line with it.
 */
#include "app/screens/password_reset_screen.h"

#include "app/controllers/account_rules.h"
#include "app/screens/account_page.h"
#include "app/widgets/form_field.h"
#include "app/widgets/routes.h"
#include "app/widgets/velmorin_widgets.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace velmorin::app {

void PasswordResetScreen::registerRoutes() {
  Router::registerPage<PasswordResetRoute>([](const PasswordResetRoute& route, RouteOpening<PasswordResetRoute>&) -> QWidget* {
    // A route without a service falls back to the shared instance. The screen keeps only a
    // reference, so a service passed in must outlive it.
    return new PasswordResetScreen(route.email, route.service ? *route.service : AuthService::instance());
  });
}

PasswordResetScreen::PasswordResetScreen(std::optional<QString> initialEmail, AuthService& service, QWidget* parent)
    : QWidget(parent), m_service(service) {
  const AccountPageParts page = buildAccountPage(this, QStringLiteral("Reset password"), 120);
  QVBoxLayout* column = page.column;
  m_heading = page.heading;
  m_line = page.line;
  m_email = page.email;
  m_email->setText(initialEmail.value_or(QString()));
  connect(m_email, &FormField::submitted, this, &PasswordResetScreen::runMainAction);
  m_code = new FormField(QStringLiteral("Code from the email"));
  m_code->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
  m_code->setRule(codeRuleViolation);
  m_newPassword = new FormField(QStringLiteral("New password"));
  m_newPassword->setPasswordMode(true);
  m_newPassword->setHint(QStringLiteral("At least 10 characters and one lowercase letter"));
  m_newPassword->setRule(passwordRuleViolation);
  for (FormField* field : {m_code, m_newPassword}) {
    column->addWidget(field);
    connect(field, &FormField::submitted, this, &PasswordResetScreen::runMainAction);
  }
  m_info = new MessageBox("infoBox");
  column->addWidget(m_info);
  m_error = new MessageBox("errorBox");
  column->addWidget(m_error);
  // The label stays empty here because applyStep sets it for each step.
  m_main = makeButton(ButtonKind::filled, QString(), MaterialIcon::mail);
  connect(m_main, &QPushButton::clicked, this, &PasswordResetScreen::runMainAction);
  column->addWidget(m_main);
  m_newCode = makeButton(ButtonKind::text, QStringLiteral("Send a new code"));
  connect(m_newCode, &QPushButton::clicked, this, &PasswordResetScreen::sendNewCode);
  column->addWidget(m_newCode, 0, Qt::AlignHCenter);
  column->addStretch(1);
  // This comes last because applyStep touches nearly every widget, and those pointers have no
  // value until the lines above assign them.
  applyStep();
}

QString PasswordResetScreen::errorText() const { return m_error->text(); }
QString PasswordResetScreen::infoText() const { return m_info->text(); }

// Derives the widgets' state from m_step alone and leaves the info and error texts as they are, so
// a message set just before the call stays.
void PasswordResetScreen::applyStep() {
  const bool done = m_step == PasswordResetStep::done;
  const bool code = m_step == PasswordResetStep::enterCode;
  m_heading->setText(done ? QStringLiteral("Password reset") : QStringLiteral("Reset your password"));
  m_line->setText(m_step == PasswordResetStep::enterEmail
                      ? QStringLiteral("Enter your email and we'll send a one-time code.")
                      : code ? QStringLiteral("Enter the code from the email, then pick a new password.") : QString());
  m_line->setVisible(!done);
  m_email->setVisible(!done);
  // The email stays visible but locked while a code is entered, so confirm sends the same address
  // the code was requested for.
  m_email->edit()->setEnabled(!code);
  m_code->setVisible(code);
  m_newPassword->setVisible(code);
  m_newCode->setVisible(code);
  switch (m_step) {
    case PasswordResetStep::enterEmail:
      m_main->setText(QStringLiteral("Send reset code"));
      setButtonIcon(m_main, MaterialIcon::mail);
      break;
    case PasswordResetStep::enterCode:
      m_main->setText(QStringLiteral("Set new password"));
      setButtonIcon(m_main, MaterialIcon::lockReset);
      break;
    case PasswordResetStep::done:
      m_main->setText(QStringLiteral("Back to sign in"));
      setButtonIcon(m_main, MaterialIcon::login);
      break;
  }
}

void PasswordResetScreen::setBusy(bool busy) {
  m_busy = busy;
  setButtonBusy(m_main, busy);
  m_newCode->setEnabled(!busy);
}

void PasswordResetScreen::runMainAction() {
  // Disabling the buttons is not enough, since submitting a field also lands here; this check
  // prevents a second call while one is running.
  if (m_busy) return;
  switch (m_step) {
    case PasswordResetStep::enterEmail: requestCode(); break;
    case PasswordResetStep::enterCode: confirm(); break;
    case PasswordResetStep::done:
      closePage(this);
      break;
  }
}

// Sends nothing itself: it returns to the email step, where the address can be edited again and
// the main button requests the code.
void PasswordResetScreen::sendNewCode() {
  if (m_busy || m_step != PasswordResetStep::enterCode) return;
  m_step = PasswordResetStep::enterEmail;
  m_code->setText(QString());
  m_code->clearError();
  m_error->setText(QString());
  m_info->setText(QString());
  applyStep();
}

// Ends the busy state on both outcomes. With an error the step and fields are kept, so a rejected
// code leaves the page at enterCode, ready for another try.
void PasswordResetScreen::finishCall(const std::optional<AuthError>& error, PasswordResetStep next,
                                     const QString& info) {
  setBusy(false);
  if (error) {
    m_error->setText(authErrorMessage(*error));
    return;
  }
  m_step = next;
  m_info->setText(info);
  applyStep();
}

void PasswordResetScreen::requestCode() {
  if (!m_email->validate()) return;
  // Busy is set before the service call; set afterwards, it would lock the page for good if the
  // callback ran at once.
  setBusy(true);
  m_error->setText(QString());
  // The page can be closed while the call is running; the QPointer then turns null and the
  // callback returns without touching the deleted screen.
  QPointer<PasswordResetScreen> self(this);
  m_service.forgotPassword(m_email->text().trimmed(), [self](std::optional<AuthError> error) {
    if (self.isNull()) return;
    self->finishCall(error, PasswordResetStep::enterCode,
                     QStringLiteral("If that email has an account, a reset code is on its way. Check your inbox, "
                                    "then enter the code below."));
  });
}

void PasswordResetScreen::confirm() {
  // All three results are gathered before the test, since chaining the calls with && would stop at
  // the first failure and leave later fields unchecked.
  const bool emailOk = m_email->validate();
  const bool codeOk = m_code->validate();
  const bool passwordOk = m_newPassword->validate();
  if (!emailOk || !codeOk || !passwordOk) return;
  setBusy(true);
  m_error->setText(QString());
  QPointer<PasswordResetScreen> self(this);
  // Email and code are trimmed, but the password goes out exactly as typed, because spaces at its
  // ends may be part of it.
  m_service.resetPassword(m_email->text().trimmed(), m_code->text().trimmed(), m_newPassword->text(),
                          [self](std::optional<AuthError> error) {
                            if (self.isNull()) return;
                            self->finishCall(error, PasswordResetStep::done,
                                             QStringLiteral("Your password has been reset. Sign in with your new "
                                                            "password."));
                          });
}

}  // namespace velmorin::app
