/*
 * The store and the server answer only while the calling thread's event loop runs, so a test
 * starts a call and then spins the loop until the outcome shows. The server gathers a request from
 * its socket, records it, picks the next canned reply for its path and closes the connection.
 * Recorded log lines live in one process-wide list behind a mutex, fed by a message handler that
 * stays installed while at least one recorder exists.
 */
#include "shell_test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>

namespace velmorin::apptest {

// The condition is tested before the deadline, so one that already holds succeeds even with ms =
// 0.
bool waitUntil(const std::function<bool()>& done, int ms) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    // Returns at once when nothing is pending, so a slow condition is polled in a busy loop.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

namespace {
// The leading true sets a missing keyring apart from a refused write or delete, which pass false.
app::SecureStoreError keyringMissing() { return {true, QStringLiteral("No keyring daemon")}; }
}  // namespace

// The call is counted now, but the switch and the value are looked up when the answer runs, so
// changes made in between count. An absent key gives no value and no error.
void FakeSecureStore::read(const QString& key, ReadCallback done) {
  ++reads;
  QTimer::singleShot(0, &m_answers, [this, key, done = std::move(done)] {
    if (unavailable) return done(std::nullopt, keyringMissing());
    done(values.contains(key) ? std::optional(values.value(key)) : std::nullopt, std::nullopt);
  });
}

// Refused writes are counted too, and leave the values as they were. A missing keyring takes
// precedence over failWrites.
void FakeSecureStore::write(const QString& key, const QString& value, DoneCallback done) {
  ++writes;
  QTimer::singleShot(0, &m_answers, [this, key, value, done = std::move(done)] {
    if (unavailable) return done(keyringMissing());
    if (failWrites) return done(app::SecureStoreError{false, QStringLiteral("write refused")});
    values.insert(key, value);
    done(std::nullopt);
  });
}

void FakeSecureStore::remove(const QString& key, DoneCallback done) {
  QTimer::singleShot(0, &m_answers, [this, key, done = std::move(done)] {
    if (unavailable) return done(keyringMissing());
    if (failRemoves) return done(app::SecureStoreError{false, QStringLiteral("delete refused")});
    values.remove(key);
    done(std::nullopt);
  });
}

FakeAccountServer::FakeAccountServer() {
  // Port 0 lets the system pick a free port, so test programs running side by side do not collide.
  m_server.listen(QHostAddress::LocalHost, 0);
  connect(&m_server, &QTcpServer::newConnection, this, &FakeAccountServer::onConnection);
}

QString FakeAccountServer::baseUrl() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

// Replaces whatever was left for the path. The key is the request target as sent, including any
// query string.
void FakeAccountServer::setReplies(const QString& path, QList<Reply> replies) { m_replies.insert(path, replies); }

void FakeAccountServer::onConnection() {
  while (QTcpSocket* socket = m_server.nextPendingConnection()) {
    // A request may arrive in several pieces, so each connection keeps its bytes here between
    // reads.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
      *buffer += socket->readAll();
      const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
      if (headerEnd < 0) return;
      Request request;
      const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      request.method = QString::fromLatin1(first.value(0));
      request.path = QString::fromLatin1(first.value(1));
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
      }
      const int length = request.headers.value("content-length").toInt();
      // The 4 is the blank line's "\r\n\r\n". With 100 header bytes and a content length of 20,
      // parsing waits for 124 bytes; a missing length counts as 0.
      if (buffer->size() < headerEnd + 4 + length) return;
      request.body = buffer->mid(headerEnd + 4, length);
      buffer->remove(0, headerEnd + 4 + length);
      requests.append(request);

      QList<Reply>& queue = m_replies[request.path];
      Reply reply = queue.isEmpty() ? Reply{404, QByteArray()} : queue.first();
      // Replies 500 then 200 give 500 once and 200 from then on. This comes before the silent
      // check, so a silent reply is used up as well.
      if (queue.size() > 1) queue.removeFirst();
      if (reply.silent) return;
      QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Reply\r\n";
      out += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
             "\r\nConnection: close\r\n\r\n" + reply.body;
      socket->write(out);
      socket->disconnectFromHost();
    });
  }
}

app::AuthConfig loopbackConfig(const FakeAccountServer& server, int timeoutMs) {
  app::AuthConfig config;
  config.baseUrl = QUrl(server.baseUrl());
  config.timeoutMs = timeoutMs;
  config.allowLoopbackHttp = true;
  return config;
}

namespace {
QMutex g_linesMutex;
QStringList g_lines;
QtMessageHandler g_previous = nullptr;
int g_recorders = 0;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  {
    QMutexLocker lock(&g_linesMutex);
    // The lock covers just the append, so other threads can log while the previous handler prints.
    g_lines.append(text);
  }
  if (g_previous) g_previous(type, context, text);
}
}  // namespace

MessageRecorder::MessageRecorder() {
  QMutexLocker lock(&g_linesMutex);
  // The list is shared, so a nested recorder also drops the lines of the outer one.
  g_lines.clear();
  if (g_recorders++ == 0) g_previous = qInstallMessageHandler(recordMessage);
}

MessageRecorder::~MessageRecorder() {
  QMutexLocker lock(&g_linesMutex);
  if (--g_recorders == 0) qInstallMessageHandler(g_previous);
}

QStringList MessageRecorder::lines() const {
  QMutexLocker lock(&g_linesMutex);
  return g_lines;
}

// Must not take the mutex itself: lines() locks it, and a QMutex locked twice by one thread
// deadlocks.
bool MessageRecorder::contains(const QString& text) const {
  for (const QString& line : lines()) {
    if (line.contains(text)) return true;
  }
  return false;
}

bool drawsSomething(QWidget* widget) {
  const QImage image = widget->grab().toImage();
  if (image.isNull() || image.width() == 0 || image.height() == 0) return false;
  // VELMORIN_TEST_GRAB_DIR keeps every grab for a look by eye.
  const QString dir = qEnvironmentVariable("VELMORIN_TEST_GRAB_DIR");
  if (!dir.isEmpty()) {
    static int counter = 0;
    image.save(QStringLiteral("%1/%2-%3.png").arg(dir).arg(++counter).arg(QString::fromLatin1(widget->metaObject()->className()).section(QStringLiteral("::"), -1)));
  }
  const QRgb first = image.pixel(0, 0);
  // Samples every second pixel in both directions against the top-left one, so a lone one-pixel
  // line at x = 3 goes unnoticed.
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      if (image.pixel(x, y) != first) return true;
    }
  }
  return false;
}

}  // namespace velmorin::apptest
