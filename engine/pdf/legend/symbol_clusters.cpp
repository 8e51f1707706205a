/*
 * Turns page glyphs into symbol clusters and ties clusters to legend rows. Glyphs pass through
 * SymbolClusterBuilder, which finds a cluster by the packed key of code point and colour levels
 * and appends new clusters in the order met; the final order is made when take() sorts them. The
 * two merge functions share same_symbol_groups and merged_counts, so they unite the same clusters
 * and pick the same colours, one gathering positions and the other counts. Colours are compared as
 * CIE76 distances in Lab.
 */
#include "engine/pdf/legend/symbol_clusters.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>
#include <unordered_map>

#include "engine/core/colour.h"
#include "engine/core/text.h"
#include "engine/core/utf8.h"
#include "engine/pdf/legend/legend_text.h"

namespace velmorin::pdf {
namespace {

// Goes through 8-bit channels, so two colours that round to the same 8-bit value are at distance
// 0.
Lab colour_lab(float r, float g, float b) { return srgb_to_lab(rgb_from_channels(r, g, b)); }

float cie76(const Lab& a, const Lab& b) {
  const float dl = a.l - b.l, da = a.a - b.a, db = a.b - b.b;
  return std::sqrt(dl * dl + da * da + db * db);
}

// Whether `a` comes before `b` in cluster order: count descending, then code
// point, then the 8-bit colour.
bool before_in_cluster_order(const SymbolCluster& a, const SymbolCluster& b) {
  // The count is compared apart from the rest because it sorts descending while the other parts
  // sort ascending. With counts 9 and 4 the 9 comes first; with 4 and 4 the lower code point does.
  auto key = [](const SymbolCluster& c) {
    const Rgb rgb = rgb_from_channels(c.r, c.g, c.b);
    return std::make_tuple(c.count(), c.code_point, rgb.r, rgb.g, rgb.b);
  };
  const auto ka = key(a), kb = key(b);
  if (std::get<0>(ka) != std::get<0>(kb)) return std::get<0>(ka) > std::get<0>(kb);
  return std::make_tuple(std::get<1>(ka), std::get<2>(ka), std::get<3>(ka), std::get<4>(ka)) <
         std::make_tuple(std::get<1>(kb), std::get<2>(kb), std::get<3>(kb), std::get<4>(kb));
}

// Stable, so clusters equal in count, code point and 8-bit colour stay in the order they were met.
// Lone NaN glyphs of one symbol can tie in this way.
void sort_into_cluster_order(std::vector<SymbolCluster>& clusters) {
  std::stable_sort(clusters.begin(), clusters.end(), before_in_cluster_order);
}

// Union-find with full path compression.
std::size_t find_root(std::vector<std::size_t>& parent, std::size_t i) {
  std::size_t root = i;
  while (parent[root] != root) root = parent[root];
  // The second walk points the nodes on the path straight at the root, so later lookups from them
  // take one step.
  while (parent[i] != root) {
    const std::size_t next = parent[i];
    parent[i] = root;
    i = next;
  }
  return root;
}

}  // namespace

float cluster_colour_distance(float r1, float g1, float b1, float r2, float g2, float b2) {
  return cie76(colour_lab(r1, g1, b1), colour_lab(r2, g2, b2));
}

// The slow path behind add_keyed: a key other than the last one, or a colour with a NaN channel.
// It either notes the glyph in the cluster found or falls through to append a new cluster.
void SymbolClusterBuilder::add_new_key(std::uint64_t key, char32_t glyph_code_point, float x, float y, float r,
                                      float g, float b) {
  const bool has_nan = std::isnan(r) || std::isnan(g) || std::isnan(b);
  const auto code_point = static_cast<std::uint32_t>(glyph_code_point);
  // A NaN channel gets level 0 in the key, so (NaN, 0, 0) and (0, 0, 0) have equal keys. Skipping
  // the table keeps such a glyph out of the black cluster, and leaving the m_last fields alone
  // lets the run before it go on afterwards.
  if (!has_nan) {
    if (key == m_last_key) {
      note(m_clusters[m_last], x, y);
      return;
    }
    const std::size_t found = find_or_add(key);
    m_last_key = key;
    // For a new key this index is one past the end until the push_back at the end of the function;
    // nothing may read m_clusters[m_last] in between.
    m_last = found;
    m_have_last_colour = true;
    m_last_code_point = glyph_code_point;
    m_last_r = r;
    m_last_g = g;
    m_last_b = b;
    if (found < m_clusters.size()) {
      note(m_clusters[m_last], x, y);
      return;
    }
  }
  // A new cluster, coloured by the levels as quantize_rgb_5bit gives them.
  SymbolCluster cluster;
  note(cluster, x, y);
  cluster.code_point = code_point;
  // The colour comes from the levels and not from the glyph, so it does not depend on which glyph
  // of the cluster came first. A channel of 0.5 gives 15.5, level 16, and is stored as 16/31,
  // about 0.516.
  cluster.r = static_cast<float>(detail::channel_level(r)) / 31.0f;
  cluster.g = static_cast<float>(detail::channel_level(g)) / 31.0f;
  cluster.b = static_cast<float>(detail::channel_level(b)) / 31.0f;
  m_clusters.push_back(std::move(cluster));
}

// Returns the index of the key's cluster, or m_clusters.size() for a new key, which is entered in
// the table at once. The caller must then append exactly one cluster before the next lookup, or
// the stored index names the wrong one.
std::size_t SymbolClusterBuilder::find_or_add(std::uint64_t key) {
  // Keys are at most 32 + 15 bits; the multiplication spreads them over the
  // table's index bits.
  const auto slot_of = [](std::uint64_t k, std::size_t mask) {
    // The product wraps modulo 2^64 and its upper half is used. The mask works as a remainder
    // because capacities are powers of two: 64, then doubled.
    return static_cast<std::size_t>((k * 0x9E37'79B9'7F4A'7C15ull) >> 32) & mask;
  };
  // Counts the cluster about to be added, so a free slot remains and the probe loops end. With 64
  // slots, 31 clusters still fit (2 x 32 = 64) and 32 clusters make it grow to 128. NaN clusters
  // count here without holding a slot, which can only bring the growth forward.
  if (2 * (m_clusters.size() + 1) > m_keys.size()) {
    const std::size_t capacity = std::max<std::size_t>(64, 2 * m_keys.size());
    std::vector<std::uint64_t> keys(capacity, kEmptySlot);
    std::vector<std::uint32_t> clusters(capacity, 0);
    // The mask changes with the capacity, so the keys are placed anew; the cluster indices they
    // carry stay valid.
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
      if (m_keys[i] == kEmptySlot) continue;
      std::size_t slot = slot_of(m_keys[i], capacity - 1);
      while (keys[slot] != kEmptySlot) slot = (slot + 1) & (capacity - 1);
      keys[slot] = m_keys[i];
      clusters[slot] = m_slot_cluster[i];
    }
    m_keys = std::move(keys);
    m_slot_cluster = std::move(clusters);
  }
  const std::size_t mask = m_keys.size() - 1;
  std::size_t slot = slot_of(key, mask);
  while (m_keys[slot] != kEmptySlot) {
    if (m_keys[slot] == key) return m_slot_cluster[slot];
    slot = (slot + 1) & mask;
  }
  // Not met before: the cluster the caller adds next.
  m_keys[slot] = key;
  m_slot_cluster[slot] = static_cast<std::uint32_t>(m_clusters.size());
  return m_clusters.size();
}

// Leaves the builder empty and ready for another sequence. m_last keeps its old value, which is
// harmless because the reset key and flag stop either shortcut from using it.
std::vector<SymbolCluster> SymbolClusterBuilder::take() {
  std::vector<SymbolCluster> clusters = std::move(m_clusters);
  m_clusters.clear();
  m_keys.clear();
  m_slot_cluster.clear();
  m_last_key = ~std::uint64_t{0};
  m_have_last_colour = false;
  sort_into_cluster_order(clusters);
  return clusters;
}

std::vector<SymbolCluster> cluster_glyphs(std::span<const PageGlyph> glyphs) {
  SymbolClusterBuilder builder;
  for (const PageGlyph& glyph : glyphs) builder.add(glyph);
  return builder.take();
}

// Collects a key per run and counts the distinct ones after sorting. Runs A, B, A give the keys A,
// B, A, sorted A, A, B, hence 2 clusters.
std::size_t count_glyph_clusters(std::span<const PageGlyph> glyphs) {
  // One cluster per key, and one more for every glyph with a NaN channel.
  std::vector<std::uint64_t> keys;
  std::size_t lone = 0;
  std::uint64_t last = 0;
  bool have_last = false;
  // The code point and look of the glyph that gave `last`: a glyph of both
  // gives it again.
  char32_t last_code_point = 0;
  std::uint32_t last_style = 0;
  for (const PageGlyph& glyph : glyphs) {
    if (have_last && glyph.code_point == last_code_point && glyph.style.number() == last_style) continue;
    if (std::isnan(glyph.r()) || std::isnan(glyph.g()) || std::isnan(glyph.b())) {
      // The last code point and style are not updated here, so the next glyph of this look is not
      // taken for a repeat and is counted as well.
      ++lone;
      continue;
    }
    const std::uint64_t key = symbol_colour_key(static_cast<std::uint32_t>(glyph.code_point), glyph.r(), glyph.g(), glyph.b());
    last_code_point = glyph.code_point;
    last_style = glyph.style.number();
    // Another style can still round to the same levels; leaving its key out keeps the list to be
    // sorted short.
    if (have_last && key == last) continue;
    keys.push_back(key);
    last = key;
    have_last = true;
  }
  std::sort(keys.begin(), keys.end());
  return lone + static_cast<std::size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

namespace {

// The groups of clusters that merge: one symbol, colours within
// `max_distance` of each other directly or through others. Groups in
// ascending order of their first member, members ascending.
std::vector<std::vector<std::size_t>> same_symbol_groups(const std::vector<SymbolCluster>& clusters,
                                                         float max_distance) {
  // Compares the clusters pairwise, so the time grows with the square of their number; the Lab
  // colours are worked out once beforehand. Closeness chains: with a limit of 4 and distances A-B
  // 3, B-C 3 and A-C 6, all three end in one group.
  const std::size_t n = clusters.size();
  std::vector<Lab> labs;
  labs.reserve(n);
  for (const SymbolCluster& c : clusters) labs.push_back(colour_lab(c.r, c.g, c.b));
  std::vector<std::size_t> parent(n);
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (clusters[i].code_point != clusters[j].code_point) continue;
      // A NaN distance fails the test and never unites.
      if (!(cie76(labs[i], labs[j]) <= max_distance)) continue;
      const std::size_t ri = find_root(parent, i);
      const std::size_t rj = find_root(parent, j);
      if (ri != rj) parent[rj] = ri;
    }
  }
  // Groups in ascending order of their root, members ascending.
  std::vector<std::vector<std::size_t>> members(n);
  // Members are filed under the index of their root, which leaves the slots of the other indices
  // empty for the next step to remove.
  for (std::size_t j = 0; j < n; ++j) members[find_root(parent, j)].push_back(j);
  std::erase_if(members, [](const std::vector<std::size_t>& group) { return group.empty(); });
  return members;
}

// A merged group without its positions: the colour of the member with the
// most glyphs (the later on equal counts), the members' count.
SymbolCluster merged_counts(const std::vector<SymbolCluster>& clusters, const std::vector<std::size_t>& group) {
  std::size_t representative = group.front();
  for (std::size_t m : group)
    if (clusters[m].count() >= clusters[representative].count()) representative = m;
  SymbolCluster out;
  out.code_point = clusters[representative].code_point;
  out.r = clusters[representative].r;
  out.g = clusters[representative].g;
  out.b = clusters[representative].b;
  // The whole count goes into `forgotten`, whether or not the members kept positions. A caller
  // that adds positions afterwards must first reset it.
  for (std::size_t m : group) out.forgotten += clusters[m].count();
  return out;
}

}  // namespace

std::vector<SymbolCluster> merge_same_symbol_clusters(std::vector<SymbolCluster> clusters, float max_distance) {
  if (clusters.size() < 2) return clusters;
  std::vector<SymbolCluster> merged;
  for (const std::vector<std::size_t>& group : same_symbol_groups(clusters, max_distance)) {
    if (group.size() == 1) {  // nothing merged into it: the cluster as it is
      // Each index belongs to a single group, so a cluster moved from here is not read again for a
      // later group.
      merged.push_back(std::move(clusters[group.front()]));
      continue;
    }
    SymbolCluster out = merged_counts(clusters, group);
    // At this point `forgotten` is the group's full glyph count, an upper bound for the positions.
    // It is then reset and rebuilt from the members' own forgotten counts, as otherwise glyphs
    // with positions would be counted twice.
    out.positions.reserve(out.forgotten);
    out.forgotten = 0;
    for (std::size_t m : group) {
      out.positions.insert(out.positions.end(), clusters[m].positions.begin(), clusters[m].positions.end());
      out.forgotten += clusters[m].forgotten;
    }
    merged.push_back(std::move(out));
  }
  // Merging raises counts, so the groups need sorting again: of clusters with 10, 6 and 5 glyphs,
  // the last two may merge to 11 and move ahead of the first.
  sort_into_cluster_order(merged);
  return merged;
}

MergedClusterCounts merge_same_symbol_cluster_counts(const std::vector<SymbolCluster>& clusters,
                                                     float max_distance) {
  // With no cluster this makes no group, and with one cluster the single group {0}, so the code
  // below needs no special case.
  const std::vector<std::vector<std::size_t>> groups =
      clusters.size() < 2 ? std::vector<std::vector<std::size_t>>(clusters.size(), std::vector<std::size_t>{0})
                          : same_symbol_groups(clusters, max_distance);
  std::vector<SymbolCluster> unsorted;
  unsorted.reserve(groups.size());
  for (const std::vector<std::size_t>& group : groups) unsorted.push_back(merged_counts(clusters, group));
  // The order merge_same_symbol_clusters sorts its clusters into, kept as
  // the groups' places so that each member learns its merged cluster.
  std::vector<std::size_t> order(unsorted.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (clusters.size() >= 2) {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return before_in_cluster_order(unsorted[a], unsorted[b]); });
  }
  MergedClusterCounts out;
  out.clusters.reserve(order.size());
  out.merged_of.assign(clusters.size(), 0);
  for (std::size_t place = 0; place < order.size(); ++place) {
    out.clusters.push_back(std::move(unsorted[order[place]]));
    // `place` is the position in the sorted output. If order is {1, 0}, the members of group 1 get
    // 0 and those of group 0 get 1.
    for (std::size_t member : groups[order[place]]) out.merged_of[member] = place;
  }
  return out;
}

