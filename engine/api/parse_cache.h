#pragma once
// The parse cache: the results of the last eight chart loads, keyed by the
// file's identity and every option that changes the result. One instance
// serves the process; every in-place edit drops a file's entries and raises
// the file's edit generation, so a load that overlapped an edit stores nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/api/load_request.h"
#include "engine/core/chart.h"

namespace velmorin {

struct ImportReport;

// A user grid as a key field: corners as the bit patterns of their floats
// (so 0.0 and -0.0 differ, and equal NaNs are equal), then the counts.
struct UserGridBits {
  std::array<std::uint32_t, 8> corners{};
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;

  bool operator==(const UserGridBits&) const = default;
};

// The identity of one cached load. Built by cache_key only.
struct ChartCacheKey {
  std::string canonical_path;
  // The file as it was when the key was built. Another program's change gives
  // a new status change time even when it keeps the size and sets the
  // modification time back, and a file renamed onto the name a new inode.
  std::uint64_t modified_ns = 0;
  std::uint64_t changed_ns = 0;
  std::uint64_t file_size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string brand;  // trimmed, ASCII lower-cased
  std::uint32_t overlap_rows = 0;
  std::uint32_t page = 0;
  std::optional<UserGridBits> user_grid;
  bool has_report = false;
  bool lab_user_grid_cells = false;

  bool operator==(const ChartCacheKey& other) const;
};

// What an entry holds. Never changed once stored; shared with the callers that
// looked it up.
struct CachedChart {
  Chart chart;
  std::shared_ptr<const ImportReport> report;  // only entries of an automatic import
};

class ChartCache {
 public:
  static constexpr std::size_t kCapacity = 8;

  // The edit generation of a path (0 when it was never invalidated).
  std::uint64_t generation(const std::string& path);

  // The entry with an equal key, moved to the front; nothing on a miss.
  std::shared_ptr<const CachedChart> lookup(const ChartCacheKey& key);
  // The same with the key's brand left out: for a file whose reading does
  // not depend on the brand (an OXS chart), any brand's entry of it.
  std::shared_ptr<const CachedChart> lookup_any_brand(const ChartCacheKey& key);

  // Stores the value unless the path's generation has moved since
  // `generation_at_start` was read (an edit overlapped the load).
  void insert(ChartCacheKey key, CachedChart value, std::uint64_t generation_at_start);
  // The same for an entry another key may hold too (one chart, not a copy).
  void insert(ChartCacheKey key, std::shared_ptr<const CachedChart> value, std::uint64_t generation_at_start);

  // Stores an automatic import's chart and report, replacing an equal key.
  void store_import(const std::optional<ChartCacheKey>& key, Chart chart,
                    std::shared_ptr<const ImportReport> report);
  // The same for an entry made already.
  void store_import(const std::optional<ChartCacheKey>& key, std::shared_ptr<const CachedChart> entry);

  // Drops every entry of the path, whatever its options, and raises the
  // path's generation by one.
  void invalidate(const std::string& path);

  // The keys, most recently used first.
  std::vector<ChartCacheKey> keys() const;

  // Puts the cache out of use for good: lookups miss, stores are dropped,
  // generations read 0. Happens by itself when an exception passes through a
  // locked section.
  void disable();
  bool disabled() const;

 private:
  using Entry = std::pair<ChartCacheKey, std::shared_ptr<const CachedChart>>;

  template <class F>
  auto locked(F&& f) const;
  template <class Match>
  std::shared_ptr<const CachedChart> lookup_where(Match&& match);
  void store_locked(ChartCacheKey key, std::shared_ptr<const CachedChart> value);

  mutable std::mutex m_mutex;
  mutable bool m_disabled = false;
  std::list<Entry> m_entries;
  std::unordered_map<std::string, std::uint64_t> m_generations;
};

// The process-wide cache, created on first use.
ChartCache& chart_cache();

// The path's canonical form for generations and invalidation: canonical when
// it can be resolved, else the path exactly as given.
std::string cache_path_identity(const std::string& path);

// A user grid as cache-key bits.
UserGridBits user_grid_bits(const UserGrid& grid);

// The key of a load (`has_report` for the entries of an automatic import), or
// nothing when the path cannot be canonicalised or its metadata read (the
// caller then loads without the cache).
std::optional<ChartCacheKey> cache_key(const ChartLoadRequest& request, bool has_report);

// The brand as keys hold it: white space trimmed at both ends, ASCII lower-cased.
std::string normalize_cache_brand(const std::string& brand);

// The process-wide cache's operations.
std::uint64_t cache_generation(const std::string& path);
std::shared_ptr<const CachedChart> cache_lookup(const ChartCacheKey& key);
std::shared_ptr<const CachedChart> cache_lookup_any_brand(const ChartCacheKey& key);
void cache_insert(ChartCacheKey key, CachedChart value, std::uint64_t generation_at_start);
void cache_store_import(const std::optional<ChartCacheKey>& key, Chart chart,
                        std::shared_ptr<const ImportReport> report);
void cache_insert(ChartCacheKey key, std::shared_ptr<const CachedChart> value, std::uint64_t generation_at_start);
void cache_store_import(const std::optional<ChartCacheKey>& key, std::shared_ptr<const CachedChart> entry);
void cache_invalidate(const std::string& path);

}  // namespace velmorin
