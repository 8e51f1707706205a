#include "engine/pdf/assembly/cluster_membership.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "engine/pdf/legend/legend_text.h"
#include "engine/pdf/legend/symbol_clusters.h"

namespace velmorin::pdf::detail {

namespace {

using Position = ClusterMembership::Position;

bool position_less(const Position& a, const Position& b) {
  return total_order_less(a.first, b.first) || (!total_order_less(b.first, a.first) && total_order_less(a.second, b.second));
}

}  // namespace

ClusterMembership::ClusterMembership(const std::vector<SymbolCluster>& clusters,
                                     const std::vector<SymbolCluster>& merged) {
  build(clusters, merged, [&](std::size_t m) { return merged[m].positions; });
}

ClusterMembership::ClusterMembership(const std::vector<SymbolCluster>& clusters, const MergedClusterCounts& merged) {
  // A merged cluster's positions are its members', gathered when asked for.
  build(clusters, merged.clusters, [&](std::size_t m) {
    std::vector<Position> positions;
    for (std::size_t j = 0; j < clusters.size(); ++j) {
      if (merged.merged_of[j] == m) positions.insert(positions.end(), clusters[j].positions.begin(), clusters[j].positions.end());
    }
    return positions;
  });
}

bool ClusterMembership::reads_positions(const std::vector<SymbolCluster>& merged) {
  std::vector<std::uint32_t> code_points;
  code_points.reserve(merged.size());
  for (const SymbolCluster& cluster : merged) code_points.push_back(cluster.code_point);
  std::sort(code_points.begin(), code_points.end());
  return std::adjacent_find(code_points.begin(), code_points.end()) != code_points.end();
}

void ClusterMembership::build(const std::vector<SymbolCluster>& clusters, const std::vector<SymbolCluster>& merged,
                              const std::function<std::vector<Position>(std::size_t)>& positions_of) {
  // Merged clusters by code point, with their positions sorted for lookups.
  std::map<std::uint32_t, std::vector<std::size_t>> merged_by_code_point;
  for (std::size_t m = 0; m < merged.size(); ++m) merged_by_code_point[merged[m].code_point].push_back(m);
  std::vector<std::vector<Position>> sorted(merged.size());
  std::vector<bool> gathered(merged.size(), false);
  auto sorted_positions = [&](std::size_t m) -> const std::vector<Position>& {
    if (!gathered[m]) {
      gathered[m] = true;
      sorted[m] = positions_of(m);
      std::sort(sorted[m].begin(), sorted[m].end(), position_less);
    }
    return sorted[m];
  };
  auto holds_all = [&](std::size_t m, const SymbolCluster& cluster) {
    const std::vector<Position>& positions = sorted_positions(m);
    return std::all_of(cluster.positions.begin(), cluster.positions.end(), [&](const Position& p) {
      return std::binary_search(positions.begin(), positions.end(), p, position_less);
    });
  };
  std::map<std::uint64_t, std::size_t> merged_of_key;
  for (const SymbolCluster& cluster : clusters) {
    const std::uint64_t key = symbol_colour_key(cluster.code_point, cluster.r, cluster.g, cluster.b);
    if (merged_of_key.contains(key)) continue;  // the first cluster of a key is the one glyphs match
    const auto found = merged_by_code_point.find(cluster.code_point);
    if (found == merged_by_code_point.end()) continue;
    const std::vector<std::size_t>& candidates = found->second;
    std::optional<std::size_t> owner;
    if (candidates.size() == 1) {
      owner = candidates.front();
    } else {
      // Positions are page positions: on a chart split over pages another
      // cluster of the symbol may hold them all too, from other pages. Of the
      // clusters holding them all, the nearest in colour is the owner (a
      // cluster nothing was merged into is its own copy, at distance 0), the
      // first on a tie.
      float nearest = std::numeric_limits<float>::infinity();
      for (const std::size_t m : candidates) {
        if (!holds_all(m, cluster)) continue;
        const float distance = cluster_colour_distance(cluster.r, cluster.g, cluster.b, merged[m].r, merged[m].g,
                                                       merged[m].b);
        if (!owner || distance < nearest) {
          owner = m;
          nearest = distance;
        }
      }
    }
    if (owner) merged_of_key.emplace(key, *owner);
  }
  m_merged_of_key.assign(merged_of_key.begin(), merged_of_key.end());
}

std::optional<std::size_t> ClusterMembership::cluster_of_key(std::uint64_t key) const {
  const auto found = std::lower_bound(m_merged_of_key.begin(), m_merged_of_key.end(), key,
                                      [](const auto& entry, std::uint64_t k) { return entry.first < k; });
  if (found == m_merged_of_key.end() || found->first != key) return std::nullopt;
  return found->second;
}

}  // namespace velmorin::pdf::detail
