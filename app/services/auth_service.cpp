/*
 * Signs users up, in and out against the account service over HTTP and keeps the resulting session
 * in a secure store. A request goes through post, which checks the address, applies the time-out
 * and hands back either an HTTP reply or an error. Sign-in then turns the reply into a session,
 * writes it to the store and makes it current only once that write has succeeded. Sign-up ends in
 * the same path, while the two password reset calls leave the session alone. Results arrive
 * through callbacks, and a change of session is announced by sessionChanged.
 */
#include "app/services/auth_service.h"

#include "app/services/account_settings.h"
#include "app/util/json_text.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace velmorin::app {
namespace {

// Carries no zone offset, so the text means local time: toJson converts to local time before
// writing, and fromJson reads it back as such.
const QString kExpiryFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
// One hour, used when the sign-in reply has no expires_in or has it as null.
constexpr qint64 kDefaultLifetimeSeconds = 3600;

// The first and last local times whose stored form reads back.
QDateTime earliestStoredExpiry() { return QDateTime(QDate(1, 1, 1), QTime(0, 0)); }
QDateTime latestStoredExpiry() { return QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999)); }

void logAuth(const QString& text) { qDebug().noquote() << QStringLiteral("auth: ") + text; }

bool isLoopbackHost(const QString& host) {
  if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// A text field of a reply object: the text, none when absent or null, or an
// error when it has another type.
std::variant<std::optional<QString>, AuthError> optionalText(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined() || value.isNull()) return std::optional<QString>();
  if (!value.isString()) return AuthError::other(QStringLiteral("sign-in reply field %1 is not a text").arg(key));
  return std::optional<QString>(value.toString());
}

}  // namespace

// Entitlements build on each other: "pro+cloud" counts as pro too, so it must be listed here as
// well as in hasCloudSync. The comparison is exact, and an unknown value grants neither.
bool AuthSession::isPro() const {
  return entitlement == QLatin1String("pro") || entitlement == QLatin1String("pro+cloud");
}

bool AuthSession::hasCloudSync() const { return entitlement == QLatin1String("pro+cloud"); }

// The field names have to match those fromJson asks for, or a saved session would not be restored
// at the next start.
QByteArray AuthSession::toJson() const {
  return orderedJsonObject({
      {QStringLiteral("user_id"), userId},
      {QStringLiteral("email"), email},
      {QStringLiteral("access_token"), accessToken},
      {QStringLiteral("refresh_token"), refreshToken},
      {QStringLiteral("expires_at"), expiresAt.toLocalTime().toString(kExpiryFormat)},
      {QStringLiteral("entitlement"), entitlement},
  });
}

// All or nothing: malformed JSON, a field that is missing or not a text, or an unreadable expiry
// gives no session at all. Empty texts pass, except for the expiry, which has to parse.
std::optional<AuthSession> AuthSession::fromJson(const QByteArray& json) {
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  for (const char* key : {"user_id", "email", "access_token", "refresh_token", "expires_at", "entitlement"}) {
    if (!object.value(QLatin1String(key)).isString()) return std::nullopt;
  }
  const QString expiryText = object.value(QLatin1String("expires_at")).toString();
  QDateTime expiry = QDateTime::fromString(expiryText, Qt::ISODateWithMs);
  // Second attempt for an expiry that the format with milliseconds did not accept.
  if (!expiry.isValid()) expiry = QDateTime::fromString(expiryText, Qt::ISODate);
  if (!expiry.isValid()) return std::nullopt;
  AuthSession session;
  session.userId = object.value(QLatin1String("user_id")).toString();
  session.email = object.value(QLatin1String("email")).toString();
  session.accessToken = object.value(QLatin1String("access_token")).toString();
  session.refreshToken = object.value(QLatin1String("refresh_token")).toString();
  session.expiresAt = expiry.toLocalTime();
  session.entitlement = object.value(QLatin1String("entitlement")).toString();
  return session;
}

// Answers the text to show the user, or nothing when the address can be used. https passes for any
// host; http passes just for a loopback host and with allowLoopbackHttp set.
std::optional<QString> serviceAddressProblem(const AuthConfig& config) {
  const QUrl& url = config.baseUrl;
  if (url.isEmpty() || !url.isValid() || url.host().isEmpty()) return QString::fromUtf8(AuthTexts::kNotConfigured);
  // A base address may hold scheme, host, port and path. post replaces the path alone, so a query
  // or fragment would otherwise be carried into each request.
  if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
    return QString::fromUtf8(AuthTexts::kNotConfigured);
  }
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return std::nullopt;
  if (scheme == QLatin1String("http") && config.allowLoopbackHttp && isLoopbackHost(url.host())) return std::nullopt;
  return QString::fromUtf8(AuthTexts::kNotSecure);
}

