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
  if (pending.decode) {
    QMutexLocker lock(&m_decodersLock);
    m_decoders.insert(port, pending.decode);
  }
  m_ports.insert(port, Entry{std::move(pending), timerId, functionName, deadline});
  if (timerId) m_portByTimer.insert(timerId, port);
  return port;
}

void ReplyPorts::close(std::int64_t port) {
  auto it = m_ports.find(port);
  if (it == m_ports.end()) return;
  {
    // The entry's own copy may already be moved out; the table's goes too.
    QMutexLocker lock(&m_decodersLock);
    m_decoders.remove(port);
  }
  if (it->timerId) {
    killTimer(it->timerId);
    m_portByTimer.remove(it->timerId);
  }
  m_ports.erase(it);
}

ReplyPorts::Decoder ReplyPorts::takeDecoder(std::int64_t port) {
  QMutexLocker lock(&m_decodersLock);
  return m_decoders.take(port);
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
    Delivery delivery;
    if (Decoder decode = ports->takeDecoder(port)) {
      // Read on this thread, so that the UI thread only completes the call;
      // the engine's bytes go back before the UI thread sees the outcome.
      try {
        ReplyCompletion complete = decode(*owned);
        delivery = [complete = std::move(complete)](PendingReply&) { complete(); };
      } catch (...) {
        delivery = [error = std::current_exception()](PendingReply& pending) { pending.onFailure(error); };
      }
      owned.reset();
    } else {
      // A port without a decoder, or one that is closed already (then the
      // message is freed unread on the UI thread).
      delivery = [owned](PendingReply& pending) {
        if (pending.decode) return pending.decode(*owned)();
        pending.onReply(*owned);
      };
    }
    QMetaObject::invokeMethod(
        ports, [ports, port, delivery = std::move(delivery)]() { ports->deliver(port, delivery); },
        Qt::QueuedConnection);
  } catch (...) {
  }
  return true;
}

void ReplyPorts::deliver(std::int64_t port, const Delivery& delivery) {
  auto it = m_ports.find(port);
  // A port that is closed (its call timed out) or was never opened: what
  // came for it is dropped, and a message freed unread.
  if (it == m_ports.end()) return;
  PendingReply pending = std::move(it->pending);
  close(port);
  delivery(pending);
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
