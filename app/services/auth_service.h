// The client of the account web service: sign-in, sign-up, password reset and
// the signed-in session kept in the secure store.
#pragma once

#include "app/platform/secure_store.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace velmorin::app {

// The secure-store key of the one stored session.
inline constexpr char kSessionKey[] = "velmorin.session.v1";

// A signed-in session. The tokens are kept, never shown, sent or logged.
class AuthSession {
 public:
  QString userId;
  QString email;
  QString accessToken;
  QString refreshToken;
  QDateTime expiresAt;  // local time
  QString entitlement;  // "free", "pro" or "pro+cloud"

  bool isPro() const;
  bool hasCloudSync() const;

  // The stored form: a JSON object of the six keys, in field order.
  QByteArray toJson() const;
  // Reads the stored form; none unless all six keys are texts and the expiry parses.
  static std::optional<AuthSession> fromJson(const QByteArray& json);

  bool operator==(const AuthSession&) const = default;
};

// A failed account call: either worded for the user (`userMessage`) or any
// other failure, whose `detail` goes to the debug console only.
struct AuthError {
  enum class Kind { userMessage, other };
  Kind kind = Kind::other;
  QString text;

  static AuthError message(QString text) { return {Kind::userMessage, std::move(text)}; }
  static AuthError other(QString detail) { return {Kind::other, std::move(detail)}; }
};

template <class T>
using AuthResult = std::variant<T, AuthError>;

// Where the account service is and how long a request may take.
struct AuthConfig {
  QUrl baseUrl;  // an https:// origin, optionally with a base path
  int timeoutMs = 20000;
  // Lets tests talk to a local server over plain http://127.0.0.1. Never read
  // from the user's settings.
  bool allowLoopbackHttp = false;
};

// Why the service address cannot be used (the user text), or none when it can.
std::optional<QString> serviceAddressProblem(const AuthConfig& config);

// The user text for a refused request: the reply's "error" text after the
// prefix, else the too-many-attempts sentence for 429, else the prefix.
QString authFailureMessage(int status, const QByteArray& body, const QString& prefix);

// The session that a sign-in reply's body gives for `email`, signed in at
// `now`: the service's texts, the expiry `now` plus "expires_in" seconds (an
// hour when absent or null) and the plan ("free" when absent or null). An
// error when the body is not a JSON object, a field has the wrong type, or
// one of the three texts is missing.
AuthResult<AuthSession> sessionFromSignInReply(const QString& email, const QByteArray& body, const QDateTime& now);

// The user text of any failure of the calls below.
QString authErrorMessage(const AuthError& error);

// The user texts the service words itself.
namespace AuthTexts {
inline const char kUnreachable[] = "Couldn't reach Velmorin. Check your connection and try again.";
inline const char kUnexpectedLogin[] = "Login failed: unexpected response from the server.";
inline const char kTooManyAttempts[] = "Too many attempts. Wait a minute, then try again.";
inline const char kSomethingWrong[] = "Something went wrong signing in. Please try again.";
inline const char kNoKeyring[] =
    "Signing in isn't available: this device has no system keyring to keep your session safely.";
inline const char kNotConfigured[] = "Signing in isn't available: no account service is set up.";
inline const char kNotSecure[] = "Signing in isn't available: the account service address must start with https://.";
}  // namespace AuthTexts

class AuthService : public QObject {
  Q_OBJECT
 public:
  using SessionCallback = std::function<void(AuthResult<AuthSession>)>;
  using DoneCallback = std::function<void(std::optional<AuthError>)>;

  // Starts reading the stored session at once (not awaited).
  AuthService(AuthConfig config, std::shared_ptr<SecureStore> store, QObject* parent = nullptr);
  ~AuthService() override;

  // The process-wide service over the system keyring and the configured address,
  // made on first use.
  static AuthService& instance();

  const std::optional<AuthSession>& currentSession() const { return m_session; }
  // Whether the stored session has been read (found or not).
  bool restored() const { return m_restored; }
  // False once the secure store said that no keyring is available.
  bool storeAvailable() const { return !m_storeUnavailable; }

  void signIn(const QString& email, const QString& password, SessionCallback done);
  void signUp(const QString& email, const QString& password, const std::optional<QString>& displayName,
              SessionCallback done);
  void forgotPassword(const QString& email, DoneCallback done);
  void resetPassword(const QString& email, const QString& code, const QString& newPassword, DoneCallback done);
  void signOut(DoneCallback done);

 signals:
  // The session changed: read currentSession() for the new one (none when signed out).
  void sessionChanged();

 private:
  struct HttpReply {
    int status = 0;
    QByteArray body;
  };
  using PostCallback = std::function<void(std::variant<HttpReply, AuthError>)>;

  void restore();
  void post(const QString& path, const QByteArray& jsonBody, PostCallback done);
  void completeSignIn(const QString& email, const HttpReply& reply, SessionCallback done);
  void persist(const AuthSession& session, SessionCallback done);
  std::optional<AuthError> refusalBeforeSending() const;
  bool refuseWithoutKeyring(const SessionCallback& done);
  static PostCallback expectOk(const QString& prefix, DoneCallback done);
  void setSession(std::optional<AuthSession> session);

  AuthConfig m_config;
  std::shared_ptr<SecureStore> m_store;
  QNetworkAccessManager* m_network;
  std::optional<AuthSession> m_session;
  bool m_restored = false;
  bool m_storeUnavailable = false;
};

}  // namespace velmorin::app
