#include "engine/pdf/content/glyph_style.h"

#include <bit>
#include <cstddef>
#include <functional>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace velmorin::pdf {

namespace {

// A look as the table finds it: the font name's shared text by address and
// every float by its bits, so that looks are told apart exactly as stored.
struct LookKey {
  const void* font = nullptr;
  std::uint32_t height = 0, r = 0, g = 0, b = 0;
  bool invisible = false;

  bool operator==(const LookKey&) const = default;
};

LookKey key_of(const GlyphStyle::Look& look) {
  return {&look.font.str(), std::bit_cast<std::uint32_t>(look.height), std::bit_cast<std::uint32_t>(look.r),
          std::bit_cast<std::uint32_t>(look.g), std::bit_cast<std::uint32_t>(look.b), look.invisible};
}

struct LookKeyHash {
  std::size_t operator()(const LookKey& key) const noexcept {
    std::uint64_t h = std::hash<const void*>{}(key.font);
    for (const std::uint32_t word : {key.height, key.r, key.g, key.b, std::uint32_t{key.invisible}}) {
      h = (h ^ word) * 0x100000001B3ull;
      h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
  }
};

struct StyleTable {
  std::mutex lock;
  std::unordered_map<LookKey, std::uint32_t, LookKeyHash> numbers;
  std::vector<std::uint32_t> free_numbers;
  std::uint64_t next_number = 1;  // 0 is the plain look's
};

// Never destroyed, so that styles released during the process's exit still
// find it.
StyleTable& style_table() {
  static auto* table = new StyleTable();
  return *table;
}

bool is_plain(const LookKey& key) { return key == key_of(GlyphStyle::Look{}); }

}  // namespace

const GlyphStyle::Look& GlyphStyle::plain_look() noexcept {
  static const auto* look = new Look();
  return *look;
}

GlyphStyle::GlyphStyle(const Look& look) {
  const LookKey key = key_of(look);
  if (is_plain(key)) return;
  StyleTable& table = style_table();
  std::lock_guard<std::mutex> held(table.lock);
  if (const auto found = table.numbers.find(key); found != table.numbers.end()) {
    m_id = found->second;
    entry(m_id).refs.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  std::uint32_t id = 0;
  if (!table.free_numbers.empty()) {
    id = table.free_numbers.back();
  } else {
    if (table.next_number >= std::uint64_t{kChunkCount} * kChunkSize) throw std::bad_alloc();
    id = static_cast<std::uint32_t>(table.next_number);
  }
  Entry*& chunk = s_chunks[id >> kChunkBits];
  if (chunk == nullptr) chunk = new Entry[kChunkSize];
  // Room for the number is made before it is taken, so a failure leaves the
  // table as it was.
  table.numbers.emplace(key, id);
  if (!table.free_numbers.empty()) {
    table.free_numbers.pop_back();
  } else {
    ++table.next_number;
  }
  Entry& made = entry(id);
  made.look = look;
  made.refs.store(1, std::memory_order_relaxed);
  m_id = id;
}

void GlyphStyle::release_last(std::uint32_t id) noexcept {
  StyleTable& table = style_table();
  std::lock_guard<std::mutex> held(table.lock);
  Entry& gone = entry(id);
  if (gone.refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  table.numbers.erase(key_of(gone.look));
  gone.look = GlyphStyle::Look{};
  try {
    table.free_numbers.push_back(id);
  } catch (...) {
    // Without room for it the number is not handed out again.
  }
}

}  // namespace velmorin::pdf