// The service's own text wins, even for status 429. With the prefix "Login failed", an error field
// "Wrong password" gives "Login failed: Wrong password". Without a usable error field, 429 gives
// the text about too many attempts and other statuses give the bare prefix.
QString authFailureMessage(int status, const QByteArray& body, const QString& prefix) {
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
  if (parseError.error == QJsonParseError::NoError && document.isObject()) {
    const QJsonValue error = document.object().value(QLatin1String("error"));
    if (error.isString() && !error.toString().isEmpty()) return prefix + QStringLiteral(": ") + error.toString();
  }
  if (status == 429) return QString::fromUtf8(AuthTexts::kTooManyAttempts);
  return prefix;
}

// Only errors of kind userMessage reach the user word for word. For others the detail goes to the
// debug log and the user sees a general text.
QString authErrorMessage(const AuthError& error) {
  if (error.kind == AuthError::Kind::userMessage) return error.text;
  logAuth(error.text);
  return QString::fromUtf8(AuthTexts::kSomethingWrong);
}

// Starts restoring at once, which needs m_store to be set already. Until the store has answered,
// m_restored is not set by restore, so having no session yet doesn't mean that none is stored.
AuthService::AuthService(AuthConfig config, std::shared_ptr<SecureStore> store, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_store(std::move(store)),
      m_network(new QNetworkAccessManager(this)) {
  restore();
}

AuthService::~AuthService() = default;

// The application object owns the service and deletes it, which sets the QPointer to null; a later
// call then makes a new one instead of using a dangling pointer. Call it while a QCoreApplication
// exists, or the service gets no owner.
AuthService& AuthService::instance() {
  static QPointer<AuthService> service;
  if (service.isNull()) {
    service = new AuthService(accountServiceConfig(), std::make_shared<KeychainSecureStore>(QStringLiteral("Velmorin")),
                              QCoreApplication::instance());
  }
  return *service;
}

// Announces the session without comparing it to the previous one, so listeners may be told of the
// same state again.
void AuthService::setSession(std::optional<AuthSession> session) {
  m_session = std::move(session);
  emit sessionChanged();
}

void AuthService::restore() {
  // The store may answer after the service has been destroyed, so the callback holds a guarded
  // pointer and checks it first.
  QPointer<AuthService> self(this);
  m_store->read(QString::fromLatin1(kSessionKey),
                [self](std::optional<QString> value, std::optional<SecureStoreError> error) {
                  if (self.isNull()) return;
                  // Both flags are set before setSession emits, so that a listener of
                  // sessionChanged already sees the final state.
                  self->m_restored = true;
                  if (error && error->unavailable) self->m_storeUnavailable = true;
                  // An unreadable or malformed stored session is ignored, not deleted.
                  std::optional<AuthSession> session;
                  if (!error && value) session = AuthSession::fromJson(value->toUtf8());
                  // Called without a session too, so that listeners learn that restoring is over.
                  self->setSession(std::move(session));
                });
}

std::optional<AuthError> AuthService::refusalBeforeSending() const {
  if (auto problem = serviceAddressProblem(m_config)) return AuthError::message(*problem);
  return std::nullopt;
}

// An HTTP answer of any status comes back as an HttpReply, and judging it is up to the caller.
// Redirects are not followed, so a 302 arrives as an ordinary status and counts as a failure in
// the callers here.
void AuthService::post(const QString& path, const QByteArray& jsonBody, PostCallback done) {
  if (auto refusal = refusalBeforeSending()) {
    // Deferred to the event loop so that a refusal, like a network answer, reaches `done` after
    // post has returned. Callers need not expect the callback during their own call.
    QTimer::singleShot(0, this, [done = std::move(done), refusal = *refusal] { done(refusal); });
    return;
  }
  QUrl url = m_config.baseUrl;
  // Keeps a path in the base address and avoids a double slash: "/api/" with "/login" becomes
  // "/api/login", and so does "/api".
  QString basePath = url.path();
  while (basePath.endsWith(QLatin1Char('/'))) basePath.chop(1);
  url.setPath(basePath + path);

  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  // The password never follows a redirect to another address.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* reply = m_network->post(request, jsonBody);

  // The timer is a child of the reply and goes away with it, so it can't fire for a reply that has
  // been deleted.
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  // Shared by both handlers. It is set before abort, because aborting also emits finished, and
  // that handler has to tell a time-out from other failures.
  auto timedOut = std::make_shared<bool>(false);
  connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
    *timedOut = true;
    reply->abort();
  });
  timer->start(m_config.timeoutMs);

  connect(reply, &QNetworkReply::finished, this, [this, reply, timedOut, path, done = std::move(done)] {
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Tests for a status rather than for a reply error, because Qt reports answers such as 401 as
    // errors too. Those are real answers, and their body may hold the text for the user.
    if (*timedOut || !status.isValid()) {
      // Not an answer of the service: it could not be reached in time.
      logAuth(*timedOut ? QStringLiteral("POST %1 timed out after %2 ms").arg(path).arg(m_config.timeoutMs)
                        : QStringLiteral("POST %1: %2").arg(path, reply->errorString()));
      done(AuthError::message(QString::fromUtf8(AuthTexts::kUnreachable)));
      return;
    }
    done(HttpReply{status.toInt(), reply->readAll()});
  });
}

