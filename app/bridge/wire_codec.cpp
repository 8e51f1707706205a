/*
 * Builds requests in engine memory and reads replies with bounds checks. Every write ends in
 * `append`, the one place that checks the size limit and replaces the storage; every read goes
 * through `take`. Integers are assembled by shifts, so the byte order does not depend on the host.
 * After `dispatch` the buffer holds no memory and must not be written to again.
 */
#include "app/bridge/wire_codec.h"

#include <QStringDecoder>

#include <algorithm>
#include <limits>

#include "app/bridge/native_binding.h"

namespace velmorin::app {

namespace codec_detail {
void throwOutOfRange(const char* name, qint64 value, qint64 max) {
  throw NativeArgumentError((name ? std::string(name) + ": " : std::string()) + std::to_string(value) +
                            " is outside the unsigned range 0 to " + std::to_string(max) +
                            "; nothing was sent");
}
}  // namespace codec_detail

RequestBuffer::RequestBuffer(NativeBinding& binding) : m_binding(binding) {
  m_data = m_binding.vecNew(8);
  m_capacity = 8;
}

RequestBuffer::~RequestBuffer() {
  if (m_data) m_binding.vecFree(m_data, m_capacity);
}

void RequestBuffer::append(const void* data, std::size_t size) {
  // The engine's buffers are sized by signed 32-bit lengths.
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  // Summed in 64 bits, so the total cannot wrap before it is compared with the limit.
  std::int64_t end = std::int64_t{m_position} + static_cast<std::int64_t>(size);
  if (end > kMax) throw NativeArgumentError("the request is too large to send to the engine");
  // A single byte grows a full buffer; a longer write grows one it would fill.
  bool grow = size == 1 ? m_position == m_capacity : end >= m_capacity;
  // At capacity 8 and position 4, a four-byte write ends at 8 and grows the buffer to 16; eight
  // single bytes fit, and only the ninth grows it.
  if (grow) {
    // Doubles, or jumps to the exact end when that is larger: 100 bytes at position 4 of 8 give
    // 104. Capping at the limit still leaves room, as `end` was checked above.
    std::int64_t wanted = std::max<std::int64_t>(std::int64_t{m_capacity} * 2, end);
    std::int32_t capacity = static_cast<std::int32_t>(std::min(wanted, kMax));
    m_data = m_binding.vecResize(m_data, m_capacity, capacity);
    m_capacity = capacity;
  }
  if (size) std::memcpy(m_data + m_position, data, size);
  m_position = static_cast<std::int32_t>(end);
}

void RequestBuffer::writeByte(std::uint8_t value) { append(&value, 1); }

void RequestBuffer::writeU32(std::uint32_t value) {
  // Lowest byte first: 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) m_scratch[i] = static_cast<unsigned char>(value >> (8 * i));
  append(m_scratch, 4);
}

void RequestBuffer::writeU64(std::uint64_t value) {
  for (int i = 0; i < 8; ++i) m_scratch[i] = static_cast<unsigned char>(value >> (8 * i));
  append(m_scratch, 8);
}

void RequestBuffer::writeCount(qsizetype count) {
  // Checked before the cast below, which would silently cut a larger count to 32 bits.
  if (count > std::numeric_limits<std::int32_t>::max()) {
    throw NativeArgumentError("the request is too large to send to the engine");
  }
  writeU32(static_cast<std::uint32_t>(count));
}

void RequestBuffer::writeCounted(const char* data, qsizetype size) {
  writeCount(size);
  if (size > 0) append(data, static_cast<std::size_t>(size));
}

void RequestBuffer::dispatch(std::int32_t functionId, std::int64_t replyPort) {
  // bridge_dispatch cannot fail once called; only its lookup can, and then the
  // buffer is still ours to free.
  m_binding.dispatch(functionId, replyPort, m_data, m_capacity, m_position);
  // Null tells the destructor that there is nothing left to free.
  m_data = nullptr;  // the memory is the engine's now
}

const std::uint8_t* ReplyReader::take(std::int64_t size) {
  // Compared with the bytes left instead of adding to the position, so a huge size cannot
  // overflow; a refused read leaves the position unchanged.
  if (size < 0 || size > m_length - m_position) {
    throw NativeReplyError("reply too short: needed " + std::to_string(size) + " bytes at offset " +
                           std::to_string(m_position) + " of " + std::to_string(m_length));
  }
  const std::uint8_t* at = m_data + m_position;
  m_position += size;
  return at;
}

std::uint8_t ReplyReader::readByte() { return *take(1); }

std::uint32_t ReplyReader::readU32() {
  const std::uint8_t* p = take(4);
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

std::uint64_t ReplyReader::readU64() {
  const std::uint8_t* p = take(8);
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// A count of 0xffffffff is -1 when signed and so reads as an empty list, whereas texts and byte
// strings reject it.
std::int32_t ReplyReader::readCount() { return std::max<std::int32_t>(static_cast<std::int32_t>(readU32()), 0); }

QByteArray ReplyReader::readBytes() {
  auto count = static_cast<std::int32_t>(readU32());
  if (count < 0) throw NativeReplyError("reply holds a negative byte count");
  const std::uint8_t* p = take(count);
  // Makes a copy, so the result stays valid once the reply's memory has been given back.
  return QByteArray(reinterpret_cast<const char*>(p), count);
}

QString ReplyReader::readText() {
  auto count = static_cast<std::int32_t>(readU32());
  if (count < 0) throw NativeReplyError("reply holds a negative text length");
  const std::uint8_t* p = take(count);
  // Strict: malformed UTF-8 fails the call, and a leading BOM is kept as text.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                   QStringDecoder::Flag::ConvertInitialBom);
  QString text = decoder.decode(QByteArrayView(p, count));
  // Tested only after the conversion to QString above, which is what runs the decoder and sets the
  // flag.
  if (decoder.hasError()) throw NativeReplyError("reply holds malformed UTF-8 text");
  return text;
}

}  // namespace velmorin::app
