#include "app/platform/keep_awake.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace velmorin::app {
namespace {

const char* const kService = "org.freedesktop.ScreenSaver";
const char* const kPath = "/org/freedesktop/ScreenSaver";
const char* const kInterface = "org.freedesktop.ScreenSaver";

}  // namespace

KeepAwake& KeepAwake::instance() {
  static KeepAwake* keepAwake = new KeepAwake();
  return *keepAwake;
}

void KeepAwake::setEnabled(bool on) {
  if (on == m_wanted) return;
  m_wanted = on;
  apply();
}

// Brings the screen saver in line with the wanted state, one call at a time.
void KeepAwake::apply() {
  if (m_inFlight) return;
  const bool inhibited = m_cookie.has_value();
  if (m_wanted == inhibited) return;
  if (!m_busConnected.has_value()) {
    connectBus();
    return;
  }
  if (!*m_busConnected) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                     m_wanted ? QStringLiteral("Inhibit") : QStringLiteral("UnInhibit"));
  if (m_wanted) {
    call << QCoreApplication::applicationName() << QStringLiteral("A chart is open");
  } else {
    call << *m_cookie;
    m_cookie.reset();
  }
  m_inFlight = true;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  const bool inhibiting = m_wanted;
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, inhibiting](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    m_inFlight = false;
    if (inhibiting) {
      QDBusPendingReply<quint32> reply = *w;
      if (reply.isError()) return;  // no screen saver service: nothing to undo
      m_cookie = reply.value();
    }
    apply();
  });
}

void KeepAwake::connectBus() {
  // The first use of the session bus connects to it and waits for the bus's
  // answer; that wait happens on a worker, and the call goes out once it is
  // over. Later uses find the connection made. The answer is handed back
  // through the application object and dropped if this object is gone by
  // then.
  m_inFlight = true;
  QPointer<KeepAwake> self(this);
  QThreadPool::globalInstance()->start([self] {
    const bool connected = QDBusConnection::sessionBus().isConnected();
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    QMetaObject::invokeMethod(
        app,
        [self, connected] {
          if (self.isNull()) return;
          self->m_inFlight = false;
          self->m_busConnected = connected;
          self->apply();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace velmorin::app
