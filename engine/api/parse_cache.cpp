#include "engine/api/parse_cache.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "engine/api/file_access.h"

namespace velmorin {

namespace {

bool is_unicode_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Decodes the code point starting at `i`; `len` gets its byte length (1 for a
// byte that does not start a valid sequence, which is never white space).
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto c = static_cast<unsigned char>(s[i]);
  len = 1;
  if (c < 0x80) return c;
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0xFFFD;
  std::uint32_t cp = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (d & 0x3F);
  }
  len = n;
  return cp;
}

// Byte length of the UTF-8 code point that ends at `end` (exclusive).
std::size_t last_len(std::string_view s, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    --start;
  }
  return end - start;
}

}  // namespace

bool ChartCacheKey::operator==(const ChartCacheKey& o) const {
  return modified_ns == o.modified_ns && file_size == o.file_size && inode == o.inode &&
         device == o.device && overlap_rows == o.overlap_rows && page == o.page &&
         has_report == o.has_report && shape_signatures == o.shape_signatures &&
         lab_user_grid_cells == o.lab_user_grid_cells && user_grid == o.user_grid && brand == o.brand &&
         canonical_path == o.canonical_path;
}

template <class F>
auto ChartCache::locked(F&& f) const {
  std::lock_guard<std::mutex> guard(m_mutex);
  try {
    return f();
  } catch (...) {
    // A section abandoned half-way may have left the list inconsistent.
    m_disabled = true;
    throw;
  }
}

std::uint64_t ChartCache::generation(const std::string& path) {
  const std::string id = cache_path_identity(path);
  return locked([&]() -> std::uint64_t {
    if (m_disabled) return 0;
    const auto it = m_generations.find(id);
    return it == m_generations.end() ? 0 : it->second;
  });
}

std::shared_ptr<const CachedChart> ChartCache::lookup(const ChartCacheKey& key) {
  return locked([&]() -> std::shared_ptr<const CachedChart> {
    if (m_disabled) return nullptr;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
      if (it->first == key) {
        m_entries.splice(m_entries.begin(), m_entries, it);
        return m_entries.front().second;
      }
    }
    return nullptr;
  });
}

void ChartCache::store_locked(ChartCacheKey key, std::shared_ptr<const CachedChart> value) {
  m_entries.remove_if([&](const Entry& e) { return e.first == key; });
  m_entries.emplace_front(std::move(key), std::move(value));
  while (m_entries.size() > kCapacity) m_entries.pop_back();
}

void ChartCache::insert(ChartCacheKey key, CachedChart value, std::uint64_t generation_at_start) {
  auto shared = std::make_shared<const CachedChart>(std::move(value));
  // Dropped outside the lock when it is not stored.
  std::shared_ptr<const CachedChart> dropped;
  locked([&]() {
    if (m_disabled) {
      dropped = std::move(shared);
      return;
    }
    const auto it = m_generations.find(key.canonical_path);
    const std::uint64_t now = it == m_generations.end() ? 0 : it->second;
    if (now != generation_at_start) {
      dropped = std::move(shared);
      return;
    }
    store_locked(std::move(key), std::move(shared));
  });
}

void ChartCache::store_import(const std::optional<ChartCacheKey>& key, const Chart& chart,
                              std::shared_ptr<const ImportReport> report) {
  if (!key) return;
  auto shared = std::make_shared<const CachedChart>(CachedChart{chart, std::move(report)});
  locked([&]() {
    if (m_disabled) return;
    store_locked(*key, std::move(shared));
  });
}

void ChartCache::invalidate(const std::string& path) {
  const std::string id = cache_path_identity(path);
  std::list<Entry> removed;  // values released after the lock
  locked([&]() {
    if (m_disabled) return;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
      auto next = std::next(it);
      if (it->first.canonical_path == id) removed.splice(removed.end(), m_entries, it);
      it = next;
    }
    ++m_generations[id];
  });
}

std::vector<ChartCacheKey> ChartCache::keys() const {
  return locked([&]() {
    std::vector<ChartCacheKey> out;
    if (m_disabled) return out;
    for (const auto& e : m_entries) out.push_back(e.first);
    return out;
  });
}

void ChartCache::disable() {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_disabled = true;
  m_entries.clear();
}

bool ChartCache::disabled() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_disabled;
}

ChartCache& chart_cache() {
  // Never destroyed: worker threads may still use it while the process exits.
  static ChartCache* cache = new ChartCache();
  return *cache;
}

std::string cache_path_identity(const std::string& path) {
  auto canonical = canonical_path(path);
  return canonical ? std::move(*canonical) : path;
}

std::string normalize_cache_brand(const std::string& brand) {
  std::string_view s = brand;
  while (!s.empty()) {
    std::size_t len = 0;
    if (!is_unicode_space(decode_at(s, 0, len))) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    const std::size_t len = last_len(s, s.size());
    std::size_t got = 0;
    const std::uint32_t cp = decode_at(s, s.size() - len, got);
    if (got != len || !is_unicode_space(cp)) break;
    s.remove_suffix(len);
  }
  return ascii_lower(s);
}

std::optional<ChartCacheKey> cache_key(const std::string& path, bool has_report,
                                       const std::string& brand, std::uint32_t overlap_rows,
                                       bool shape_signatures, bool lab_user_grid_cells,
                                       std::uint32_t page,
                                       const std::optional<UserGridBits>& user_grid) {
  auto canonical = canonical_path(path);
  if (!canonical) return std::nullopt;
  auto st = stat_path(*canonical);
  if (!st) return std::nullopt;
  ChartCacheKey key;
  key.canonical_path = std::move(*canonical);
  key.modified_ns = st->modified_ns;
  key.file_size = st->size;
  key.device = st->device;
  key.inode = st->inode;
  key.brand = normalize_cache_brand(brand);
  key.overlap_rows = overlap_rows;
  key.page = page;
  key.user_grid = user_grid;
  key.has_report = has_report;
  key.shape_signatures = shape_signatures;
  key.lab_user_grid_cells = lab_user_grid_cells;
  return key;
}

std::uint64_t cache_generation(const std::string& path) { return chart_cache().generation(path); }

std::shared_ptr<const CachedChart> cache_lookup(const ChartCacheKey& key) {
  return chart_cache().lookup(key);
}

void cache_insert(ChartCacheKey key, CachedChart value, std::uint64_t generation_at_start) {
  chart_cache().insert(std::move(key), std::move(value), generation_at_start);
}

void cache_store_import(const std::optional<ChartCacheKey>& key, const Chart& chart,
                        std::shared_ptr<const ImportReport> report) {
  chart_cache().store_import(key, chart, std::move(report));
}

void cache_invalidate(const std::string& path) { chart_cache().invalidate(path); }

}  // namespace velmorin
