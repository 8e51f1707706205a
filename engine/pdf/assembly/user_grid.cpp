#include "engine/pdf/assembly/user_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "engine/core/colour.h"
#include "engine/core/numeric.h"
#include "engine/core/text.h"
#include "engine/pdf/assembly/cluster_membership.h"
#include "engine/pdf/assembly/legend_palette.h"
#include "engine/pdf/assembly/thread_lookup.h"
#include "engine/pdf/content/content_records.h"
#include "engine/pdf/grid/lattice_cells.h"
#include "engine/pdf/legend/symbol_clusters.h"

namespace velmorin::pdf {

namespace {

// Glyphs or cells between two looks at the deadline.
constexpr std::size_t kCheckEvery = 4096;
// A rectangle spanning more buckets than this on an axis is tested against
// every point rather than entered in each bucket it covers.
constexpr std::int64_t kMaxBucketSpan = 63;
// The chart likelihood: grids under this many cells a side score 0; a share
// of occupied cells under kSparseFill scales the score down, one over
// kFullFill (a page of text or a filled block) halves it; one colour beyond
// the first adds kVarietyPerExtraColour, and kExtraSymbolsForVariety symbols
// beyond the first give the full variety.
constexpr std::uint32_t kMinLikelySide = 4;
constexpr float kSparseFill = 0.12f;
constexpr float kFullFill = 0.95f;
constexpr float kFullFillEvenness = 0.5f;
constexpr float kVarietyPerExtraColour = 0.25f;
constexpr float kExtraSymbolsForVariety = 3.0f;
// Legend rows sharing a cluster's symbol from which the binding reports its
// colour distance to the chosen row.
constexpr std::size_t kRowsForBindingDistance = 2;
// Code points that place no stitch: none, and the space.
constexpr std::uint32_t kNoCodePoint = 0;
constexpr std::uint32_t kSpace = 0x20;

// The fill colour under a point: the last rectangle of the page containing
// it, found through buckets of about a rectangle's size.
class RectIndex {
 public:
  explicit RectIndex(const std::vector<FilledRect>& rects) : m_rects(rects) {
    double sum = 0;
    std::size_t count = 0;
    float min_x = std::numeric_limits<float>::infinity(), min_y = std::numeric_limits<float>::infinity();
    for (const FilledRect& rect : rects) {
      if (rect.width > 0) sum += rect.width, ++count;
      if (rect.height > 0) sum += rect.height, ++count;
      min_x = std::min(min_x, rect.x);
      min_y = std::min(min_y, rect.y);
    }
    m_size = count == 0 ? 1.0f : std::max(1.0f, static_cast<float>(sum / static_cast<double>(count)));
    m_origin_x = std::isfinite(min_x) ? min_x : 0.0f;
    m_origin_y = std::isfinite(min_y) ? min_y : 0.0f;
    for (std::size_t i = 0; i < rects.size(); ++i) {
      const FilledRect& rect = rects[i];
      const std::int32_t x0 = bucket(rect.x, m_origin_x), x1 = bucket(rect.x + rect.width, m_origin_x);
      const std::int32_t y0 = bucket(rect.y, m_origin_y), y1 = bucket(rect.y + rect.height, m_origin_y);
      if (std::int64_t{x1} - x0 > kMaxBucketSpan || std::int64_t{y1} - y0 > kMaxBucketSpan) {
        m_large.push_back(i);
        continue;
      }
      for (std::int32_t by = y0; by <= y1; ++by) {
        for (std::int32_t bx = x0; bx <= x1; ++bx) m_entries.emplace_back(key(bx, by), i);
      }
    }
    std::sort(m_entries.begin(), m_entries.end());
  }

