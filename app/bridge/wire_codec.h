#pragma once
// The application's side of the bridge's byte encoding: `RequestBuffer`, a
// request written straight into engine memory and handed over without a
// copy, and `ReplyReader`, which reads a reply in place. Little-endian,
// unaligned; texts and lists led by a 32-bit count; an optional value led by
// a presence byte; a record as its fields in order.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "app/bridge/native_errors.h"
#include "app/bridge/wire_values.h"

namespace velmorin::app {

class NativeBinding;

// A growable request whose storage the engine allocated (bridge_vec_new), so
// that bridge_dispatch can take it over. Starts with capacity 8. A buffer that
// is destroyed before it was dispatched is given back with bridge_vec_free.
class RequestBuffer {
 public:
  explicit RequestBuffer(NativeBinding& binding);
  ~RequestBuffer();
  RequestBuffer(const RequestBuffer&) = delete;
  RequestBuffer& operator=(const RequestBuffer&) = delete;

  void writeByte(std::uint8_t value);
  // A scalar laid out little-endian in the scratch area, then appended.
  void writeU32(std::uint32_t value);
  void writeU64(std::uint64_t value);
  // A text or byte string: its byte count, then the bytes.
  void writeCounted(const char* data, qsizetype size);
  // A list's item count.
  void writeCount(qsizetype count);

  // Hands the request to the engine: bridge_dispatch with the function id,
  // the port, the buffer, its capacity and the written length. The buffer no
  // longer refers to the memory afterwards.
  void dispatch(std::int32_t functionId, std::int64_t replyPort);

  std::int32_t capacity() const { return m_capacity; }
  std::int32_t position() const { return m_position; }

 private:
  void append(const void* data, std::size_t size);

  NativeBinding& m_binding;
  std::uint8_t* m_data = nullptr;
  std::int32_t m_capacity = 0;
  std::int32_t m_position = 0;
  unsigned char m_scratch[8] = {};
};

// Writes one argument of wire type Tag. `name` names the argument in errors.
// Unsigned values out of their range are refused (NativeArgumentError), never
// wrapped.
template <class Tag>
void writeValue(RequestBuffer& out, const wire::value_t<Tag>& value, const char* name);

// Reads a reply in place. Every read is bounded by the reply; a short reply,
// a malformed text or an impossible count throws NativeReplyError.
class ReplyReader {
 public:
  ReplyReader(const std::uint8_t* data, std::int64_t length) : m_data(data), m_length(length) {}

  std::uint8_t readByte();
  std::uint32_t readU32();
  std::uint64_t readU64();
  // A signed 32-bit count (lists: a negative count reads as 0).
  std::int32_t readCount();
  // A text: signed 32-bit byte count, then strict UTF-8.
  QString readText();
  QByteArray readBytes();

  template <class Tag>
  wire::value_t<Tag> read();

  std::int64_t position() const { return m_position; }

 private:
  const std::uint8_t* take(std::int64_t size);

