#pragma once
// The application runtime's side of engine replies: one-shot reply ports
// whose messages are delivered on the UI thread's event loop, the posting
// function given to the engine library, and the reply message as the engine
// hands it over.

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "engine/bridge/velmorin_native.h"

namespace velmorin::app {

// One reply as the engine posted it. The bytes stay in engine memory and are
// read in place; the destructor gives them back through the message's
// finaliser (bridge_free_reply_buffer), exactly once.
class NativeMessage {
 public:
  explicit NativeMessage(const VelmorinMessage& message);
  ~NativeMessage();
  NativeMessage(const NativeMessage&) = delete;
  NativeMessage& operator=(const NativeMessage&) = delete;

  // True for the only form the engine sends: a list of bytes.
  bool isByteArray() const;
  const std::uint8_t* data() const { return m_data; }
  std::int64_t length() const { return m_length; }

 private:
  std::int32_t m_kind;
  std::int32_t m_elementType;
  std::int64_t m_length;
  std::uint8_t* m_data;
  void* m_peer;
  VelmorinFinalizer m_finalizer;
};

// The step that completes a call with its decoded reply; run on the UI thread.
using ReplyCompletion = std::function<void()>;

// What a caller waits for on a port: the reply, or a failure when none came
// before the deadline.
struct PendingReply {
  std::function<void(const NativeMessage&)> onReply;
  std::function<void(std::exception_ptr)> onFailure;
  // When set, the reply is read by `decode` on the thread that posts it (an
  // engine worker), its bytes are given back there, and only the completion
  // it returns runs on the UI thread, in place of `onReply`. It must touch
  // nothing but the message and what it captured.
  std::function<ReplyCompletion(const NativeMessage&)> decode;
};

// The process's reply ports. Made on the UI thread at first use and kept for
// the rest of the process; everything but `postObject` runs on that thread.
class ReplyPorts : public QObject {
  Q_OBJECT

 public:
  static ReplyPorts& instance();

  // Opens a one-shot port: its first message goes to `pending.onReply` (or
  // through `pending.decode`) on the UI thread and closes it. Without a
  // message within `deadline`, the port is closed and `pending.onFailure`
  // gets a NativeCallError saying the engine did not answer `functionName`; a
  // message that arrives later is freed unread.
  std::int64_t open(PendingReply pending, std::chrono::milliseconds deadline, const QString& functionName);
  // Closes a port without an answer (its call failed before it was sent).
  void close(std::int64_t port);
  int openCount() const { return static_cast<int>(m_ports.size()); }

  // The posting function given to the engine (bridge_store_post_object). Any
  // thread; takes the message over, decodes it there when its port has a
  // decoder, and hands the outcome to the UI thread. Never waits for the UI
  // thread. False only when no port registry exists yet, in which case the
  // engine frees it.
  static bool postObject(std::int64_t port, VelmorinMessage* message) noexcept;

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  // What reaches a port on the UI thread: the raw message, a finished
  // completion, or the failure of decoding.
  using Delivery = std::function<void(PendingReply&)>;
  using Decoder = std::function<ReplyCompletion(const NativeMessage&)>;

  ReplyPorts();
  void deliver(std::int64_t port, const Delivery& delivery);
  // The port's decoder, taken out so that it runs at most once (empty when
  // the port has none, or is closed).
  Decoder takeDecoder(std::int64_t port);

  struct Entry {
    PendingReply pending;
    int timerId;
    QString functionName;
    std::chrono::milliseconds deadline;
  };
  QHash<std::int64_t, Entry> m_ports;
  QHash<int, std::int64_t> m_portByTimer;
  std::int64_t m_nextPort = 1;
  // The decoders of open ports, read by the posting threads.
  QMutex m_decodersLock;
  QHash<std::int64_t, Decoder> m_decoders;
};

}  // namespace velmorin::app