  std::optional<std::size_t> last_containing(float x, float y) const {
    std::optional<std::size_t> best;
    auto test = [&](std::size_t i) {
      const FilledRect& r = m_rects[i];
      if (x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height && (!best || i > *best)) best = i;
    };
    const std::uint64_t own = key(bucket(x, m_origin_x), bucket(y, m_origin_y));
    auto entry = std::lower_bound(m_entries.begin(), m_entries.end(), std::pair<std::uint64_t, std::size_t>{own, 0});
    for (; entry != m_entries.end() && entry->first == own; ++entry) test(entry->second);
    for (const std::size_t i : m_large) test(i);
    return best;
  }

 private:
  std::int32_t bucket(float v, float origin) const {
    return saturate_i32(std::floor(static_cast<double>((v - origin) / m_size)));
  }
  static std::uint64_t key(std::int32_t bx, std::int32_t by) {
    return (std::uint64_t{static_cast<std::uint32_t>(bx)} << 32) | static_cast<std::uint32_t>(by);
  }

  const std::vector<FilledRect>& m_rects;
  float m_size = 1, m_origin_x = 0, m_origin_y = 0;
  std::vector<std::pair<std::uint64_t, std::size_t>> m_entries;  // (bucket, rectangle), sorted
  std::vector<std::size_t> m_large;
};

// A glyph in its grid cell: a pointer into the page's scan (which outlives
// the assembly) and the effective colour, the fill under it or its own.
struct CellGlyph {
  const PageGlyph* glyph = nullptr;
  float r = 0, g = 0, b = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

// A palette item made for a cluster from the nearest brand thread, or an
// automatic colour when the palette has none.
struct Synthesized {
  PaletteItem item;
  ImportBinding binding;
  std::optional<Rgb> thread;
};

Synthesized synthesize(const SymbolCluster& cluster, std::uint32_t index, const ThreadPalette& palette) {
  const Rgb colour = rgb_from_channels(cluster.r, cluster.g, cluster.b);
  Synthesized out;
  out.item.index = index;
  out.item.color = rgb_hex_text(colour);
  out.item.symbol = symbol_text_for_codepoint(cluster.code_point);
  out.binding.palindex = index;
  if (const std::optional<ThreadEntry> entry = nearest_palette_entry(palette, colour)) {
    out.thread = parse_hex_rgb(*entry);
    out.item.number = std::string(palette.name) + " " + std::string(entry->code);
    out.item.name = std::string(entry->name);
    out.binding.source = BindingSource::nearest_dmc;
    out.binding.delta_e = delta_e_76(colour, *out.thread);
  } else {
    char number[32];
    std::snprintf(number, sizeof number, "AUTO_%03u", index);
    out.item.number = number;
    out.item.name = "Auto color " + std::to_string(index) + " (#" + out.item.color + ")";
    out.binding.source = BindingSource::unbound;
  }
  return out;
}

Failure<PdfImportError> timed_out() { return fail(PdfImportError::timeout()); }

// Where a user-grid chart's palette comes from: the legend rows the caller
// gives, or the nearest brand thread of each cluster.
enum class PaletteSource { legend, nearest_thread };

// The visible glyphs of the page against the grid: every one inside it (for
// the likelihood), those that can place a stitch with their cells and
// colours, and the count of those outside.
struct GridGlyphs {
  std::vector<InGridGlyph> in_grid;
  std::vector<CellGlyph> cell_glyphs;
  std::uint32_t outside = 0;
};

Result<GridGlyphs, PdfImportError> place_glyphs(const PageScan& page, const UserGrid& grid,
                                                const ImportDeadline& deadline) {
  const RectIndex fills(page.rects);
  GridGlyphs out;
  out.in_grid.reserve(page.glyphs.size());
  out.cell_glyphs.reserve(page.glyphs.size());
  for (std::size_t i = 0; i < page.glyphs.size(); ++i) {
    if (i % kCheckEvery == 0 && deadline_passed(deadline)) return timed_out();
    const PageGlyph& glyph = page.glyphs[i];
    if (glyph.invisible()) continue;
    const std::optional<GridCell> cell = find_cell_at_point(grid, glyph.x, glyph.y);
    if (!cell) {
      ++out.outside;
      continue;
    }
    out.in_grid.push_back({.col = cell->col, .row = cell->row, .glyph = &glyph});
    if (glyph.code_point == kNoCodePoint || glyph.code_point == kSpace) continue;
    CellGlyph placed{.glyph = &glyph, .r = glyph.r(), .g = glyph.g(), .b = glyph.b(), .x = cell->col, .y = cell->row};
    if (const std::optional<std::size_t> rect = fills.last_containing(glyph.x, glyph.y)) {
      placed.r = page.rects[*rect].r;
      placed.g = page.rects[*rect].g;
      placed.b = page.rects[*rect].b;
    }
    out.cell_glyphs.push_back(placed);
  }
  return out;
}

// The symbol clusters of the placed glyphs as gathered, and after merging
// clusters of one symbol within the options' tolerance.
struct GridClusters {
  std::vector<SymbolCluster> unmerged;
  std::vector<SymbolCluster> merged;
};

Result<GridClusters, PdfImportError> gather_clusters(const std::vector<CellGlyph>& cell_glyphs,
                                                     const PdfImportOptions& options,
                                                     const ImportDeadline& deadline) {
  SymbolClusterBuilder gathered;
  for (const CellGlyph& placed : cell_glyphs) {
    gathered.add(placed.glyph->code_point, placed.glyph->x, placed.glyph->y, placed.r, placed.g, placed.b);
  }
  GridClusters out;
  out.unmerged = gathered.take();
  out.merged = out.unmerged;
  if (options.symbol_merge_tolerance > 0.0f) {
    if (deadline_passed(deadline)) return timed_out();
    out.merged = merge_same_symbol_clusters(out.unmerged, options.symbol_merge_tolerance);
  }
  if (deadline_passed(deadline)) return timed_out();
  return out;
}

// The palette (cloth first) and each cluster's palette item, with one
// binding per cluster and the count of items synthesized for symbols the
// legend does not hold.
struct ClusterPalette {
  std::vector<PaletteItem> items{cloth_palette_item()};
  std::vector<std::uint32_t> item_of_cluster;
  std::vector<ImportBinding> bindings;
  std::uint64_t synthesized = 0;
};

// The item made for a symbol the legend does not hold, shared by every
// cluster of that symbol, with its brand thread when it has one.
struct OrphanItem {
  std::uint32_t index = 0;
  std::optional<Rgb> thread;
};

// Every legend row becomes an item; a cluster binds to the row of its symbol
// nearest in colour, else to the item made for its symbol.
Result<ClusterPalette, PdfImportError> bind_to_legend(const std::vector<SymbolCluster>& clusters,
                                                      const std::vector<LegendRow>& legend,
                                                      const ThreadPalette& palette, const ImportDeadline& deadline) {
  ClusterPalette out;
  out.item_of_cluster.assign(clusters.size(), 0);
  const std::vector<LegendPaletteEntry> entries = legend_palette_entries(legend, palette);
  for (const LegendPaletteEntry& entry : entries) {
    PaletteItem item;
    item.index = entry.index;
    item.number = entry.number;
    item.name = entry.name;
    item.color = entry.color;
    item.symbol = symbol_text_for_codepoint(entry.code_point);
    out.items.push_back(std::move(item));
  }
  std::map<std::uint32_t, OrphanItem> orphans;  // by code point
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    if (deadline_passed(deadline)) return timed_out();
    const SymbolCluster& cluster = clusters[i];
    const Rgb colour = rgb_from_channels(cluster.r, cluster.g, cluster.b);
    const LegendPaletteEntry* winner = nullptr;
    float distance = 0;
    std::size_t candidates = 0;
    for (const LegendPaletteEntry& entry : entries) {
      if (entry.code_point != cluster.code_point) continue;
      ++candidates;
      const float d = delta_e_76(colour, rgb_from_channels(entry.r, entry.g, entry.b));
      if (winner == nullptr || d < distance) {
        winner = &entry;
        distance = d;
      }
    }
    if (winner != nullptr) {
      out.item_of_cluster[i] = winner->index;
      out.bindings.push_back(
          {.palindex = winner->index,
           .source = BindingSource::legend,
           .delta_e = candidates >= kRowsForBindingDistance ? std::optional<float>(distance) : std::nullopt});
    } else if (const auto orphan = orphans.find(cluster.code_point); orphan != orphans.end()) {
      const OrphanItem& made = orphan->second;
      out.item_of_cluster[i] = made.index;
      if (made.thread) {
        out.bindings.push_back({.palindex = made.index,
                                .source = BindingSource::nearest_dmc,
                                .delta_e = delta_e_76(colour, *made.thread)});
      } else {
        out.bindings.push_back({.palindex = made.index, .source = BindingSource::unbound, .delta_e = std::nullopt});
      }
    } else {
      Synthesized made = synthesize(cluster, static_cast<std::uint32_t>(out.items.size()), palette);
      out.item_of_cluster[i] = made.item.index;
      orphans.emplace(cluster.code_point, OrphanItem{.index = made.item.index, .thread = made.thread});
      out.bindings.push_back(made.binding);
      out.items.push_back(std::move(made.item));
      ++out.synthesized;
    }
  }
  return out;
}

// One item per cluster, from its nearest brand thread.
Result<ClusterPalette, PdfImportError> bind_to_nearest_threads(const std::vector<SymbolCluster>& clusters,
                                                               const ThreadPalette& palette,
                                                               const ImportDeadline& deadline) {
  ClusterPalette out;
  out.item_of_cluster.assign(clusters.size(), 0);
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    if (deadline_passed(deadline)) return timed_out();
    Synthesized made = synthesize(clusters[i], static_cast<std::uint32_t>(i + 1), palette);
    out.item_of_cluster[i] = made.item.index;
    out.bindings.push_back(made.binding);
    out.items.push_back(std::move(made.item));
  }
  return out;
}

// One stitch per occupied cell: the glyph of the highest code-point class,
// the first among equals, in the item of its cluster; cells whose glyph
// belongs to no cluster stay empty.
Result<std::vector<FullStitch>, PdfImportError> place_stitches(const std::vector<CellGlyph>& cell_glyphs,
                                                               const detail::ClusterMembership& membership,
                                                               const std::vector<std::uint32_t>& item_of_cluster,
                                                               const ImportDeadline& deadline) {
  std::vector<const CellGlyph*> order;
  order.reserve(cell_glyphs.size());
  for (const CellGlyph& placed : cell_glyphs) order.push_back(&placed);
  // By row, then column, each cell's glyphs in page order.
  std::stable_sort(order.begin(), order.end(), [](const CellGlyph* a, const CellGlyph* b) {
    return a->y != b->y ? a->y < b->y : a->x < b->x;
  });
  std::vector<FullStitch> stitches;
  std::size_t visited = 0;
  for (std::size_t i = 0; i < order.size();) {
    if (visited++ % kCheckEvery == 0 && deadline_passed(deadline)) return timed_out();
    const CellGlyph* chosen = order[i];
    std::size_t j = i + 1;
    for (; j < order.size() && order[j]->x == chosen->x && order[j]->y == chosen->y; ++j) {
      if (classify_codepoint(order[j]->glyph->code_point) > classify_codepoint(chosen->glyph->code_point)) {
        chosen = order[j];
      }
    }
    i = j;
    const std::optional<std::size_t> cluster =
        membership.cluster_of(chosen->glyph->code_point, chosen->r, chosen->g, chosen->b);
    if (!cluster) continue;
    stitches.push_back({.x = chosen->x, .y = chosen->y, .palindex = item_of_cluster[*cluster], .marked = false});
  }
  return stitches;
}

// What the chart's note counts.
struct ChartCounts {
  std::size_t stitches = 0;
  std::uint32_t outside_glyphs = 0;
  std::size_t clusters = 0;
  std::size_t legend_rows = 0;
  std::uint64_t synthesized = 0;
};

std::string chart_note(const PageScan& page, const UserGrid& grid, PaletteSource source, const ChartCounts& counts) {
  const std::string head = "Extracted from PDF via user-supplied grid on page " + std::to_string(page.page_number) +
                           ": " + std::to_string(grid.cols) + "x" + std::to_string(grid.rows) + "; " +
                           std::to_string(counts.stitches) + " stitch(es) placed, " +
                           std::to_string(counts.outside_glyphs) + " glyph(s) outside grid ignored; " +
                           std::to_string(counts.clusters) + " cluster(s) ";
  if (source == PaletteSource::nearest_thread) return head + "bound via nearest-Lab";
  if (counts.synthesized == 0) {
    return head + "mapped onto " + std::to_string(counts.legend_rows) +
           " legend entr(ies) — palette is legend-authoritative";
  }
  return head + "mapped onto " + std::to_string(counts.legend_rows) + " legend entr(ies) + " +
         std::to_string(counts.synthesized) +
         " synthesized for orphan symbol(s) — palette is legend-authoritative (partial)";
}

// The page's report entry and note, the legend summary and the bindings of
// a chart whose palette is already in place.
void fill_report(AssembledChart& result, const PageScan& page, const UserGrid& grid, const GridGlyphs& glyphs,
                 PaletteSource source, std::size_t legend_rows, std::vector<ImportBinding> bindings,
                 const std::string& brand) {
  const float score = glyph_chart_likelihood(glyphs.in_grid, grid.cols, grid.rows);
  const std::uint64_t cells_total = std::uint64_t{grid.cols} * grid.rows;
  ImportPageReport page_report;
  page_report.page = page.page_number > 0 ? page.page_number - 1 : 0;
  page_report.role = ImportPageRole::chart;
  page_report.grid_confidence = score;
  page_report.cells = cells_total;
  page_report.in_grid_glyphs = static_cast<std::uint32_t>(glyphs.cell_glyphs.size());
  page_report.outside_glyphs = glyphs.outside;
  AssembledPageNote page_note;
  page_note.note = "glyph_chart_likelihood " + fixed2_text(score) + ": " +
                   std::to_string(glyphs.cell_glyphs.size()) + " in-grid glyphs, " + std::to_string(grid.cols) + "x" +
                   std::to_string(grid.rows) + " user grid (" + std::to_string(cells_total) + " cells)";
  page_note.method = "user grid";
  page_note.page_value = score;

  ImportReport& report = result.report;
  report.pages.push_back(std::move(page_report));
  // A legend binding names its entry's palette index, one per legend row.
  std::uint32_t bound = 0, nearest = 0;
  std::set<std::uint32_t> rows_bound;
  for (const ImportBinding& binding : bindings) {
    if (binding.source == BindingSource::legend) {
      ++bound;
      rows_bound.insert(binding.palindex);
    }
    nearest += binding.source == BindingSource::nearest_dmc ? 1 : 0;
  }
  report.legend = {.method = source == PaletteSource::legend ? "user-regions" : "none (no legend region)",
                   .found = static_cast<std::uint32_t>(legend_rows),
                   .matched = static_cast<std::uint32_t>(rows_bound.size()),
                   .unmatched = nearest,
                   .bound_colours = bound};
  report.bindings = std::move(bindings);
  report.brand = brand;
  report.overlap_user_supplied = true;
  report.reading_method = ImportReadingMethod::page_grid;
  ContrastFindings contrast = palette_contrast(result.chart.palette.palette_item);
  report.confusable_pairs = std::move(contrast.confusable);
  report.low_contrast_indices = std::move(contrast.low_contrast);
  result.summary.pages.push_back(std::move(page_note));
}

}  // namespace

