/*
 * Binds symbol clusters to legend rows by colour alone, for a legend whose rows match none of the
 * chart's symbols. Rows that carry a swatch but no symbol are first reduced to one per palette
 * thread, then each cluster collects the rows whose colour levels lie close to its own. A cluster
 * with a single such row takes it, while clusters competing for the same rows are settled together
 * as a group or left unbound. A last pass drops rows claimed by different symbols, so it has to
 * run after both kinds of binding.
 */
#include "engine/pdf/assembly/colour_binding.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "engine/core/colour.h"
#include "engine/core/text.h"
#include "engine/core/trace.h"
#include "engine/pdf/assembly/thread_lookup.h"
#include "engine/pdf/grid/lattice_cells.h"
#include "engine/pdf/legend/symbol_clusters.h"

namespace velmorin::pdf {

namespace {

struct Levels {
  std::uint32_t r, g, b;
};

Levels levels_of(float r, float g, float b) { return {colour_level(r), colour_level(g), colour_level(b)}; }

// Each channel is tested on its own: levels 120 and 121 are close, 120 and 122 are not, and one
// failing channel rejects the pair. The levels are unsigned, so the smaller is taken from the
// larger to avoid wrapping round.
bool within_one_step(const Levels& a, const Levels& b) {
  auto close = [](std::uint32_t x, std::uint32_t y) { return (x > y ? x - y : y - x) <= 1; };
  return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b);
}

float colour_distance(const SymbolCluster& cluster, const LegendRow& row) {
  return delta_e_76(rgb_from_channels(cluster.r, cluster.g, cluster.b), rgb_from_channels(row.r, row.g, row.b));
}

// A list of number texts in the trace form ["310", "B5200"].
std::string quoted_list(const std::vector<LegendRow>& rows, const std::vector<std::size_t>& indices) {
  std::string out = "[";
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (const char c : rows[indices[i]].number) {
      // Plain char may be signed, and bytes of 0x80 and above would then be negative and pass the
      // control character test below.
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else if (byte < 0x20 || byte == 0x7F) {
        char escape[12];
        std::snprintf(escape, sizeof escape, "\\u{%x}", byte);
        out += escape;
      } else {
        out += c;
      }
    }
    out += '"';
  }
  return out + "]";
}

}  // namespace

