/*
 * Keeps finished chart loads in a list ordered by last use, beside a map of edit generations by
 * canonical path, both guarded by one mutex. A load builds its key with cache_key, reads the
 * generation before parsing, and on a missed lookup hands its result to insert with that number.
 * An invalidate in between has raised the number, so insert drops the outdated result. The free
 * functions at the end forward to the one process-wide instance.
 */
#include "engine/api/parse_cache.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <string_view>
#include <utility>

#include "engine/api/file_access.h"
#include "engine/core/text.h"

namespace velmorin {

// Numbers are compared first and the path string last, so most mismatches end early. A field added
// to the key must be added here too, or loads that differ in it would share an entry.
bool ChartCacheKey::operator==(const ChartCacheKey& o) const {
  return modified_ns == o.modified_ns && changed_ns == o.changed_ns && file_size == o.file_size && inode == o.inode &&
         device == o.device && overlap_rows == o.overlap_rows && page == o.page && has_report == o.has_report &&
         lab_user_grid_cells == o.lab_user_grid_cells && user_grid == o.user_grid && brand == o.brand &&
         canonical_path == o.canonical_path;
}

// Runs f with the mutex held and returns its result. The mutex is not recursive, so f must not
// call a public method of the cache, which would lock again.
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
  // The path is resolved before the lock is taken, so file system work does not hold up other
  // threads.
  const std::string id = cache_path_identity(path);
  return locked([&]() -> std::uint64_t {
    if (m_disabled) return 0;
    const auto it = m_generations.find(id);
    return it == m_generations.end() ? 0 : it->second;
  });
}

std::shared_ptr<const CachedChart> ChartCache::lookup(const ChartCacheKey& key) {
  return lookup_where([&](const ChartCacheKey& held) { return held == key; });
}

std::shared_ptr<const CachedChart> ChartCache::lookup_any_brand(const ChartCacheKey& key) {
  // The key is taken by value because its brand is overwritten for the comparison; the key in the
  // list must stay as stored.
  return lookup_where([&](ChartCacheKey held) {
    held.brand = key.brand;
    return held == key;
  });
}

template <class Match>
std::shared_ptr<const CachedChart> ChartCache::lookup_where(Match&& match) {
  return locked([&]() -> std::shared_ptr<const CachedChart> {
    if (m_disabled) return nullptr;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
      if (match(it->first)) {
        // Splicing relinks the node without copying or allocating. The loop is left at once, so
        // the changed order does not disturb the walk.
        m_entries.splice(m_entries.begin(), m_entries, it);
        return m_entries.front().second;
      }
    }
    return nullptr;
  });
}

void ChartCache::store_locked(ChartCacheKey key, std::shared_ptr<const CachedChart> value) {
  // An equal key goes first, so the list never holds two entries for one key. With eight entries,
  // a new key makes nine and the last is dropped; a repeated key goes from eight to seven and back
  // to eight.
  m_entries.remove_if([&](const Entry& e) { return e.first == key; });
  m_entries.emplace_front(std::move(key), std::move(value));
  while (m_entries.size() > kCapacity) m_entries.pop_back();
}

void ChartCache::insert(ChartCacheKey key, CachedChart value, std::uint64_t generation_at_start) {
  insert(std::move(key), std::make_shared<const CachedChart>(std::move(value)), generation_at_start);
}

void ChartCache::insert(ChartCacheKey key, std::shared_ptr<const CachedChart> shared,
                        std::uint64_t generation_at_start) {
  // Dropped outside the lock when it is not stored.
  std::shared_ptr<const CachedChart> dropped;
  locked([&]() {
    if (m_disabled) {
      dropped = std::move(shared);
      return;
    }
    // The check and the store share one locked section, so no invalidate can slip between them.
    // For example, a load that started at generation 3 and finds 4 here is not stored.
    const auto it = m_generations.find(key.canonical_path);
    const std::uint64_t now = it == m_generations.end() ? 0 : it->second;
    if (now != generation_at_start) {
      dropped = std::move(shared);
      return;
    }
    store_locked(std::move(key), std::move(shared));
  });
}

