#pragma once
// The bridge's byte codec: `WireReader` over a request block, `WireWriter`
// for replies, and the generic `decode<Tag>` / `encode<Tag>` that every
// argument and result goes through.
//
// Reading never trusts the message: every read is bounded by the block, an
// announced count is checked against the bytes that remain before room is
// reserved for it, and texts pass a strict UTF-8 check. A failed read throws
// `WireError`; the bridge answers that call alone with the panic status. A
// text that is in its place but is not valid UTF-8, or holds the character
// U+0000 (which would cut a path short where the system reads it), does not
// stop the reading: the reader keeps the first such refusal, the call is not
// run, and the bridge answers it with a "[bad_option]" error.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/bridge/records.h"
#include "engine/bridge/wire_types.h"

namespace velmorin::bridge {

// A malformed message: the text says what was wrong in developers' words.
class WireError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ends the process after writing the message to the error output: the fate
// of a fault that would otherwise cross an exported entry point.
[[noreturn]] void fatal(std::string_view message);

// A block of bytes in the library's heap (request buffers and replies are
// plain malloc blocks, so they can be freed without knowing their size).
// `block_free` accepts the empty-block address and null and does nothing.
std::uint8_t* block_new(std::int64_t size);
std::uint8_t* block_resize(std::uint8_t* block, std::int64_t old_size, std::int64_t new_size);
void block_free(std::uint8_t* block);
// The non-null address of a block that owns no storage.
std::uint8_t* empty_block();

// Reader of one argument message. Made over the request block (which it takes
// over when `owned`), its capacity and the message length; every read is
// bounded by the capacity, and `finish` checks that exactly the message was
// read. The block is freed by `finish` or, on any failure, by the destructor.
class WireReader {
 public:
  WireReader(std::uint8_t* block, std::int64_t capacity, std::int64_t length, bool owned = true);
  ~WireReader();
  WireReader(const WireReader&) = delete;
  WireReader& operator=(const WireReader&) = delete;

  std::uint8_t read_u8();
  std::uint32_t read_u32();
  std::uint64_t read_u64();
  // Reads an i32 count of items that take at least `min_item_size` bytes each;
  // fails for a negative count and for a count the remaining bytes cannot hold.
  std::size_t read_count(std::size_t min_item_size);
  // Copies the next `size` bytes to `out` (already checked by read_count).
  void read_into(void* out, std::size_t size);
  // A text; an empty one in place of a text that is refused (see refused_text).
  std::string read_text();
  std::size_t position() const { return m_position; }

  // Why the first refused text was refused, once one was read.
  const std::optional<std::string>& refused_text() const { return m_refused_text; }

  // The end check: the read position must equal the message length. Frees
  // the block on success; throws WireError otherwise.
  void finish();

 private:
  [[noreturn]] void fail_short(std::size_t need);
  void release();

  std::uint8_t* m_block;
  std::size_t m_capacity;
  std::int64_t m_length;
  std::size_t m_position = 0;
  bool m_owned;
  std::optional<std::string> m_refused_text;
};

// Writer of a reply: one growing block, handed over without a copy; or a
// message already written into a vector's storage, which it keeps as it is.
class WireWriter {
 public:
  WireWriter() = default;
  // A writer whose message so far is `message`, held in the vector's own
  // storage rather than copied into a block (an empty vector: no message).
  explicit WireWriter(std::vector<std::uint8_t>&& message);
  ~WireWriter();
  WireWriter(WireWriter&& other) noexcept;
  WireWriter& operator=(WireWriter&& other) noexcept;
  WireWriter(const WireWriter&) = delete;
  WireWriter& operator=(const WireWriter&) = delete;

  void write_u8(std::uint8_t value);
  void write_u32(std::uint32_t value);
  void write_u64(std::uint64_t value);
  // An i32 count: the low 32 bits of the size.
  void write_count(std::size_t count);
  void write_raw(const void* data, std::size_t size);

  const std::uint8_t* data() const { return m_data; }
  std::size_t size() const { return m_size; }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(m_data), m_size};
  }

  // Gives up the block, shrunk to its length: the caller frees it with
  // block_free. Leaves the writer empty. A message held in a vector is
  // copied into a block first.
  std::uint8_t* release(std::size_t* size);

  // Whether the message is held in a vector's storage.
  bool holds_storage() const { return !m_storage.empty(); }
  // Gives up the vector holding the message, sized to it, and leaves the
  // writer empty; a writer whose message is in a block keeps it and gives
  // an empty vector.
  std::vector<std::uint8_t> release_storage();

 private:
  void reserve(std::size_t extra);
  void free_data();

  std::uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
  // When not empty, m_data points into it and m_capacity is its size.
  std::vector<std::uint8_t> m_storage;
};

namespace codec_detail {
template <class T> struct IsList : std::false_type {};
template <class T> struct IsList<wire::List<T>> : std::true_type { using item = T; };
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<wire::Optional<T>> : std::true_type { using item = T; };
template <class T> inline constexpr bool dependent_false = false;
}  // namespace codec_detail