bool legend_row_has_symbol(const LegendRow& row, std::uint32_t code_point) {
  if (row.code_point == code_point) return true;
  return std::find(row.alternate_code_points.begin(), row.alternate_code_points.end(), code_point) !=
         row.alternate_code_points.end();
}

// The first row with the symbol is taken without looking at its colour; Lab conversions start when
// a second such row turns up. Until then best_distance holds no real distance.
const LegendRow* pick_legend_row_for_cluster(std::span<const LegendRow> rows, const SymbolCluster& cluster) {
  const LegendRow* best = nullptr;
  float best_distance = 0;
  bool several = false;
  Lab cluster_lab{};
  for (const LegendRow& row : rows) {
    if (!legend_row_has_symbol(row, cluster.code_point)) continue;
    if (best == nullptr) {
      best = &row;
      continue;
    }
    if (!several) {
      several = true;
      cluster_lab = colour_lab(cluster.r, cluster.g, cluster.b);
      best_distance = cie76(cluster_lab, colour_lab(best->r, best->g, best->b));
    }
    const float d = cie76(cluster_lab, colour_lab(row.r, row.g, row.b));
    // A row must be strictly nearer to replace the best one, which is what lets the earlier row
    // win a tie.
    if (total_order_less(d, best_distance)) {
      best = &row;
      best_distance = d;
    }
  }
  return best;
}

std::string symbol_text_for_codepoint(std::uint32_t code_point) {
  std::string text;
  // Tested before the ranges, so that the marker for no symbol gives empty text and not a
  // character.
  if (code_point == kNoSymbol) return text;
  if (code_point <= 0x1F) {
    // Control characters keep distinct texts by moving into the private-use area: U+0009 becomes
    // U+F009. A glyph that really is U+F009 gives the same text.
    append_utf8(text, 0xF000 + code_point);
  } else if (code_point == 0xFFFE || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    // Not a character a chart can carry: the replacement character stands in.
    append_utf8(text, 0xFFFD);
  } else {
    append_utf8(text, code_point);
  }
  return text;
}

std::uint8_t classify_codepoint(std::uint32_t code_point) {
  // White space has to be tested first: tab and line feed would otherwise fall into class 3 and
  // the plain space into class 2.
  if (code_point == 0 || is_unicode_white_space(code_point)) return 0;
  if (code_point >= 0x21 && code_point <= 0x7F) return 1;
  if (code_point <= 0x1F) return 3;
  if (code_point >= 0xE000 && code_point <= 0xF8FF) return 4;
  return 2;
}

}  // namespace velmorin::pdf
