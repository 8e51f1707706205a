// The per-user secure key-value store: the operating system's keyring.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace velmorin::app {

struct SecureStoreError {
  bool unavailable = false;  // no keyring can be reached on this system
  QString text;
};

// Asynchronous: every callback runs later on the calling thread's event loop.
class SecureStore {
 public:
  using ReadCallback = std::function<void(std::optional<QString> value, std::optional<SecureStoreError> error)>;
  using DoneCallback = std::function<void(std::optional<SecureStoreError> error)>;

  virtual ~SecureStore() = default;
  // The value under `key`; none (and no error) when the key holds nothing.
  virtual void read(const QString& key, ReadCallback done) = 0;
  virtual void write(const QString& key, const QString& value, DoneCallback done) = 0;
  // Deleting a key that holds nothing is no error.
  virtual void remove(const QString& key, DoneCallback done) = 0;
};

// The system keyring through qtkeychain. It never falls back to a plain-text
// file: without a keyring every call fails with `unavailable` set.
class KeychainSecureStore : public SecureStore {
 public:
  explicit KeychainSecureStore(QString service);
  void read(const QString& key, ReadCallback done) override;
  void write(const QString& key, const QString& value, DoneCallback done) override;
  void remove(const QString& key, DoneCallback done) override;

 private:
  QString m_service;
};

}  // namespace velmorin::app
