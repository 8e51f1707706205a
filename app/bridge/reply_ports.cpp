#include "app/bridge/reply_ports.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimerEvent>

#include <atomic>
#include <limits>

#include "app/bridge/native_errors.h"

namespace velmorin::app {

namespace {
std::atomic<ReplyPorts*> g_ports{nullptr};
}

NativeMessage::NativeMessage(const VelmorinMessage& message)
    : m_kind(message.kind),
      m_elementType(message.element_type),
      m_length(message.length),
      m_data(message.data),
      m_peer(message.peer),
      m_finalizer(message.finalizer) {}

NativeMessage::~NativeMessage() {
  if (m_finalizer) m_finalizer(nullptr, m_peer);
}

bool NativeMessage::isByteArray() const {
  return m_kind == VELMORIN_MESSAGE_EXTERNAL_TYPED_DATA && m_elementType == VELMORIN_ELEMENT_UINT8 &&
         m_length >= 0 && (m_data || m_length == 0);
}

ReplyPorts::ReplyPorts() = default;

ReplyPorts& ReplyPorts::instance() {
  // Kept for the life of the process: the engine may post to it until the
  // runtime's shutdown hook has run.
  static ReplyPorts* ports = [] {
    auto* made = new ReplyPorts;
    g_ports.store(made, std::memory_order_release);
    return made;
  }();
  return *ports;
}

std::int64_t ReplyPorts::open(PendingReply pending, std::chrono::milliseconds deadline, const QString& functionName) {
  std::int64_t port = m_nextPort++;
  auto ms = std::min<std::chrono::milliseconds::rep>(deadline.count(), std::numeric_limits<int>::max());
  int timerId = startTimer(static_cast<int>(std::max<std::chrono::milliseconds::rep>(ms, 0)), Qt::CoarseTimer);
  m_ports.insert(port, Entry{std::move(pending), timerId, functionName, deadline});
  if (timerId) m_portByTimer.insert(timerId, port);
  return port;
}

void ReplyPorts::close(std::int64_t port) {
  auto it = m_ports.find(port);
  if (it == m_ports.end()) return;
  if (it->timerId) {
    killTimer(it->timerId);
    m_portByTimer.remove(it->timerId);
  }
  m_ports.erase(it);
}

bool ReplyPorts::postObject(std::int64_t port, VelmorinMessage* message) noexcept {
  ReplyPorts* ports = g_ports.load(std::memory_order_acquire);
  if (!ports || !message) return false;
  std::shared_ptr<NativeMessage> owned;
  try {
    owned = std::make_shared<NativeMessage>(*message);
  } catch (...) {
    return false;  // not taken over: the engine frees it
  }
  // From here on the message is ours: whatever happens, `owned` frees it.
  try {
    QMetaObject::invokeMethod(
        ports, [ports, port, owned]() { ports->deliver(port, owned); }, Qt::QueuedConnection);
  } catch (...) {
  }
  return true;
}

void ReplyPorts::deliver(std::int64_t port, const std::shared_ptr<NativeMessage>& message) {
  auto it = m_ports.find(port);
  // A port that is closed (its call timed out) or was never opened: the
  // message is freed unread when the last reference goes.
  if (it == m_ports.end()) return;
  PendingReply pending = std::move(it->pending);
  close(port);
  pending.onReply(*message);
}

void ReplyPorts::timerEvent(QTimerEvent* event) {
  auto timer = m_portByTimer.find(event->timerId());
  if (timer == m_portByTimer.end()) return QObject::timerEvent(event);
  std::int64_t port = *timer;
  auto it = m_ports.find(port);
  if (it == m_ports.end()) return;
  PendingReply pending = std::move(it->pending);
  QString name = it->functionName;
  auto seconds = std::chrono::duration<double>(it->deadline).count();
  close(port);
  pending.onFailure(std::make_exception_ptr(NativeCallError(
      QStringLiteral("[timeout] the engine did not answer %1 within %2 seconds").arg(name).arg(seconds))));
}

}  // namespace velmorin::app
