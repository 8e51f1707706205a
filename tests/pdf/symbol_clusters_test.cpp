// Symbol clusters: grouping, order, the same-symbol merge, the legend-row
// pick and the code-point helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/pdf/legend/symbol_clusters.h"
#include "tests/pdf/legend_test_support.h"

namespace velmorin::pdf {
namespace {

PageGlyph coloured_glyph(char32_t cp, float r, float g = 0, float b = 0, float x = 0, float y = 0) {
  return test_support::legend_glyph(cp, x, y, 10, "Symbols", r, g, b);
}

SymbolCluster cluster(std::uint32_t cp, std::size_t count, float r, float g, float b, float x = 0) {
  SymbolCluster c;
  c.code_point = cp;
  c.r = r;
  c.g = g;
  c.b = b;
  for (std::size_t i = 0; i < count; ++i) c.positions.emplace_back(x + static_cast<float>(i), 0.0f);
  return c;
}

LegendRow cluster_row(std::uint32_t cp, float r, float g, float b, std::string number) {
  LegendRow out;
  out.code_point = cp;
  out.r = r;
  out.g = g;
  out.b = b;
  out.number = std::move(number);
  return out;
}

TEST(ClusterGlyphs, GroupsByCodePointAndColourLevel) {
  const std::vector<PageGlyph> glyphs = {coloured_glyph('A', 0.50f, 0, 0, 1, 2), coloured_glyph('A', 0.51f, 0, 0, 3, 4),
                                         coloured_glyph('A', 0.55f), coloured_glyph('B', 0.50f)};
  const auto clusters = cluster_glyphs(glyphs);
  ASSERT_EQ(clusters.size(), 3u);
  EXPECT_EQ(clusters[0].code_point, 'A');
  EXPECT_FLOAT_EQ(clusters[0].r, 16.0f / 31.0f);
  const std::vector<std::pair<float, float>> positions = {{1, 2}, {3, 4}};
  EXPECT_EQ(clusters[0].positions, positions);
  EXPECT_FLOAT_EQ(clusters[1].r, 17.0f / 31.0f);  // 0.55 quantises one level up
  EXPECT_EQ(clusters[2].code_point, 'B');
  EXPECT_TRUE(cluster_glyphs(std::vector<PageGlyph>{}).empty());
}

TEST(ClusterGlyphs, ClampsChannelsAndIsolatesNaNColours) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<PageGlyph> glyphs = {coloured_glyph('x', 1.2f, -0.3f, 0), coloured_glyph('x', 1.0f, 0, 0), coloured_glyph('x', nan),
                                         coloured_glyph('x', nan)};
  const auto clusters = cluster_glyphs(glyphs);
  ASSERT_EQ(clusters.size(), 3u);
  EXPECT_EQ(clusters[0].count(), 2u);
  EXPECT_EQ(clusters[0].r, 1.0f);
  EXPECT_EQ(clusters[0].g, 0.0f);
  EXPECT_FALSE(std::signbit(clusters[0].g));
  EXPECT_EQ(clusters[1].count(), 1u);
  EXPECT_EQ(clusters[2].count(), 1u);
}

// Runs of one symbol broken by other symbols and by NaN colours: every glyph
// still joins the cluster of its own key, with its positions in order.
TEST(ClusterGlyphs, InterleavedRunsJoinTheirOwnClusters) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<PageGlyph> glyphs = {coloured_glyph('A', 0.5f, 0, 0, 1), coloured_glyph('A', 0.5f, 0, 0, 2), coloured_glyph('B', 0.5f),
                                         coloured_glyph('A', 0.5f, 0, 0, 3), coloured_glyph('A', nan, 0, 0, 9),
                                         coloured_glyph('A', 0.5f, 0, 0, 4), coloured_glyph('A', 0.5f, 0.01f, 0, 5),
                                         coloured_glyph('A', 0.5f, 0, 0, 6)};
  SymbolClusterBuilder builder;
  for (const PageGlyph& g : glyphs) builder.add(g);
  const auto built = builder.take();
  EXPECT_EQ(built, cluster_glyphs(glyphs));
  ASSERT_EQ(built.size(), 3u);  // red A, B, the NaN A
  const std::vector<std::pair<float, float>> a = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}};
  EXPECT_EQ(built[0].positions, a);  // 0.01 green rounds to level 0: the same cluster
  EXPECT_EQ(symbol_colour_key('A', 0.5f, 0, 0), symbol_colour_key('A', 0.5f, 0.01f, 0));
  EXPECT_NE(symbol_colour_key('A', 0.5f, 0, 0), symbol_colour_key('B', 0.5f, 0, 0));
  EXPECT_TRUE(builder.take().empty());  // taking leaves the builder empty

  // A builder that counts only makes the same clusters in the same order,
  // each glyph a forgotten position.
  SymbolClusterBuilder counting(SymbolClusterBuilder::Positions::counted);
  for (const PageGlyph& g : glyphs) counting.add(g);
  std::vector<SymbolCluster> counted = cluster_glyphs(glyphs);
  for (SymbolCluster& cluster : counted) cluster.forget_positions();
  EXPECT_EQ(counting.take(), counted);
}

