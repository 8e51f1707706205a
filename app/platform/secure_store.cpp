/*
 * Runs each keyring operation as a one-shot qtkeychain job and reports the outcome through the
 * caller's callback. read, write and remove follow one path: fail early when there is no session
 * bus, otherwise build a job, connect its finished signal, then start it. Without a bus the
 * failure is posted to the event loop, so the callback does not run inside the call.
 */
#include "app/platform/secure_store.h"

#include <QDBusConnection>
#include <QCoreApplication>
#include <QTimer>

#include <type_traits>

#include <qt6keychain/keychain.h>

namespace velmorin::app {
namespace {

// Sorts a failed job into no keyring or some other fault: AccessDenied, for one, leaves
// `unavailable` false.
SecureStoreError storeError(const QKeychain::Job& job) {
  const QKeychain::Error code = job.error();
  // qtkeychain answers OtherError when neither the Secret Service nor KWallet
  // answers on the session bus: that is a desktop without a keyring too.
  const bool unavailable =
      code == QKeychain::NoBackendAvailable || code == QKeychain::NotImplemented || code == QKeychain::OtherError;
  return {unavailable, job.errorString()};
}

// The keyrings of this desktop (Secret Service, KWallet) are reached over the
// session bus: without one there is no keyring at all.
std::optional<SecureStoreError> keyringMissing() {
  if (QDBusConnection::sessionBus().isConnected()) return std::nullopt;
  return SecureStoreError{true, QStringLiteral("no session bus, so no keyring can be reached")};
}

// Moves from `done` only when it returns true, so after false the caller still has a usable
// callback.
template <class Done>
bool failWithoutKeyring(Done& done) {
  std::optional<SecureStoreError> missing = keyringMissing();
  if (!missing) return false;
  QTimer::singleShot(0, QCoreApplication::instance(), [done = std::move(done), error = *missing]() mutable {
    // A ReadCallback takes a value and an error, a DoneCallback just an error; the branch that
    // does not fit is not compiled.
    if constexpr (std::is_invocable_v<Done, std::optional<QString>, std::optional<SecureStoreError>>) {
      done(std::nullopt, error);
    } else {
      done(error);
    }
  });
  return true;
}

template <class JobType>
JobType* makeJob(const QString& service, const QString& key) {
  auto* job = new JobType(service);
  // The job deletes itself after finishing, so nobody else may delete it or keep the pointer.
  job->setAutoDelete(true);
  // Secrets stay in the keyring or nowhere.
  job->setInsecureFallback(false);
  job->setKey(key);
  return job;
}

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

void KeychainSecureStore::read(const QString& key, ReadCallback done) {
  if (failWithoutKeyring(done)) return;
  auto* job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
  QObject::connect(job, &QKeychain::Job::finished, job, [job, done = std::move(done)] {
    if (job->error() == QKeychain::NoError) {
      done(job->textData(), std::nullopt);
    } else if (job->error() == QKeychain::EntryNotFound) {
      // An empty entry is told apart from a failure by leaving both arguments empty.
      done(std::nullopt, std::nullopt);
    } else {
      done(std::nullopt, storeError(*job));
    }
  });
  // Started last, once the handler is connected, so that the result cannot be missed.
  job->start();
}

void KeychainSecureStore::write(const QString& key, const QString& value, DoneCallback done) {
  if (failWithoutKeyring(done)) return;
  auto* job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
  job->setTextData(value);
  QObject::connect(job, &QKeychain::Job::finished, job, [job, done = std::move(done)] {
    done(job->error() == QKeychain::NoError ? std::nullopt : std::optional(storeError(*job)));
  });
  job->start();
}

void KeychainSecureStore::remove(const QString& key, DoneCallback done) {
  if (failWithoutKeyring(done)) return;
  auto* job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
  QObject::connect(job, &QKeychain::Job::finished, job, [job, done = std::move(done)] {
    const bool ok = job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
    done(ok ? std::nullopt : std::optional(storeError(*job)));
  });
  job->start();
}

}  // namespace velmorin::app
