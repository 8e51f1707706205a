/*
 * Judges a finished scan by simple statistics: how many clusters share a code point, and which
 * pitch the pages agree on. Both use a robust middle or majority value, so a few odd symbols or
 * pages do not decide the result.
 */
#include "engine/pdf/assembly/page_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

namespace velmorin::pdf {

bool symbols_mostly_unique(const std::vector<SymbolCluster>& clusters) {
  std::map<std::uint32_t, std::size_t> per_code_point;
  for (const SymbolCluster& cluster : clusters) ++per_code_point[cluster.code_point];
  if (per_code_point.size() < 2) return false;
  std::vector<std::size_t> counts;
  for (const auto& [code_point, count] : per_code_point) counts.push_back(count);
  std::sort(counts.begin(), counts.end());
  // Counts 1, 1, 5, 9 take index 1, which is 1, so the answer is true; 1, 2, 2 take index 1, which
  // is 2, so it is false.
  return counts[(counts.size() - 1) / 2] < 2;
}

std::pair<float, float> design_size_from_pages(const std::vector<ImportPageReport>& pages, std::uint32_t cols,
                                               std::uint32_t rows) {
  struct Bucket {
    std::uint32_t count = 0;
    float sum = 0;
  };
  std::map<std::uint32_t, Bucket> buckets;
  for (const ImportPageReport& page : pages) {
    // Written as a negated comparison so that a NaN pitch is skipped too.
    if (!page.geometry || !(page.geometry->spi > 0.0f)) continue;
    const double scaled = std::round(static_cast<double>(page.geometry->spi) * 10.0);
    // Clamped first, because casting a double beyond the 32-bit range is undefined. Pitches 13.96
    // and 14.04 both get key 140.
    const std::uint32_t key = scaled >= 4294967295.0 ? UINT32_MAX : static_cast<std::uint32_t>(scaled);
    Bucket& bucket = buckets[key];
    ++bucket.count;
    bucket.sum += page.geometry->spi;
  }
  if (buckets.empty()) return {0.0f, 0.0f};
  // The most common bucket; the lowest key among equally common ones.
  const Bucket* best = nullptr;
  for (const auto& [key, bucket] : buckets) {
    if (best == nullptr || bucket.count > best->count) best = &bucket;
  }
  const float spi = best->sum / static_cast<float>(best->count);
  if (!(spi > 0.0f)) return {0.0f, 0.0f};
  return {static_cast<float>(cols) / spi, static_cast<float>(rows) / spi};
}

}  // namespace velmorin::pdf