// The count kept for a page is the number of clusters the clustering
// makes: runs broken by other symbols, levels that round alike, clamped
// channels, and NaN colours, each of which is a cluster of its own.
TEST(ClusterGlyphs, CountIsTheNumberOfClustersMade) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::vector<PageGlyph>> cases = {
      {},
      {coloured_glyph('A', 0.5f), coloured_glyph('B', 0.5f), coloured_glyph('A', 0.5f), coloured_glyph('A', 0.5f, 0.01f)},
      {coloured_glyph('A', 0.50f), coloured_glyph('A', 0.55f), coloured_glyph('A', 0.50f), coloured_glyph('A', 0.51f)},
      {coloured_glyph('x', 1.2f, -0.3f), coloured_glyph('x', 1.0f), coloured_glyph('x', 0, 0, 2.0f)},
      {coloured_glyph('A', nan), coloured_glyph('A', nan), coloured_glyph('A', 0.5f), coloured_glyph('A', 0.5f, nan)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(count_glyph_clusters(cases[i]), cluster_glyphs(cases[i]).size()) << "case " << i;
  }
  EXPECT_EQ(count_glyph_clusters(cases[4]), 4u);
}

// The inline level rounds as round(31 x clamp(c)) does, at every half-level
// boundary and its float neighbours as well as across the whole range.
TEST(ClusterGlyphs, ChannelLevelRoundsAsTheLibraryDoes) {
  auto expected = [](float c) {
    if (std::isnan(c)) return 0u;
    return static_cast<std::uint32_t>(std::round(31.0f * std::clamp(c, 0.0f, 1.0f)));
  };
  std::vector<float> samples = {-1.0f, -0.0f, 0.0f, 1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::denorm_min()};
  for (int k = 0; k <= 31; ++k) {
    const float tie = (static_cast<float>(k) + 0.5f) / 31.0f;
    for (float c = std::nextafter(std::nextafter(tie, 0.0f), 0.0f); c <= std::nextafter(std::nextafter(tie, 2.0f), 2.0f);
         c = std::nextafter(c, 2.0f)) {
      samples.push_back(c);
    }
  }
  for (int i = 0; i <= 100000; ++i) samples.push_back(static_cast<float>(i) / 100000.0f);
  for (const float c : samples) EXPECT_EQ(detail::channel_level(c), expected(c)) << c;
}

TEST(ClusterGlyphs, SortsByCountThenCodePointThenColour) {
  std::vector<PageGlyph> glyphs;
  for (int i = 0; i < 12; ++i) glyphs.push_back(coloured_glyph('B', 0.5f));
  for (int i = 0; i < 12; ++i) glyphs.push_back(coloured_glyph('A', 0.9f));
  for (int i = 0; i < 12; ++i) glyphs.push_back(coloured_glyph('A', 0.1f));
  for (int i = 0; i < 40; ++i) glyphs.push_back(coloured_glyph('Z', 0.5f));
  const auto clusters = cluster_glyphs(glyphs);
  ASSERT_EQ(clusters.size(), 4u);
  EXPECT_EQ(clusters[0].code_point, 'Z');
  EXPECT_EQ(clusters[1].code_point, 'A');
  EXPECT_LT(clusters[1].r, clusters[2].r);
  EXPECT_EQ(clusters[2].code_point, 'A');
  EXPECT_EQ(clusters[3].code_point, 'B');
}

TEST(MergeSameSymbolClusters, UnitesCloseColoursOfOneSymbolTransitively) {
  // Grey levels a few Lab units apart: A-B and B-C within 3.0, A-C not.
  const float a = 100 / 255.0f, b = 105 / 255.0f, c = 110 / 255.0f;
  ASSERT_LE(cluster_colour_distance(a, a, a, b, b, b), 3.0f);
  ASSERT_LE(cluster_colour_distance(b, b, b, c, c, c), 3.0f);
  ASSERT_GT(cluster_colour_distance(a, a, a, c, c, c), 3.0f);
  std::vector<SymbolCluster> clusters = {cluster('s', 5, a, a, a), cluster('s', 2, b, b, b, 10),
                                         cluster('s', 5, c, c, c, 20), cluster('t', 9, a, a, a)};
  const auto merged = merge_same_symbol_clusters(clusters, 3.0f);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].code_point, 's');
  EXPECT_EQ(merged[0].count(), 12u);
  EXPECT_EQ(merged[0].r, c);  // the later of the two largest members
  EXPECT_EQ(merged[0].positions.front().first, 0.0f);  // members in list order
  EXPECT_EQ(merged[0].positions[5].first, 10.0f);
  EXPECT_EQ(merged[1].code_point, 't');  // another symbol never merges
}