// When this answers true it has already arranged for `done` to run, so the caller must return
// without sending anything or calling `done` again.
bool AuthService::refuseWithoutKeyring(const SessionCallback& done) {
  if (!m_storeUnavailable) return false;
  // Nothing could be kept: the password is not sent at all.
  QTimer::singleShot(0, this, [done] { done(AuthError::message(QString::fromUtf8(AuthTexts::kNoKeyring))); });
  return true;
}

// The session takes its email address from this argument, as the reply's fields are not read for
// one. A success reaches `done` after the session has been stored and made current.
void AuthService::signIn(const QString& email, const QString& password, SessionCallback done) {
  if (refuseWithoutKeyring(done)) return;
  const QByteArray body =
      orderedJsonObject({{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
  post(QStringLiteral("/login"), body, [this, email, done = std::move(done)](std::variant<HttpReply, AuthError> r) {
    if (auto* error = std::get_if<AuthError>(&r)) {
      done(*error);
      return;
    }
    completeSignIn(email, std::get<HttpReply>(r), std::move(done));
  });
}

// Works on its arguments alone, with the current time passed in, so the same input gives the same
// result.
AuthResult<AuthSession> sessionFromSignInReply(const QString& email, const QByteArray& body, const QDateTime& now) {
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
    return AuthError::other(QStringLiteral("sign-in reply is not a JSON object"));
  }
  const QJsonObject object = document.object();

  qint64 lifetime = kDefaultLifetimeSeconds;
  const QJsonValue expiresIn = object.value(QLatin1String("expires_in"));
  if (!expiresIn.isUndefined() && !expiresIn.isNull()) {
    const double seconds = expiresIn.toDouble(std::nan(""));
    // Rejects non-numbers, including a text such as "3600", and fractions such as 3600.5. The
    // limit of 1e12 seconds, more than 31,000 years, keeps the conversion to qint64 and the later
    // addition in range. Negative values pass and give an expiry in the past.
    if (!expiresIn.isDouble() || std::floor(seconds) != seconds || std::abs(seconds) > 1e12) {
      return AuthError::other(QStringLiteral("sign-in reply field expires_in is not an integer"));
    }
    lifetime = static_cast<qint64>(seconds);
  }

  std::optional<QString> texts[4];
  // The order matters: entries 0 to 2 are required below and entry 3 is optional, with "free" as
  // its default. A null counts as absent, an empty text as present.
  const char* const keys[4] = {"user_id", "access_token", "refresh_token", "entitlement"};
  for (int i = 0; i < 4; ++i) {
    auto field = optionalText(object, QLatin1String(keys[i]));
    if (auto* error = std::get_if<AuthError>(&field)) return *error;
    texts[i] = std::get<std::optional<QString>>(field);
  }
  if (!texts[0] || !texts[1] || !texts[2]) return AuthError::message(QString::fromUtf8(AuthTexts::kUnexpectedLogin));
  AuthSession session;
  session.userId = *texts[0];
  session.email = email;
  session.accessToken = *texts[1];
  session.refreshToken = *texts[2];
  // The stored form writes four-digit years: an expiry beyond them is kept
  // as the last (or first) time it can hold, so that the session reads back.
  session.expiresAt = std::clamp(now.addSecs(lifetime), earliestStoredExpiry(), latestStoredExpiry());
  session.entitlement = texts[3].value_or(QStringLiteral("free"));
  return session;
}

// Any status but 200 ends here with a message made from the reply, and the current session stays
// as it was.
void AuthService::completeSignIn(const QString& email, const HttpReply& reply, SessionCallback done) {
  if (reply.status != 200) {
    done(AuthError::message(authFailureMessage(reply.status, reply.body, QStringLiteral("Login failed"))));
    return;
  }
  AuthResult<AuthSession> session = sessionFromSignInReply(email, reply.body, QDateTime::currentDateTime());
  if (auto* error = std::get_if<AuthError>(&session)) {
    done(std::move(*error));
    return;
  }
  persist(std::get<AuthSession>(session), std::move(done));
}

// Stores first and makes current second, so a failed write leaves the previous session in place.
// On success sessionChanged is emitted before `done` runs. If the service is gone by the time the
// store answers, `done` is not called.
void AuthService::persist(const AuthSession& session, SessionCallback done) {
  QPointer<AuthService> self(this);
  m_store->write(QString::fromLatin1(kSessionKey), QString::fromUtf8(session.toJson()),
                 [self, session, done = std::move(done)](std::optional<SecureStoreError> error) {
                   if (self.isNull()) return;
                   if (error) {
                     // Keeps nothing: the session is neither current nor announced.
                     if (error->unavailable) {
                       // Remembered so that refuseWithoutKeyring can turn away later sign-ins and
                       // sign-ups before a password is sent.
                       self->m_storeUnavailable = true;
                       done(AuthError::message(QString::fromUtf8(AuthTexts::kNoKeyring)));
                     } else {
                       done(AuthError::other(QStringLiteral("saving the session: ") + error->text));
                     }
                     return;
                   }
                   self->setSession(session);
                   done(session);
                 });
}

// Takes two requests: a 201 creates the account, then signIn fetches the session with the same
// email and password. An error after the 201 therefore comes from the sign-in, when the account
// already exists.
void AuthService::signUp(const QString& email, const QString& password, const std::optional<QString>& displayName,
                         SessionCallback done) {
  if (refuseWithoutKeyring(done)) return;
  QList<std::pair<QString, QString>> fields = {{QStringLiteral("email"), email},
                                               {QStringLiteral("password"), password}};
  // Without a display name the field is left out altogether, not sent as null or empty.
  if (displayName) fields.append({QStringLiteral("display_name"), *displayName});
  post(QStringLiteral("/signup"), orderedJsonObject(fields),
       [this, email, password, done = std::move(done)](std::variant<HttpReply, AuthError> r) {
         if (auto* error = std::get_if<AuthError>(&r)) {
           done(*error);
           return;
         }
         const HttpReply& reply = std::get<HttpReply>(r);
         if (reply.status != 201) {
           done(AuthError::message(authFailureMessage(reply.status, reply.body, QStringLiteral("Signup failed"))));
           return;
         }
         signIn(email, password, std::move(done));
       });
}

void AuthService::forgotPassword(const QString& email, DoneCallback done) {
  post(QStringLiteral("/password/forgot"), orderedJsonObject({{QStringLiteral("email"), email}}),
       expectOk(QStringLiteral("Couldn't send the reset code"), std::move(done)));
}

void AuthService::resetPassword(const QString& email, const QString& code, const QString& newPassword,
                                DoneCallback done) {
  const QByteArray body = orderedJsonObject({{QStringLiteral("email"), email},
                                             {QStringLiteral("code"), code},
                                             {QStringLiteral("new_password"), newPassword}});
  post(QStringLiteral("/password/reset"), body,
       expectOk(QStringLiteral("Couldn't reset your password"), std::move(done)));
}

// Adapts a callback that only wants to know about success to the form post expects. No value means
// success, which is status 200 alone; the prefix begins the message for other statuses. It
// captures nothing of the service itself.
AuthService::PostCallback AuthService::expectOk(const QString& prefix, DoneCallback done) {
  return [prefix, done = std::move(done)](std::variant<HttpReply, AuthError> r) {
    if (auto* error = std::get_if<AuthError>(&r)) {
      done(*error);
      return;
    }
    // Neither reset call reads a successful reply's body.
    const HttpReply& reply = std::get<HttpReply>(r);
    done(reply.status == 200 ? std::nullopt
                             : std::optional(AuthError::message(authFailureMessage(reply.status, reply.body, prefix))));
  };
}

// Mirrors persist: the stored entry goes first, and the session is dropped just when that worked.
// After a failed removal the user stays signed in, so what is in memory still matches what the
// next start would restore.
void AuthService::signOut(DoneCallback done) {
  QPointer<AuthService> self(this);
  m_store->remove(QString::fromLatin1(kSessionKey), [self, done = std::move(done)](std::optional<SecureStoreError> error) {
    if (self.isNull()) return;
    if (error) {
      done(AuthError::other(QStringLiteral("forgetting the session: ") + error->text));
      return;
    }
    self->setSession(std::nullopt);
    done(std::nullopt);
  });
}

}  // namespace velmorin::app
