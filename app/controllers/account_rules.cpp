/*
 * Checks what is typed on the account screens and words the account chip. Each check tests for an
 * empty field first, so that case gets its own message before a format or strength rule runs. The
 * two checks for a new password share one strength test, while sign-in asks only for a non-empty
 * password. No state is kept between calls.
 */
#include "app/controllers/account_rules.h"

#include <QRegularExpression>

namespace velmorin::app {
namespace {

constexpr qsizetype kMinPasswordCodePoints = 10;

bool hasLowerCaseLetter(const QString& text) {
  for (QChar c : text) {
    // Only a to z count, so a password whose sole lowercase letter is é still fails.
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) return true;
  }
  return false;
}

// The strength rules shared by a new account's password and a reset's new one.
std::optional<QString> strengthViolation(const QString& password) {
  // Counts code points rather than UTF-16 units, so an emoji stored as a surrogate pair adds one,
  // not two.
  if (password.toUcs4().size() < kMinPasswordCodePoints) return QStringLiteral("At least 10 characters");
  if (!hasLowerCaseLetter(password)) return QStringLiteral("Needs at least one lowercase letter");
  return std::nullopt;
}

}  // namespace

std::optional<QString> emailRuleViolation(const QString& email) {
  const QString trimmed = email.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("Email is required");
  if (!trimmed.contains(QLatin1Char('@'))) return QStringLiteral("Invalid email");
  return std::nullopt;
}

std::optional<QString> signInPasswordRuleViolation(const QString& password) {
  if (password.isEmpty()) return QStringLiteral("Password is required");
  return std::nullopt;
}

std::optional<QString> newAccountPasswordRuleViolation(const QString& password) {
  if (password.isEmpty()) return QStringLiteral("Password is required");
  return strengthViolation(password);
}

std::optional<QString> passwordRuleViolation(const QString& password) {
  if (password.isEmpty()) return QStringLiteral("A new password is required");
  return strengthViolation(password);
}

std::optional<QString> codeRuleViolation(const QString& code) {
  static const QRegularExpression kDigits(QStringLiteral("^[0-9]{4,12}$"));
  // Trimming comes first, so a code pasted with spaces around it passes; a space inside, as in 12
  // 34, does not.
  const QString trimmed = code.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("The code from the email is required");
  if (!kDigits.match(trimmed).hasMatch()) return QStringLiteral("The code is the digits from the email");
  return std::nullopt;
}

QString accountChipLabel(const std::optional<QString>& email, const std::optional<QString>& entitlement,
                         int windowWidth) {
  if (!email) return QStringLiteral("Sign in");
  const QString plan = entitlement.value_or(QString()).trimmed();
  // From 600 pixels up the email leads; below that only the plan is shown, or the word Account
  // when the plan is blank.
  if (windowWidth >= 600) return plan.isEmpty() ? *email : *email + QStringLiteral(" · ") + plan;
  return plan.isEmpty() ? QStringLiteral("Account") : plan;
}

}  // namespace velmorin::app
