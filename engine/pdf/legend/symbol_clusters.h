#pragma once
// Chart symbols grouped for assembly: the glyphs of one symbol in one colour
// form a cluster; clusters of one symbol close in colour can be merged; a
// cluster finds the legend row it stands for. Everything here is pure and
// never fails.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/import/pdf_importer.h"
#include "engine/pdf/content/content_records.h"
#include "engine/pdf/document/page_scan.h"

namespace velmorin::pdf {

// The glyphs grouped by code point and by colour rounded to 32 levels a
// channel, in cluster order: count descending, then code point, then the
// 8-bit colour. Every glyph lands in exactly one cluster; a glyph with a NaN
// colour channel forms a cluster of its own.
std::vector<SymbolCluster> cluster_glyphs(std::span<const PageGlyph> glyphs);

// How many clusters cluster_glyphs makes of the glyphs, without gathering
// their positions.
std::size_t count_glyph_clusters(std::span<const PageGlyph> glyphs);

namespace detail {

// round(31 x c) of a channel limited to 0..1, a NaN channel taken as 0: the
// level quantize_rgb_5bit gives the channel as level / 31. Inline and free of
// library rounding calls, as it runs three times for every chart glyph; the
// fraction of a float is exact, so the half-up test rounds as std::round does.
inline std::uint32_t channel_level(float c) {
  if (!(c > 0.0f)) return 0;  // NaN, negative or zero
  if (c >= 1.0f) return 31;
  const float x = c * 31.0f;
  const auto whole = static_cast<std::uint32_t>(x);
  return whole + (x - static_cast<float>(whole) >= 0.5f ? 1u : 0u);
}

}  // namespace detail

// The code point and the colour levels (0..31 a channel, a NaN channel
// taken as 0) of a colour, packed into one number: two glyphs share a
// cluster when their keys are equal.
inline std::uint64_t symbol_colour_key(std::uint32_t code_point, float r, float g, float b) {
  return (std::uint64_t{code_point} << 15) | (detail::channel_level(r) << 10) | (detail::channel_level(g) << 5) |
         detail::channel_level(b);
}

// cluster_glyphs one glyph at a time, for callers that hold their glyphs
// inside records of their own: add every glyph in order, then take() gives
// what cluster_glyphs gives for the same sequence. A builder that counts only
// gives the same clusters with each glyph counted as a forgotten position.
class SymbolClusterBuilder {
 public:
  enum class Positions { kept, counted };

  SymbolClusterBuilder() = default;
  explicit SymbolClusterBuilder(Positions positions) : m_keep_positions(positions == Positions::kept) {}

  void add(const PageGlyph& glyph) { add(glyph.code_point, glyph.x, glyph.y, glyph.r(), glyph.g(), glyph.b()); }
  // A glyph given by its code point, position and (effective) colour.
  void add(char32_t code_point, float x, float y, float r, float g, float b) {
    // The code point and colour of a glyph that chose the last cluster give
    // its key again, without quantising the colour (equal channels are
    // numbers).
    if (m_have_last_colour && code_point == m_last_code_point && r == m_last_r && g == m_last_g && b == m_last_b) {
      note(m_clusters[m_last], x, y);
      return;
    }
    add_keyed(symbol_colour_key(static_cast<std::uint32_t>(code_point), r, g, b), code_point, x, y, r, g, b);
  }
  // The same for a caller that made the glyph's symbol_colour_key already.
  // Inline for the common case, a glyph of the last glyph's cluster.
  void add_keyed(std::uint64_t key, char32_t code_point, float x, float y, float r, float g, float b) {
    if (key == m_last_key && !std::isnan(r) && !std::isnan(g) && !std::isnan(b)) {
      note(m_clusters[m_last], x, y);
      return;
    }
    add_new_key(key, code_point, x, y, r, g, b);
  }
  std::vector<SymbolCluster> take();

 private:
  // The cluster of a key: an open-addressed table (linear probing, at most
  // half full) of keys and cluster indices, as a chart glyph looks one up
  // whenever the symbol changes. Only the lookup uses it: clusters keep the
  // order they were met in.
  std::size_t find_or_add(std::uint64_t key);
  // Adds a glyph at (x, y) to the cluster: its position, or its count.
  void note(SymbolCluster& cluster, float x, float y) {
    if (m_keep_positions) {
      cluster.positions.emplace_back(x, y);
    } else {
      ++cluster.forgotten;
    }
  }
  void add_new_key(std::uint64_t key, char32_t code_point, float x, float y, float r, float g, float b);

  bool m_keep_positions = true;
  std::vector<SymbolCluster> m_clusters;
  std::vector<std::uint64_t> m_keys;       // slot -> key; kEmptySlot when free
  std::vector<std::uint32_t> m_slot_cluster;  // slot -> cluster
  static constexpr std::uint64_t kEmptySlot = ~std::uint64_t{0};  // no key has all bits set
  // Glyphs come in runs of one symbol and colour: the last cluster found is
  // tried before the map.
  std::uint64_t m_last_key = ~std::uint64_t{0};
  std::size_t m_last = 0;
  // A code point and colour whose key is m_last_key, once there is one.
  bool m_have_last_colour = false;
  char32_t m_last_code_point = 0;
  float m_last_r = 0, m_last_g = 0, m_last_b = 0;
};

// Clusters of one code point whose colours lie within `max_distance` (CIE76
// in Lab) of each other, directly or through others, united into one; the
// member with the most glyphs (the later on equal counts) gives the colour.
// Returned in cluster order.
std::vector<SymbolCluster> merge_same_symbol_clusters(std::vector<SymbolCluster> clusters, float max_distance);

// The same merge, made without copying a position: each merged cluster
// holds only its members' count (as forgotten positions), and `merged_of`
// names for each cluster given the merged cluster it went into.
struct MergedClusterCounts {
  std::vector<SymbolCluster> clusters;
  std::vector<std::size_t> merged_of;
};
MergedClusterCounts merge_same_symbol_cluster_counts(const std::vector<SymbolCluster>& clusters, float max_distance);

// The legend row the cluster stands for: the only row with its symbol, or
// among several the one nearest in colour (the earlier on a tie); null when
// no row has the symbol. The pointer points into `rows`.
const LegendRow* pick_legend_row_for_cluster(std::span<const LegendRow> rows, const SymbolCluster& cluster);

// True when the row's symbol or one of its alternate code points is
// `code_point`.
bool legend_row_has_symbol(const LegendRow& row, std::uint32_t code_point);

// The text of a chart symbol: empty for kNoSymbol, U+F000 + c for the
// control characters U+0000..U+001F, U+FFFD for U+FFFE, else the character
// itself, in UTF-8.
std::string symbol_text_for_codepoint(std::uint32_t code_point);

// The class of a code point: 0 white space (and U+0000), 1 printable ASCII
// (U+0021..U+007F), 3 other C0 controls, 4 the private-use area
// U+E000..U+F8FF, 2 everything else.
std::uint8_t classify_codepoint(std::uint32_t code_point);

// The CIE76 distance between two colours (channels 0..1, clamped and rounded
// to 8 bits before the conversion to Lab).
float cluster_colour_distance(float r1, float g1, float b1, float r2, float g2, float b2);

}  // namespace velmorin::pdf
