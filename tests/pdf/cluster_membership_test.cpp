// Which merged cluster a chart glyph belongs to when the same page positions
// recur on the pages of a split chart.

#include <gtest/gtest.h>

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
}

}  // namespace
}  // namespace velmorin::pdf
