/*
 * Carries a request from port to dispatch and turns a reply's status into a reader or an
 * exception. `send` opens the port before encoding, because the dispatch needs its number.
 * `openReply` runs later, inside the decoder that NativeTask put in the pending reply, so what it
 * throws becomes the future's exception. The two name helpers build the wording of error texts.
 */
#include "app/bridge/native_lib_api.h"

#include <QByteArray>

namespace velmorin::app {

// For index 1 in `f(Map<A, B> x, int y)` the comma at depth 1 is skipped, the second part is ` int
// y`, and the result is `y`. An index past the last parameter gives an empty string.
std::string parameterName(std::string_view signature, std::size_t index) {
  std::size_t open = signature.find('(');
  std::size_t close = signature.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  std::string_view params = signature.substr(open + 1, close - open - 1);
  // Split at the commas outside angle brackets.
  std::size_t depth = 0, start = 0, item = 0;
  for (std::size_t i = 0; i <= params.size(); ++i) {
    // A comma is supplied past the end, so the last parameter is closed like the others.
    char c = i < params.size() ? params[i] : ',';
    if (c == '<') ++depth;
    if (c == '>') --depth;
    if (c == ',' && depth == 0) {
      if (item++ == index) {
        std::string_view part = params.substr(start, i - start);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        std::size_t space = part.find_last_of(' ');
        return std::string(space == std::string_view::npos ? part : part.substr(space + 1));
      }
      start = i + 1;
    }
  }
  return {};
}

QString camelName(std::string_view snake) {
  QString out;
  out.reserve(static_cast<qsizetype>(snake.size()));
  bool upper = false;
  for (char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out.append(upper ? QChar::fromLatin1(c).toUpper() : QChar::fromLatin1(c));
    upper = false;
  }
  return out;
}

ReplyReader openReply(const NativeMessage& message, bool hasErrorChannel) {
  if (!message.isByteArray()) throw NativeReplyError("the engine's reply is not a byte array");
  ReplyReader reader(message.data(), message.length());
  std::uint8_t status = reader.readByte();
  switch (status) {
    case VELMORIN_STATUS_OK:
      return reader;
    case VELMORIN_STATUS_ERROR: {
      if (hasErrorChannel) throw NativeCallError(reader.readText());
      QByteArray raw(reinterpret_cast<const char*>(message.data()), static_cast<qsizetype>(message.length()));
      throw NativeReplyError("an error reply arrived but the call has no error decoder: " +
                             raw.toHex(' ').toStdString());
    }
    case VELMORIN_STATUS_STREAM_CLOSED:
      throw NativeStreamClosed();
    case VELMORIN_STATUS_PANIC:
      throw NativeCallPanic(reader.readText());
    default:
      throw NativeReplyError("Unsupported message (action=" + std::to_string(status) + ")");
  }
}

NativeLibApi::NativeLibApi(std::shared_ptr<NativeBinding> binding) : m_binding(std::move(binding)) {}

void NativeLibApi::send(int functionId, std::string_view name, const std::function<void(RequestBuffer&)>& encode,
                        PendingReply pending) {
  // Copied first, since `pending` is moved into the port and the catch block still needs it.
  auto onFailure = pending.onFailure;
  ReplyPorts& ports = ReplyPorts::instance();
  std::int64_t port = ports.open(std::move(pending), m_deadline, camelName(name));
  try {
    RequestBuffer request(*m_binding);
    encode(request);
    request.dispatch(functionId, port);
  } catch (...) {
    // Closing also stops the deadline timer, which would otherwise report this call a second time.
    ports.close(port);
    onFailure(std::current_exception());
  }
}

}  // namespace velmorin::app