// Reads one value of wire type Tag.
template <class Tag>
wire::value_t<Tag> decode(WireReader& reader) {
  using namespace wire;
  if constexpr (std::is_same_v<Tag, Bool>) {
    return reader.read_u8() != 0;
  } else if constexpr (std::is_same_v<Tag, U8>) {
    return reader.read_u8();
  } else if constexpr (std::is_same_v<Tag, U32>) {
    return reader.read_u32();
  } else if constexpr (std::is_same_v<Tag, I32>) {
    return static_cast<std::int32_t>(reader.read_u32());
  } else if constexpr (std::is_same_v<Tag, F32>) {
    std::uint32_t bits = reader.read_u32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  } else if constexpr (std::is_same_v<Tag, U64>) {
    return reader.read_u64();
  } else if constexpr (std::is_same_v<Tag, I64>) {
    return static_cast<std::int64_t>(reader.read_u64());
  } else if constexpr (std::is_same_v<Tag, F64>) {
    std::uint64_t bits = reader.read_u64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  } else if constexpr (std::is_same_v<Tag, Text>) {
    return reader.read_text();
  } else if constexpr (std::is_same_v<Tag, Bytes>) {
    std::vector<std::uint8_t> bytes(reader.read_count(1));
    reader.read_into(bytes.data(), bytes.size());
    return bytes;
  } else if constexpr (std::is_same_v<Tag, F32Pair>) {
    float first = decode<F32>(reader);
    return std::pair<float, float>(first, decode<F32>(reader));
  } else if constexpr (std::is_same_v<Tag, U32Pair>) {
    std::uint32_t first = reader.read_u32();
    return std::pair<std::uint32_t, std::uint32_t>(first, reader.read_u32());
  } else if constexpr (codec_detail::IsList<Tag>::value) {
    using Item = typename codec_detail::IsList<Tag>::item;
    std::size_t count = reader.read_count(min_wire_size<Item>());
    value_t<Tag> items;
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) items.push_back(decode<Item>(reader));
    return items;
  } else if constexpr (codec_detail::IsOptional<Tag>::value) {
    using Item = typename codec_detail::IsOptional<Tag>::item;
    if (reader.read_u8() == 0) return std::nullopt;
    return value_t<Tag>(decode<Item>(reader));
  } else if constexpr (is_record_v<Tag>) {
    Tag record{};
    WireRecord<Tag>::visit_fields(record, [&reader](auto tag, auto& field) {
      field = decode<decltype(tag)>(reader);
    });
    return record;
  } else {
    static_assert(codec_detail::dependent_false<Tag>, "no decoder for this wire type");
  }
}

// Appends one value of wire type Tag.
template <class Tag>
void encode(WireWriter& writer, const wire::value_t<Tag>& value) {
  using namespace wire;
  if constexpr (std::is_same_v<Tag, Bool>) {
    writer.write_u8(value ? 1 : 0);
  } else if constexpr (std::is_same_v<Tag, U8>) {
    writer.write_u8(value);
  } else if constexpr (std::is_same_v<Tag, U32> || std::is_same_v<Tag, I32>) {
    writer.write_u32(static_cast<std::uint32_t>(value));
  } else if constexpr (std::is_same_v<Tag, F32>) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    writer.write_u32(bits);
  } else if constexpr (std::is_same_v<Tag, U64> || std::is_same_v<Tag, I64>) {
    writer.write_u64(static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_same_v<Tag, F64>) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    writer.write_u64(bits);
  } else if constexpr (std::is_same_v<Tag, Text> || std::is_same_v<Tag, Bytes>) {
    writer.write_count(value.size());
    writer.write_raw(value.data(), value.size());
  } else if constexpr (std::is_same_v<Tag, F32Pair>) {
    encode<F32>(writer, value.first);
    encode<F32>(writer, value.second);
  } else if constexpr (std::is_same_v<Tag, U32Pair>) {
    writer.write_u32(value.first);
    writer.write_u32(value.second);
  } else if constexpr (codec_detail::IsList<Tag>::value) {
    using Item = typename codec_detail::IsList<Tag>::item;
    writer.write_count(value.size());
    for (const auto& item : value) encode<Item>(writer, item);
  } else if constexpr (codec_detail::IsOptional<Tag>::value) {
    using Item = typename codec_detail::IsOptional<Tag>::item;
    if (value) {
      writer.write_u8(1);
      encode<Item>(writer, *value);
    } else {
      writer.write_u8(0);
    }
  } else if constexpr (is_record_v<Tag>) {
    WireRecord<Tag>::visit_fields(value, [&writer](auto tag, const auto& field) {
      encode<decltype(tag)>(writer, field);
    });
  } else {
    static_assert(codec_detail::dependent_false<Tag>, "no encoder for this wire type");
  }
}

}  // namespace velmorin::bridge