// The result runs parallel to `clusters`, with an empty entry for a cluster left unbound; `row` in
// a binding is an index into `rows`, not into the candidates.
std::vector<ColourMatch> bind_cluster_colours(const std::vector<LegendRow>& rows,
                                              const std::vector<SymbolCluster>& clusters,
                                              const ThreadPalette& palette) {
  std::vector<ColourMatch> matches(clusters.size());
  // A legend that names any of the chart's symbols binds by symbol.
  for (const SymbolCluster& cluster : clusters) {
    if (pick_legend_row_for_cluster(rows, cluster) != nullptr) return matches;
  }
  std::vector<std::size_t> candidates;
  std::set<std::string> taken;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LegendRow& row = rows[i];
    if (row.code_point != kNoSymbol || !row.has_swatch) continue;
    const std::optional<ThreadEntry> entry = palette_entry_for_number(palette, row.number);
    // Two rows of one thread would count as two choices and make its clusters look ambiguous, so
    // the first row with a thread's code stands for it.
    if (!entry || !taken.insert(thread_code_key(entry->code)).second) continue;
    candidates.push_back(i);
  }
  if (candidates.size() < 2) return matches;
  const bool trace = debug_switch_on("VELMORIN_DEBUG_COLORBIND");

  // Rows within one colour level of each cluster, in candidate order.
  std::vector<std::vector<std::size_t>> within(clusters.size());
  for (std::size_t c = 0; c < clusters.size(); ++c) {
    const SymbolCluster& cluster = clusters[c];
    const Levels levels = levels_of(cluster.r, cluster.g, cluster.b);
    for (const std::size_t row : candidates) {
      if (within_one_step(levels, levels_of(rows[row].r, rows[row].g, rows[row].b))) within[c].push_back(row);
    }
    // A cluster with no close row stays empty, and one with several waits for the group pass.
    if (within[c].size() == 1) matches[c] = ColourBinding{within[c][0], colour_distance(cluster, rows[within[c][0]])};
    if (trace) {
      char head[96];
      std::snprintf(head, sizeof head, "[colorbind] cluster cp=U+%04X n=%zu #", cluster.code_point,
                    cluster.count());
      std::fprintf(stderr, "%s%s rows_within_step=%s bound=%s\n", head,
                   rgb_hex_text(rgb_from_channels(cluster.r, cluster.g, cluster.b)).c_str(),
                   quoted_list(rows, within[c]).c_str(),
                   optional_float_text(matches[c].has_value(), matches[c] ? matches[c]->distance : 0).c_str());
    }
  }

  // Closed groups: clusters that share rows, as many clusters as rows.
  std::vector<bool> visited(clusters.size(), false);
  for (std::size_t j = 0; j < clusters.size(); ++j) {
    if (visited[j] || within[j].size() < 2) continue;
    std::vector<std::size_t> group{j};
    std::vector<std::size_t> group_rows = within[j];
    // The group grows until a round adds nobody. With A on rows 1 and 2, B on 2 and 3 and C on 3
    // and 4, starting at A brings in B, then C through row 3.
    while (true) {
      std::vector<std::size_t> collected;
      for (std::size_t k = 0; k < clusters.size(); ++k) {
        if (std::find(group.begin(), group.end(), k) != group.end()) continue;
        const bool shares = std::any_of(within[k].begin(), within[k].end(), [&](std::size_t row) {
          return std::find(group_rows.begin(), group_rows.end(), row) != group_rows.end();
        });
        if (shares) collected.push_back(k);
      }
      if (collected.empty()) break;
      for (const std::size_t k : collected) {
        group.push_back(k);
      }
      for (const std::size_t k : collected) {
        for (const std::size_t row : within[k]) {
          if (std::find(group_rows.begin(), group_rows.end(), row) == group_rows.end()) group_rows.push_back(row);
        }
      }
    }
    // Members are marked even if the group is rejected below, since starting from another of them
    // would gather the same rows again.
    for (const std::size_t member : group) visited[member] = true;
    bool closed = group.size() == group_rows.size();
    std::set<std::uint32_t> code_points;
    for (const std::size_t member : group) {
      // Two clusters over the same two rows can be closed; two clusters over three rows cannot. A
      // member with a single row, or a symbol that occurs twice in the group, also rules it out.
      closed = closed && within[member].size() >= 2 && code_points.insert(clusters[member].code_point).second;
    }
    if (!closed) continue;
    std::vector<ColourBinding> picks;
    for (const std::size_t member : group) {
      std::vector<ColourBinding> by_distance;
      for (const std::size_t row : within[member]) {
        by_distance.push_back({row, colour_distance(clusters[member], rows[row])});
      }
      std::stable_sort(by_distance.begin(), by_distance.end(),
                       [](const ColourBinding& a, const ColourBinding& b) { return a.distance < b.distance; });
      // A tie for nearest gives no clear choice; leaving early makes `picks` shorter than the
      // group, which rejects the whole group. The second entry exists because a closed group's
      // members have at least two rows each.
      if (!(by_distance[0].distance < by_distance[1].distance)) break;
      picks.push_back(by_distance[0]);
    }
    if (picks.size() != group.size()) continue;
    std::set<std::size_t> picked_rows;
    for (const ColourBinding& pick : picks) picked_rows.insert(pick.row);
    // Two members nearest to the same row would leave another row unclaimed, so nothing in the
    // group is bound.
    if (picked_rows.size() != picks.size()) continue;
    std::vector<std::size_t> picked;
    for (std::size_t m = 0; m < group.size(); ++m) {
      matches[group[m]] = picks[m];
      picked.push_back(picks[m].row);
    }
    if (trace) {
      std::fprintf(stderr, "[colorbind] closed group of %zu clusters bound by nearest row: %s\n", group.size(),
                   quoted_list(rows, picked).c_str());
    }
  }

  // A row bound by clusters of two or more symbols binds none of them.
  std::map<std::size_t, std::set<std::uint32_t>> symbols_of_row;
  // Symbols are counted, not clusters, so colour variants of one symbol may share a row. The
  // counts are complete before any match is reset, so every cluster on a disputed row loses it,
  // not just the later ones.
  for (std::size_t c = 0; c < clusters.size(); ++c) {
    if (matches[c]) symbols_of_row[matches[c]->row].insert(clusters[c].code_point);
  }
  std::size_t bound = 0;
  for (std::size_t c = 0; c < clusters.size(); ++c) {
    if (!matches[c]) continue;
    const std::size_t symbols = symbols_of_row[matches[c]->row].size();
    if (symbols >= 2) {
      if (trace) {
        std::fprintf(stderr, "[colorbind] row %s shared by %zu symbols: not bound\n", rows[matches[c]->row].number.c_str(),
                     symbols);
      }
      matches[c].reset();
    } else {
      ++bound;
    }
  }
  if (trace) {
    std::fprintf(stderr, "[colorbind] rows=%zu clusters=%zu bound=%zu\n", candidates.size(), clusters.size(), bound);
  }
  return matches;
}

}  // namespace velmorin::pdf
