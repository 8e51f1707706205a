#pragma once
// Which symbol cluster each chart glyph belongs to, before and after clusters
// of one symbol were merged: a glyph keeps its thread when its colour variant
// was absorbed into another cluster.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "engine/pdf/content/content_records.h"
#include "engine/pdf/document/page_scan.h"
#include "engine/pdf/legend/symbol_clusters.h"

namespace velmorin::pdf::detail {

class ClusterMembership {
 public:
  // `clusters` made by cluster_glyphs; `merged` the same after
  // merge_same_symbol_clusters (or a copy when nothing was merged).
  ClusterMembership(const std::vector<SymbolCluster>& clusters, const std::vector<SymbolCluster>& merged);
  // The same for merged clusters that hold only their counts: the positions
  // of a merged cluster are those of the clusters that went into it.
  ClusterMembership(const std::vector<SymbolCluster>& clusters, const MergedClusterCounts& merged);

  // Whether a membership of these merged clusters reads the clusters'
  // positions: only where several of them share a code point, which the
  // positions tell apart. Otherwise clusters that hold only counts give the
  // same membership.
  static bool reads_positions(const std::vector<SymbolCluster>& merged);

  // The merged cluster holding the glyph's symbol and colour levels; none
  // for a glyph no cluster was made of.
  std::optional<std::size_t> cluster_of(const PageGlyph& glyph) const {
    return cluster_of(glyph.code_point, glyph.r(), glyph.g(), glyph.b());
  }
  // The same for a glyph's code point and (effective) colour.
  std::optional<std::size_t> cluster_of(char32_t code_point, float r, float g, float b) const {
    return cluster_of_key(symbol_colour_key(static_cast<std::uint32_t>(code_point), r, g, b));
  }
  // The same for a glyph's symbol_colour_key.
  std::optional<std::size_t> cluster_of_key(std::uint64_t key) const;

  using Position = std::pair<float, float>;

 private:
  void build(const std::vector<SymbolCluster>& clusters, const std::vector<SymbolCluster>& merged,
             const std::function<std::vector<Position>(std::size_t)>& positions_of);

  // (symbol_colour_key, merged cluster), sorted by key: a handful of
  // entries, searched once per stitch.
  std::vector<std::pair<std::uint64_t, std::size_t>> m_merged_of_key;
};

}  // namespace velmorin::pdf::detail