float glyph_chart_likelihood(const std::vector<InGridGlyph>& in_grid, std::uint32_t cols, std::uint32_t rows) {
  if (cols < kMinLikelySide || rows < kMinLikelySide) return 0.0f;
  std::vector<std::uint64_t> occupied, colours, symbols;
  for (const InGridGlyph& entry : in_grid) {
    occupied.push_back(std::uint64_t{entry.row} << 32 | entry.col);
    colours.push_back(colour_level(entry.glyph->r()) << 10 | colour_level(entry.glyph->g()) << 5 |
                      colour_level(entry.glyph->b()));
    symbols.push_back(static_cast<std::uint32_t>(entry.glyph->code_point));
  }
  for (std::vector<std::uint64_t>* list : {&occupied, &colours, &symbols}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  if (occupied.empty()) return 0.0f;
  const float fill = static_cast<float>(occupied.size()) / static_cast<float>(std::uint64_t{cols} * rows);
  const float evenness = fill < kSparseFill ? fill / kSparseFill : fill > kFullFill ? kFullFillEvenness : 1.0f;
  const float colour_variety =
      std::clamp((static_cast<float>(colours.size()) - 1.0f) * kVarietyPerExtraColour, 0.0f, 1.0f);
  const float symbol_variety =
      std::clamp((static_cast<float>(symbols.size()) - 1.0f) / kExtraSymbolsForVariety, 0.0f, 1.0f);
  return std::max(colour_variety, symbol_variety) * evenness;
}

Result<AssembledChart, PdfImportError> assemble_user_grid(const PageScan& page, const UserGrid& grid,
                                                          const PdfImportOptions& options,
                                                          const std::vector<LegendRow>& legend,
                                                          const ImportDeadline& deadline) {
  if (deadline_passed(deadline)) return timed_out();
  Result<GridGlyphs, PdfImportError> placed = place_glyphs(page, grid, deadline);
  if (!placed) return fail(std::move(placed.error()));
  const GridGlyphs& glyphs = *placed;
  if (deadline_passed(deadline)) return timed_out();

  Result<GridClusters, PdfImportError> gathered = gather_clusters(glyphs.cell_glyphs, options, deadline);
  if (!gathered) return fail(std::move(gathered.error()));
  const GridClusters& clusters = *gathered;
  const detail::ClusterMembership membership(clusters.unmerged, clusters.merged);

  const ThreadPalette& palette = brand_palette_or_dmc(options.brand);
  const PaletteSource source = legend.empty() ? PaletteSource::nearest_thread : PaletteSource::legend;
  Result<ClusterPalette, PdfImportError> bound =
      source == PaletteSource::legend ? bind_to_legend(clusters.merged, legend, palette, deadline)
                                      : bind_to_nearest_threads(clusters.merged, palette, deadline);
  if (!bound) return fail(std::move(bound.error()));
  ClusterPalette& cluster_palette = *bound;

  if (deadline_passed(deadline)) return timed_out();
  Result<std::vector<FullStitch>, PdfImportError> stitched =
      place_stitches(glyphs.cell_glyphs, membership, cluster_palette.item_of_cluster, deadline);
  if (!stitched) return fail(std::move(stitched.error()));
  std::vector<FullStitch>& stitches = *stitched;
  if (stitches.empty()) {
    return fail(PdfImportError::extraction("no stitch inside the user grid on page " +
                                           std::to_string(page.page_number)));
  }

  const ChartCounts counts{.stitches = stitches.size(),
                           .outside_glyphs = glyphs.outside,
                           .clusters = clusters.merged.size(),
                           .legend_rows = legend.size(),
                           .synthesized = cluster_palette.synthesized};
  AssembledChart result;
  result.chart = start_assembled_chart(grid.cols, grid.rows, chart_note(page, grid, source, counts));
  result.chart.palette.palette_item = std::move(cluster_palette.items);
  result.chart.properties.palettecount = static_cast<std::uint32_t>(result.chart.palette.palette_item.size() - 1);
  result.chart.fullstitches.stitch = std::move(stitches);
  fill_report(result, page, grid, glyphs, source, legend.size(), std::move(cluster_palette.bindings), options.brand);
  finish_assembled_report(result);
  return result;
}

}  // namespace velmorin::pdf
