#pragma once
// Helpers of the application's shell tests: a secure store in memory, an
// account server on loopback, waiting on the event loop, a debug-output
// recorder and a check that a widget draws something.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <functional>
#include <optional>

#include "app/platform/secure_store.h"
#include "app/services/auth_service.h"

class QWidget;

namespace velmorin::apptest {

// Runs the event loop until `done` holds or `ms` have passed; whether it holds.
bool waitUntil(const std::function<bool()>& done, int ms = 5000);

// The ceiling of a wait for the engine's answer or a background job's (an
// edit, a redraw, a look at a cell, a file written or removed off the UI
// thread): the wait ends as soon as the answer is in, and the ceiling only
// ends a test whose answer never comes, long after the slowest answer of a
// machine running many test programs at once (five seconds ran out there).
constexpr int kEngineAnswerMs = 60000;

// The secure store's one double: values in memory, answered on the event loop,
// with switches for a missing keyring and for failing writes and deletes.
class FakeSecureStore : public app::SecureStore {
 public:
  QMap<QString, QString> values;
  bool unavailable = false;
  bool failWrites = false;
  bool failRemoves = false;
  int reads = 0;
  int writes = 0;

  void read(const QString& key, ReadCallback done) override;
  void write(const QString& key, const QString& value, DoneCallback done) override;
  void remove(const QString& key, DoneCallback done) override;

 private:
  // Answers are queued on this object, so a store that goes (with the
  // service that asked) takes its unanswered calls with it.
  QObject m_answers;
};

// An HTTP/1.1 account server on 127.0.0.1 that answers each request from a
// table of canned replies by path and records what it received.
class FakeAccountServer : public QObject {
  Q_OBJECT
 public:
  struct Reply {
    int status = 200;
    QByteArray body;
    bool silent = false;  // never answer (the client's time-out must end the call)
  };
  struct Request {
    QString method;
    QString path;
    QMap<QByteArray, QByteArray> headers;  // lower-case names
    QByteArray body;
  };

  FakeAccountServer();
  QString baseUrl() const;
  // Replies for a path, in turn; the last one repeats.
  void setReplies(const QString& path, QList<Reply> replies);
  void setReply(const QString& path, Reply reply) { setReplies(path, {std::move(reply)}); }
  QList<Request> requests;

 private:
  void onConnection();
  QTcpServer m_server;
  QHash<QString, QList<Reply>> m_replies;
};

// The account client's settings for `server`: its loopback http:// address,
// allowed for tests only, and a short time-out.
app::AuthConfig loopbackConfig(const FakeAccountServer& server, int timeoutMs = 3000);

// Records every debug, warning and info line while it lives.
class MessageRecorder {
 public:
  MessageRecorder();
  ~MessageRecorder();
  QStringList lines() const;
  bool contains(const QString& text) const;
};

// Whether the widget, drawn into an image, shows more than one colour.
bool drawsSomething(QWidget* widget);

}  // namespace velmorin::apptest
