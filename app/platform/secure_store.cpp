#include "app/platform/secure_store.h"

#include <qt6keychain/keychain.h>

namespace velmorin::app {
namespace {

SecureStoreError storeError(const QKeychain::Job& job) {
  const QKeychain::Error code = job.error();
  const bool unavailable = code == QKeychain::NoBackendAvailable || code == QKeychain::NotImplemented;
  return {unavailable, job.errorString()};
}

template <class JobType>
JobType* makeJob(const QString& service, const QString& key) {
  auto* job = new JobType(service);
  job->setAutoDelete(true);
  // Secrets stay in the keyring or nowhere.
  job->setInsecureFallback(false);
  job->setKey(key);
  return job;
}

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

void KeychainSecureStore::read(const QString& key, ReadCallback done) {
  auto* job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
  QObject::connect(job, &QKeychain::Job::finished, job, [job, done = std::move(done)] {
    if (job->error() == QKeychain::NoError) {
      done(job->textData(), std::nullopt);
    } else if (job->error() == QKeychain::EntryNotFound) {
      done(std::nullopt, std::nullopt);
    } else {
      done(std::nullopt, storeError(*job));
    }
  });
  job->start();
}

void KeychainSecureStore::write(const QString& key, const QString& value, DoneCallback done) {
  auto* job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
  job->setTextData(value);
  QObject::connect(job, &QKeychain::Job::finished, job, [job, done = std::move(done)] {
    done(job->error() == QKeychain::NoError ? std::nullopt : std::optional(storeError(*job)));
  });
  job->start();
}

void KeychainSecureStore::remove(const QString& key, DoneCallback done) {
  auto* job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
  QObject::connect(job, &QKeychain::Job::finished, job, [job, done = std::move(done)] {
    const bool ok = job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
    done(ok ? std::nullopt : std::optional(storeError(*job)));
  });
  job->start();
}

}  // namespace velmorin::app