  const std::uint8_t* m_data;
  std::int64_t m_length;
  std::int64_t m_position = 0;
};

namespace codec_detail {
template <class T> struct IsList : std::false_type {};
template <class T> struct IsList<wire::List<T>> : std::true_type { using item = T; };
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<wire::Optional<T>> : std::true_type { using item = T; };
template <class T> inline constexpr bool dependent_false = false;

[[noreturn]] void throwOutOfRange(const char* name, qint64 value, qint64 max);

inline void checkUnsigned(const char* name, qint64 value, qint64 max) {
  if (value < 0 || value > max) throwOutOfRange(name, value, max);
}
}  // namespace codec_detail

template <class Tag>
void writeValue(RequestBuffer& out, const wire::value_t<Tag>& value, const char* name) {
  using namespace wire;
  if constexpr (std::is_same_v<Tag, Bool>) {
    out.writeByte(value ? 1 : 0);
  } else if constexpr (std::is_same_v<Tag, U8>) {
    codec_detail::checkUnsigned(name, value, 0xff);
    out.writeByte(static_cast<std::uint8_t>(value));
  } else if constexpr (std::is_same_v<Tag, U32>) {
    codec_detail::checkUnsigned(name, value, 0xffffffffLL);
    out.writeU32(static_cast<std::uint32_t>(value));
  } else if constexpr (std::is_same_v<Tag, I32>) {
    out.writeU32(static_cast<std::uint32_t>(value));
  } else if constexpr (std::is_same_v<Tag, I64> || std::is_same_v<Tag, U64>) {
    out.writeU64(static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_same_v<Tag, F32>) {
    float narrowed = static_cast<float>(value);
    std::uint32_t bits;
    std::memcpy(&bits, &narrowed, sizeof bits);
    out.writeU32(bits);
  } else if constexpr (std::is_same_v<Tag, F64>) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    out.writeU64(bits);
  } else if constexpr (std::is_same_v<Tag, Text>) {
    QByteArray utf8 = value.toUtf8();
    out.writeCounted(utf8.constData(), utf8.size());
  } else if constexpr (std::is_same_v<Tag, Bytes>) {
    out.writeCounted(value.constData(), value.size());
  } else if constexpr (std::is_same_v<Tag, F32Pair>) {
    writeValue<F32>(out, value.x(), name);
    writeValue<F32>(out, value.y(), name);
  } else if constexpr (std::is_same_v<Tag, U32Pair>) {
    writeValue<U32>(out, value.x, name);
    writeValue<U32>(out, value.y, name);
  } else if constexpr (codec_detail::IsList<Tag>::value) {
    using Item = typename codec_detail::IsList<Tag>::item;
    out.writeCount(value.size());
    for (const auto& item : value) writeValue<Item>(out, item, name);
  } else if constexpr (codec_detail::IsOptional<Tag>::value) {
    using Item = typename codec_detail::IsOptional<Tag>::item;
    out.writeByte(value ? 1 : 0);
    if (value) writeValue<Item>(out, *value, name);
  } else if constexpr (is_record_v<Tag>) {
    value.visitFields([&out](auto tag, const auto& field, const char* fieldName) {
      using FieldTag = typename decltype(tag)::type;
      if constexpr (codec_detail::IsList<FieldTag>::value) {
        writeValue<FieldTag>(out, field.list(), fieldName);
      } else {
        writeValue<FieldTag>(out, field, fieldName);
      }
    });
  } else {
    static_assert(codec_detail::dependent_false<Tag>, "no encoder for this wire type");
  }
}

template <class Tag>
wire::value_t<Tag> ReplyReader::read() {
  using namespace wire;
  if constexpr (std::is_same_v<Tag, Bool>) {
    return readByte() != 0;
  } else if constexpr (std::is_same_v<Tag, U8>) {
    return readByte();
  } else if constexpr (std::is_same_v<Tag, U32>) {
    return static_cast<qint64>(readU32());
  } else if constexpr (std::is_same_v<Tag, I32>) {
    return static_cast<qint32>(readU32());
  } else if constexpr (std::is_same_v<Tag, I64>) {
    return static_cast<qint64>(readU64());
  } else if constexpr (std::is_same_v<Tag, U64>) {
    return readU64();
  } else if constexpr (std::is_same_v<Tag, F32>) {
    std::uint32_t bits = readU32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return static_cast<double>(value);
  } else if constexpr (std::is_same_v<Tag, F64>) {
    std::uint64_t bits = readU64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  } else if constexpr (std::is_same_v<Tag, Text>) {
    return readText();
  } else if constexpr (std::is_same_v<Tag, Bytes>) {
    return readBytes();
  } else if constexpr (std::is_same_v<Tag, F32Pair>) {
    double x = read<F32>();
    return QPointF(x, read<F32>());
  } else if constexpr (std::is_same_v<Tag, U32Pair>) {
    qint64 x = read<U32>();
    return Cell{x, read<U32>()};
  } else if constexpr (codec_detail::IsList<Tag>::value) {
    using Item = typename codec_detail::IsList<Tag>::item;
    std::int32_t count = readCount();
    value_t<Tag> items;
    // Every item takes at least one byte: a count beyond the rest is malformed.
    if (count > m_length - m_position) throw NativeReplyError("reply list count exceeds the reply");
    items.reserve(count);
    for (std::int32_t i = 0; i < count; ++i) items.push_back(read<Item>());
    return items;
  } else if constexpr (codec_detail::IsOptional<Tag>::value) {
    using Item = typename codec_detail::IsOptional<Tag>::item;
    if (readByte() == 0) return std::nullopt;
    return value_t<Tag>(read<Item>());
  } else if constexpr (is_record_v<Tag>) {
    return Tag::readFrom(*this);
  } else {
    static_assert(codec_detail::dependent_false<Tag>, "no decoder for this wire type");
  }
}

}  // namespace velmorin::app