void ChartCache::store_import(const std::optional<ChartCacheKey>& key, Chart chart,
                              std::shared_ptr<const ImportReport> report) {
  if (!key) return;
  store_import(key, std::make_shared<const CachedChart>(CachedChart{std::move(chart), std::move(report)}));
}

// No generation is compared here; only the file stamps in the key tell this entry from a later
// state of the file. An empty key or a null entry stores nothing.
void ChartCache::store_import(const std::optional<ChartCacheKey>& key, std::shared_ptr<const CachedChart> shared) {
  if (!key || !shared) return;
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
      // Taken before the splice, after which the iterator would walk the removed list instead.
      auto next = std::next(it);
      if (it->first.canonical_path == id) removed.splice(removed.end(), m_entries, it);
      it = next;
    }
    // Raised even when no entry matched, since a load still running has nothing in the list yet. A
    // path seen for the first time starts at 0 and becomes 1.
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
  // Callers that still hold a looked-up chart keep it alive through their shared pointer.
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
  // While a path cannot be resolved, two spellings of it count as two paths.
  return canonical ? std::move(*canonical) : path;
}

std::string normalize_cache_brand(const std::string& brand) {
  return ascii_lower(trim_unicode_white_space(brand));
}

UserGridBits user_grid_bits(const UserGrid& grid) {
  UserGridBits bits;
  for (std::size_t i = 0; i < 4; ++i) {
    // Corner i fills slots 2i and 2i + 1, so corner 2 has its x in slot 4 and its y in slot 5.
    bits.corners[2 * i] = std::bit_cast<std::uint32_t>(grid.corners[i].x);
    bits.corners[2 * i + 1] = std::bit_cast<std::uint32_t>(grid.corners[i].y);
  }
  bits.cols = grid.cols;
  bits.rows = grid.rows;
  return bits;
}

std::optional<ChartCacheKey> cache_key(const ChartLoadRequest& request, bool has_report) {
  auto canonical = canonical_path(request.path);
  if (!canonical) return std::nullopt;
  auto st = stat_path(*canonical);
  if (!st) return std::nullopt;
  ChartCacheKey key;
  key.canonical_path = std::move(*canonical);
  key.modified_ns = st->modified_ns;
  key.changed_ns = st->changed_ns;
  key.file_size = st->size;
  key.device = st->device;
  key.inode = st->inode;
  key.brand = normalize_cache_brand(request.brand);
  key.overlap_rows = request.overlap_rows;
  key.page = request.page;
  // Without a grid the field stays empty, which is not equal to a grid whose values are all zero.
  if (request.user_grid) key.user_grid = user_grid_bits(*request.user_grid);
  key.has_report = has_report;
  key.lab_user_grid_cells = request.lab_user_grid_cells;
  return key;
}

std::uint64_t cache_generation(const std::string& path) { return chart_cache().generation(path); }

std::shared_ptr<const CachedChart> cache_lookup(const ChartCacheKey& key) {
  return chart_cache().lookup(key);
}

std::shared_ptr<const CachedChart> cache_lookup_any_brand(const ChartCacheKey& key) {
  return chart_cache().lookup_any_brand(key);
}

void cache_insert(ChartCacheKey key, CachedChart value, std::uint64_t generation_at_start) {
  chart_cache().insert(std::move(key), std::move(value), generation_at_start);
}

void cache_store_import(const std::optional<ChartCacheKey>& key, Chart chart,
                        std::shared_ptr<const ImportReport> report) {
  chart_cache().store_import(key, std::move(chart), std::move(report));
}

void cache_insert(ChartCacheKey key, std::shared_ptr<const CachedChart> value, std::uint64_t generation_at_start) {
  chart_cache().insert(std::move(key), std::move(value), generation_at_start);
}

void cache_store_import(const std::optional<ChartCacheKey>& key, std::shared_ptr<const CachedChart> entry) {
  chart_cache().store_import(key, std::move(entry));
}

void cache_invalidate(const std::string& path) { chart_cache().invalidate(path); }

}  // namespace velmorin
