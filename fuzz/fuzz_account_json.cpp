// Fuzzes the account service's reading of JSON: the stored session, a
// sign-in reply and the "error" text of a refused request, all from the same
// input. A session that a sign-in reply gives must be stored in a form that
// reads back to the same session; a sign-in reply that gives none says why;
// a refusal's text is the prefix, the prefix and the service's text, or the
// too-many-attempts sentence.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <variant>

#include "app/services/auth_service.h"

namespace {

using namespace velmorin::app;

void check(bool ok) {
  if (!ok) std::abort();
}

void checkStoredFormReadsBack(const AuthSession& session) {
  const std::optional<AuthSession> again = AuthSession::fromJson(session.toJson());
  check(again.has_value() && *again == session);
}

void checkRefusalText(int status, const QByteArray& body) {
  const QString prefix = QStringLiteral("Login failed");
  const QString text = authFailureMessage(status, body, prefix);
  check(text == prefix || text.startsWith(prefix + QStringLiteral(": ")) ||
        (status == 429 && text == QString::fromUtf8(AuthTexts::kTooManyAttempts)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  (void)AuthSession::fromJson(json);

  // A fixed sign-in time keeps every run of an input alike.
  const QDateTime signedInAt(QDate(2026, 3, 14), QTime(9, 26, 53, 589));
  const AuthResult<AuthSession> reply = sessionFromSignInReply(QStringLiteral("stitcher@example.com"), json, signedInAt);
  if (const auto* session = std::get_if<AuthSession>(&reply)) {
    check(session->email == QStringLiteral("stitcher@example.com"));
    checkStoredFormReadsBack(*session);
  } else {
    check(!std::get<AuthError>(reply).text.isEmpty());
  }

  checkRefusalText(400, json);
  checkRefusalText(429, json);
  return 0;
}