TEST(MergeSameSymbolClusters, KeepsFarColoursAndSmallLists) {
  std::vector<SymbolCluster> two = {cluster('s', 3, 0, 0, 0), cluster('s', 4, 1, 1, 1)};
  const auto merged = merge_same_symbol_clusters(two, 3.0f);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].count(), 4u);
  std::vector<SymbolCluster> one = {cluster('s', 3, 0, 0, 0)};
  EXPECT_EQ(merge_same_symbol_clusters(one, 3.0f), one);
}

TEST(SymbolClusterPositions, ForgottenPositionsKeepTheirCountAndGiveBackTheirRoom) {
  SymbolCluster c = cluster(0x41, 1000, 1, 0, 0);
  c.forget_positions();
  EXPECT_EQ(c.count(), 1000u);
  EXPECT_TRUE(c.positions.empty());
  // The room is let go, not only the elements: a large chart's clusters hold
  // megabytes of positions.
  EXPECT_EQ(c.positions.capacity(), 0u);
  c.positions.emplace_back(1.0f, 2.0f);
  c.forget_positions();
  EXPECT_EQ(c.count(), 1001u);
}

TEST(PickLegendRow, PrefersTheSymbolThenTheNearestColour) {
  std::vector<LegendRow> rows = {cluster_row('A', 1, 0, 0, "red"), cluster_row('B', 0, 0, 1, "blue"), cluster_row('C', 0, 1, 0, "green")};
  rows[2].alternate_code_points = {'A'};
  const LegendRow* green_a = pick_legend_row_for_cluster(rows, cluster('A', 3, 0, 0.9f, 0));
  ASSERT_NE(green_a, nullptr);
  EXPECT_EQ(green_a->number, "green");
  const LegendRow* red_a = pick_legend_row_for_cluster(rows, cluster('A', 3, 0.9f, 0, 0));
  ASSERT_NE(red_a, nullptr);
  EXPECT_EQ(red_a->number, "red");
  const LegendRow* far_b = pick_legend_row_for_cluster(rows, cluster('B', 1, 1, 1, 0));
  ASSERT_NE(far_b, nullptr);
  EXPECT_EQ(far_b->number, "blue");
  EXPECT_EQ(pick_legend_row_for_cluster(rows, cluster('D', 1, 0, 0, 0)), nullptr);
  // Equal distances go to the earlier row.
  std::vector<LegendRow> twins = {cluster_row('A', 0, 0, 0, "first"), cluster_row('A', 0, 0, 0, "second")};
  EXPECT_EQ(pick_legend_row_for_cluster(twins, cluster('A', 1, 0.5f, 0.5f, 0.5f))->number, "first");
}

TEST(SymbolText, MapsControlsAndNoSymbol) {
  EXPECT_EQ(symbol_text_for_codepoint(0x0005), "\xEF\x80\x85");  // U+F005
  EXPECT_EQ(symbol_text_for_codepoint(kNoSymbol), "");
  EXPECT_EQ(symbol_text_for_codepoint(0x0041), "A");
  EXPECT_EQ(symbol_text_for_codepoint(0xFFFE), "\xEF\xBF\xBD");
  EXPECT_EQ(symbol_text_for_codepoint(0x2665), "\xE2\x99\xA5");
}

TEST(ClassifyCodepoint, GivesEachRangeItsClass) {
  struct Case {
    std::uint32_t cp;
    std::uint8_t cls;
  };
  const Case cases[] = {{0x0000, 0}, {0x0009, 0}, {0x0020, 0}, {0x00A0, 0}, {0x3000, 0}, {0x001F, 3},
                        {0x0001, 3}, {0x0021, 1}, {0x007F, 1}, {0x0085, 0}, {0x0080, 2}, {0x00E9, 2},
                        {0xE000, 4}, {0xF8FF, 4}, {0xF900, 2}, {0x1F600, 2}};
  for (const Case& c : cases) EXPECT_EQ(classify_codepoint(c.cp), c.cls) << std::hex << c.cp;
}

}  // namespace
}  // namespace velmorin::pdf
