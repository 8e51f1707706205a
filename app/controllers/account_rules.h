// The input rules of the account screens: each answers the first failing
// rule's message, or none when the input passes.
#pragma once

#include <QString>

#include <optional>

namespace velmorin::app {

std::optional<QString> emailRuleViolation(const QString& email);
// Sign-in only asks for a password; creating an account asks for a strong one.
std::optional<QString> signInPasswordRuleViolation(const QString& password);
std::optional<QString> newAccountPasswordRuleViolation(const QString& password);
// The new password of a reset.
std::optional<QString> passwordRuleViolation(const QString& password);
std::optional<QString> codeRuleViolation(const QString& code);

// The account chip's label for the session's email and plan (none when signed
// out) in a window `windowWidth` logical pixels wide.
QString accountChipLabel(const std::optional<QString>& email, const std::optional<QString>& entitlement,
                         int windowWidth);

}  // namespace velmorin::app
