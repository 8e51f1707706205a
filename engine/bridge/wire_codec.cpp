/*
 * Implements the byte buffers, the checked reader of requests and the growing writer of replies.
 * The reader moves one position forward through a block, checks each read against the capacity,
 * and compares the position with the message length only in finish. The writer keeps its message
 * either in a malloc block or in a vector, and a non-empty m_storage is what tells the two apart
 * when growing, freeing and releasing. Blocks of size 0 share one static address, which must never
 * reach free or realloc.
 */
#include "engine/bridge/wire_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/core/utf8.h"

namespace velmorin::bridge {

namespace {

// The address handed out for blocks of size 0; it is never freed.
std::uint8_t g_empty_block_byte = 0;

// Two lowercase digits for each byte, with spaces between: the bytes 0xC3 0x28 give "[c3 28]".
std::string hex_bytes(const std::uint8_t* data, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t i = 0; i < size; ++i) {
    if (i) out += ' ';
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  out += ']';
  return out;
}

}  // namespace

// The length is passed along because a string_view need not end in a zero byte. abort runs no
// destructors, hence the flush before it.
void fatal(std::string_view message) {
  std::fprintf(stderr, "velmorin_native: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

std::uint8_t* empty_block() { return &g_empty_block_byte; }

// calloc gives the zero filling; running out of memory ends the process, so callers never get
// null.
std::uint8_t* block_new(std::int64_t size) {
  if (size < 0) fatal("request buffer with a negative length");
  if (size == 0) return empty_block();
  auto* block = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(size), 1));
  if (!block) fatal("out of memory allocating a request buffer");
  return block;
}

// Growing from 8 to 12 bytes keeps the 8 and zeroes the 4 new ones; shrinking to 0 frees the block
// and returns the shared address.
std::uint8_t* block_resize(std::uint8_t* block, std::int64_t old_size, std::int64_t new_size) {
  if (new_size < 0) fatal("request buffer resized to a negative length");
  if (old_size < 0) old_size = 0;
  if (new_size == old_size) return block;
  if (new_size == 0) {
    block_free(block);
    return empty_block();
  }
  // The shared address did not come from malloc, so realloc must not see it; given null, realloc
  // allocates a new block.
  std::uint8_t* old = block == empty_block() ? nullptr : block;
  auto* grown = static_cast<std::uint8_t*>(std::realloc(old, static_cast<std::size_t>(new_size)));
  if (!grown) fatal("out of memory resizing a request buffer");
  if (new_size > old_size) {
    std::memset(grown + old_size, 0, static_cast<std::size_t>(new_size - old_size));
  }
  return grown;
}

void block_free(std::uint8_t* block) {
  if (block && block != empty_block()) std::free(block);
}

// A null block or a capacity below 1 counts as 0 bytes, so the first read fails instead of
// touching memory. The length is kept signed and is judged in finish.
WireReader::WireReader(std::uint8_t* block, std::int64_t capacity, std::int64_t length, bool owned)
    : m_block(block),
      m_capacity(capacity > 0 && block ? static_cast<std::size_t>(capacity) : 0),
      m_length(length),
      m_owned(owned) {}

WireReader::~WireReader() { release(); }

// Clears the pointer and the ownership, since the destructor calls this again after finish has
// already freed the block.
void WireReader::release() {
  if (m_owned) block_free(m_block);
  m_block = nullptr;
  m_owned = false;
}

void WireReader::fail_short(std::size_t need) {
  std::size_t remaining = m_capacity - m_position;
  std::string message = "unexpected end of data: reading " + std::to_string(need) + " bytes at offset " +
                        std::to_string(m_position) + " with " + std::to_string(remaining) +
                        " left in the request block";
  // Moves to the end so that a later read of one byte or more fails too, rather than going on from
  // the middle of a value.
  m_position = m_capacity;
  throw WireError(message);
}

std::uint8_t WireReader::read_u8() {
  if (m_position >= m_capacity) fail_short(1);
  return m_block[m_position++];
}

std::uint32_t WireReader::read_u32() {
  // The position never passes the capacity, so this subtraction cannot wrap, whereas adding to the
  // position could. The bytes are joined one by one, which needs no alignment and gives 300 for 2c
  // 01 00 00 on any host.
  if (m_capacity - m_position < 4) fail_short(4);
  const std::uint8_t* p = m_block + m_position;
  m_position += 4;
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

std::uint64_t WireReader::read_u64() {
  std::uint64_t low = read_u32();
  return low | std::uint64_t(read_u32()) << 32;
}

std::size_t WireReader::read_count(std::size_t min_item_size) {
  auto count = static_cast<std::int32_t>(read_u32());
  if (count < 0) {
    throw WireError("capacity overflow: negative count " + std::to_string(count));
  }
  std::size_t remaining = m_capacity - m_position;
  // A minimum of 0 is raised to 1, which avoids a division by zero and still limits the count to
  // the bytes left.
  std::size_t item_size = std::max<std::size_t>(min_item_size, 1);
  // Dividing avoids an overflowing product: with 10 bytes left and items of 4, a count of 2 passes
  // and 3 fails.
  if (static_cast<std::size_t>(count) > remaining / item_size) {
    // Fails before anything is reserved: a huge announced count must not turn
    // into a huge allocation.
    std::string message = "unexpected end of data: count " + std::to_string(count) + " at offset " +
                          std::to_string(m_position - 4) + " needs at least " +
                          std::to_string(static_cast<std::uint64_t>(count) * item_size) + " bytes, " +
                          std::to_string(remaining) + " left in the request block";
    m_position = m_capacity;
    throw WireError(message);
  }
  return static_cast<std::size_t>(count);
}

void WireReader::read_into(void* out, std::size_t size) {
  if (m_capacity - m_position < size) fail_short(size);
  // An empty vector may hand in a null address, which memcpy must not be given even for 0 bytes.
  if (size) std::memcpy(out, m_block + m_position, size);
  m_position += size;
}

std::string WireReader::read_text() {
  std::size_t size = read_count(1);
  const std::uint8_t* start = m_block + m_position;
  const std::string_view bytes(reinterpret_cast<const char*>(start), size);
  const std::size_t at = m_position;
  // Steps over the text before judging it, so that after a refusal the next field is still read
  // from its proper place.
  m_position += size;
  std::optional<std::string> refusal;
  if (auto fault = find_utf8_fault(bytes)) {
    refusal = "a text argument is not valid UTF-8: " + describe_utf8_fault(*fault) + " " +
              hex_bytes(start + fault->offset, fault->length) + " (text at offset " + std::to_string(at) + ")";
  } else if (const std::size_t nul = bytes.find('\0'); nul != std::string_view::npos) {
    refusal = "a text argument holds the character U+0000 at byte " + std::to_string(nul) + " (text at offset " +
              std::to_string(at) + "); no path or name may hold it";
  }
  if (refusal) {
    // Later refusals are dropped, so the report names the first bad text of the message.
    if (!m_refused_text) m_refused_text = std::move(refusal);
    return {};
  }
  return std::string(bytes);
}

void WireReader::finish() {
  // The sign is tested first because a negative length would become a huge number in the cast.
  // Reads are bounded by the capacity alone, so one that ran past the message but stayed in the
  // block is caught here: length 5 with position 9 throws, and the destructor then frees the
  // block.
  if (m_length < 0 || static_cast<std::uint64_t>(m_length) != m_position) {
    throw WireError("request not read exactly: message length " + std::to_string(m_length) +
                    ", read position " + std::to_string(m_position));
  }
  release();
}

// The capacity is the vector's size, not its own capacity, because bytes may only be written to
// elements that exist. After an empty vector the writer starts a block at its first write.
WireWriter::WireWriter(std::vector<std::uint8_t>&& message) : m_storage(std::move(message)) {
  if (m_storage.empty()) return;
  m_data = m_storage.data();
  m_size = m_storage.size();
  m_capacity = m_storage.size();
}

WireWriter::~WireWriter() { free_data(); }

void WireWriter::free_data() {
  // A pointer into the vector must not be freed as a block; the vector releases that memory
  // itself.
  if (m_storage.empty()) block_free(m_data);
  m_storage = {};
  m_data = nullptr;
}

WireWriter::WireWriter(WireWriter&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)),
      m_storage(std::move(other.m_storage)) {
  // Leaves the source with neither block nor storage, so its destructor frees nothing. The moved
  // elements keep their addresses, so the pointer taken over stays valid.
  other.m_storage.clear();
}

WireWriter& WireWriter::operator=(WireWriter&& other) noexcept {
  if (this != &other) {
    free_data();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_capacity = std::exchange(other.m_capacity, 0);
    m_storage = std::move(other.m_storage);
    other.m_storage.clear();
  }
  return *this;
}

void WireWriter::reserve(std::size_t extra) {
  if (m_capacity - m_size >= extra) return;
  // At least doubles, so that many small writes cause few reallocations: an empty writer starts at
  // 64 bytes, and a full one of 64 that needs 100 more grows to 164.
  std::size_t wanted = std::max<std::size_t>({m_capacity * 2, m_size + extra, 64});
  if (!m_storage.empty()) {
    // A message held in a vector grows there.
    m_storage.resize(wanted);
    // The resize may have moved the elements, so the pointer is taken again. The vector is now
    // longer than the message, and m_size alone marks its end.
    m_data = m_storage.data();
    m_capacity = wanted;
    return;
  }
  auto* grown = static_cast<std::uint8_t*>(std::realloc(m_data, wanted));
  // A failed realloc leaves the old block alone; m_data still holds it and the destructor frees
  // it.
  if (!grown) throw std::bad_alloc();
  m_data = grown;
  m_capacity = wanted;
}

void WireWriter::write_u8(std::uint8_t value) {
  reserve(1);
  m_data[m_size++] = value;
}

void WireWriter::write_u32(std::uint32_t value) {
  reserve(4);
  for (int i = 0; i < 4; ++i) m_data[m_size++] = static_cast<std::uint8_t>(value >> (8 * i));
}

void WireWriter::write_u64(std::uint64_t value) {
  reserve(8);
  for (int i = 0; i < 8; ++i) m_data[m_size++] = static_cast<std::uint8_t>(value >> (8 * i));
}

void WireWriter::write_count(std::size_t count) { write_u32(static_cast<std::uint32_t>(count)); }

void WireWriter::write_raw(const void* data, std::size_t size) {
  if (!size) return;
  reserve(size);
  std::memcpy(m_data + m_size, data, size);
  m_size += size;
}

std::uint8_t* WireWriter::release(std::size_t* size) {
  if (!m_storage.empty()) {
    std::vector<std::uint8_t> message = release_storage();
    // This second writer has no storage, so its release takes the block path and the call nests
    // only once.
    WireWriter block;
    block.write_raw(message.data(), message.size());
    return block.release(size);
  }
  // A reply always holds its status byte; only a writer that wrote nothing
  // gets a block here, so that a full one is not grown to twice its size
  // (and copied) only to be shrunk back.
  if (!m_data) reserve(1);
  if (m_size < m_capacity) {
    // Shrinking is optional: if it fails, the larger block is handed over. The size is kept at 1
    // or more because realloc to 0 may free the block.
    if (auto* shrunk = static_cast<std::uint8_t*>(std::realloc(m_data, std::max<std::size_t>(m_size, 1)))) {
      m_data = shrunk;
    }
  }
  *size = m_size;
  m_capacity = 0;
  m_size = 0;
  return std::exchange(m_data, nullptr);
}

std::vector<std::uint8_t> WireWriter::release_storage() {
  std::vector<std::uint8_t> message = std::move(m_storage);
  m_storage.clear();
  if (message.empty()) return message;
  // Cuts off the spare elements that reserve added, so the vector's size is the message's length.
  message.resize(m_size);
  m_data = nullptr;
  m_size = 0;
  m_capacity = 0;
  return message;
}

}  // namespace velmorin::bridge
