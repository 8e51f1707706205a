// Which merged cluster a chart glyph belongs to when the same page positions
// recur on the pages of a split chart.

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "engine/pdf/assembly/cluster_membership.h"
#include "engine/pdf/legend/symbol_clusters.h"
#include "tests/pdf/grid_builders.h"

namespace velmorin::pdf {
namespace {

using test_support::glyph_at;

// `count` glyphs of one symbol in the first cells of a row at pitch 10, in
// the given grey level.
void add_row(std::vector<PageGlyph>& glyphs, int count, float level) {
  for (int i = 0; i < count; ++i) {
    glyphs.push_back(glyph_at(U'#', 5.0f + 10.0f * static_cast<float>(i), 5.0f, level, level, level));
  }
}

TEST(ClusterMembership, AGlyphKeepsItsOwnColourWhereAnotherClusterHoldsItsPositionsOnOtherPages) {
  // Three pages of one lattice: mid grey fills the row on the first two, dark
  // grey the first three cells of the third page, black the fourth. Every
  // dark and black cell's page position is also a mid grey one.
  const float mid = 0x90 / 255.0f, dark = 0x39 / 255.0f, near_black = 1 / 31.0f;
  std::vector<PageGlyph> glyphs;
  add_row(glyphs, 10, mid);
  add_row(glyphs, 10, mid);
  add_row(glyphs, 3, dark);
  glyphs.push_back(glyph_at(U'#', 35.0f, 5.0f, 0, 0, 0));
  glyphs.push_back(glyph_at(U'#', 45.0f, 5.0f, near_black, 0, 0));  // merges into black
  const std::vector<SymbolCluster> clusters = cluster_glyphs(glyphs);
  const std::vector<SymbolCluster> merged = merge_same_symbol_clusters(clusters, 3.0f);
  ASSERT_EQ(clusters.size(), 4u);
  ASSERT_EQ(merged.size(), 3u);
  const detail::ClusterMembership membership(clusters, merged);

  // Each merged cluster is told by its size: 20 mid grey, 3 dark, 2 black.
  auto owner_size = [&](const PageGlyph& glyph) {
    const std::optional<std::size_t> owner = membership.cluster_of(glyph);
    return owner ? merged[*owner].count() : 0;
  };
  EXPECT_EQ(owner_size(glyphs[0]), 20u);
  EXPECT_EQ(owner_size(glyphs[20]), 3u);
  EXPECT_EQ(owner_size(glyphs[23]), 2u);
  EXPECT_EQ(owner_size(glyphs[24]), 2u);

  // Merged without their positions, the clusters are the same in counts,
  // colours and order, and every glyph has the same owner.
  const MergedClusterCounts counts = merge_same_symbol_cluster_counts(clusters, 3.0f);
  ASSERT_EQ(counts.clusters.size(), merged.size());
  for (std::size_t m = 0; m < merged.size(); ++m) {
    EXPECT_TRUE(counts.clusters[m].positions.empty()) << m;
    EXPECT_EQ(counts.clusters[m].count(), merged[m].count()) << m;
    EXPECT_EQ(counts.clusters[m].code_point, merged[m].code_point) << m;
    EXPECT_EQ(std::tie(counts.clusters[m].r, counts.clusters[m].g, counts.clusters[m].b),
              std::tie(merged[m].r, merged[m].g, merged[m].b))
        << m;
  }
  ASSERT_EQ(counts.merged_of.size(), clusters.size());
  for (std::size_t j = 0; j < clusters.size(); ++j) {
    EXPECT_EQ(merged[counts.merged_of[j]].count() >= clusters[j].count(), true) << j;
  }
  const detail::ClusterMembership from_counts(clusters, counts);
  for (const PageGlyph& glyph : glyphs) EXPECT_EQ(from_counts.cluster_of(glyph), membership.cluster_of(glyph));
}

TEST(MergeSameSymbolClusterCounts, NamesTheMergedClusterOfEveryMember) {
  // Two close reds and a far blue of one symbol, a second symbol in red: the
  // reds merge (most glyphs first), the rest stand alone.
  std::vector<PageGlyph> glyphs;
  for (int i = 0; i < 4; ++i) glyphs.push_back(glyph_at(U'x', 5.0f + 10.0f * i, 5.0f, 1.0f, 0, 0));
  for (int i = 0; i < 2; ++i) glyphs.push_back(glyph_at(U'x', 5.0f + 10.0f * i, 15.0f, 30 / 31.0f, 0, 0));
  for (int i = 0; i < 3; ++i) glyphs.push_back(glyph_at(U'x', 5.0f + 10.0f * i, 25.0f, 0, 0, 1.0f));
  glyphs.push_back(glyph_at(U'y', 5.0f, 35.0f, 1.0f, 0, 0));
  const std::vector<SymbolCluster> clusters = cluster_glyphs(glyphs);
  ASSERT_EQ(clusters.size(), 4u);
  const MergedClusterCounts counts = merge_same_symbol_cluster_counts(clusters, 3.0f);
  const std::vector<SymbolCluster> merged = merge_same_symbol_clusters(clusters, 3.0f);
  ASSERT_EQ(counts.clusters.size(), 3u);
  ASSERT_EQ(merged.size(), 3u);
  for (std::size_t j = 0; j < clusters.size(); ++j) {
    // The member's positions are all in the merged cluster it is named for.
    const SymbolCluster& owner = merged[counts.merged_of[j]];
    for (const auto& position : clusters[j].positions) {
      EXPECT_NE(std::find(owner.positions.begin(), owner.positions.end(), position), owner.positions.end()) << j;
    }
    EXPECT_EQ(counts.clusters[counts.merged_of[j]].count(), owner.count()) << j;
  }
  EXPECT_EQ(counts.clusters[0].count(), 6u);
  EXPECT_EQ(counts.clusters[0].r, 1.0f);
}

}  // namespace
}  // namespace velmorin::pdf
