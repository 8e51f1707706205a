#include "engine/pdf/assembly/auto_scan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "engine/core/colour.h"
#include "engine/core/huge_pages.h"
#include "engine/core/text.h"
#include "engine/core/trace.h"
#include "engine/pdf/assembly/cell_numbers.h"
#include "engine/pdf/assembly/cluster_membership.h"
#include "engine/pdf/assembly/colour_binding.h"
#include "engine/pdf/assembly/page_checks.h"
#include "engine/pdf/assembly/thread_lookup.h"
#include "engine/pdf/grid/cell_fills.h"
#include "engine/pdf/grid/lattice_cells.h"
#include "engine/pdf/grid/pagination.h"
#include "engine/pdf/legend/legend_pages.h"
#include "engine/pdf/legend/legend_region.h"
#include "engine/pdf/legend/symbol_clusters.h"

namespace velmorin::pdf {

namespace {

// The text without every leading "<name> " (exact bytes).
std::string_view strip_brand_prefix(std::string_view text, std::string_view name) {
  if (name.empty()) return text;
  while (text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == ' ') {
    text.remove_prefix(name.size() + 1);
  }
  return text;
}

using AutoScanResult = Result<std::optional<AssembledChart>, PdfImportError>;

// A glyph placed in its chart cell, reduced to what the stitch choice reads:
// its cell and the key of its symbol and effective colour (the square under
// it, else its own). Kept small: a chart holds tens of thousands of them.
struct CellGlyph {
  std::uint64_t key = 0;  // symbol_colour_key of the code point and effective colour
  std::uint32_t x = 0;
  std::uint32_t y = 0;

  std::uint32_t code_point() const { return static_cast<std::uint32_t>(key >> 15); }
};

// The palette under construction and how each cluster was bound.
struct Binding {
  std::vector<PaletteItem> palette;
  std::vector<std::uint32_t> palette_of_cluster;
  std::vector<bool> unstitched;  // clusters that give no stitch
  std::vector<ImportBinding> bindings;
  std::uint32_t bound_to_legend = 0;
  std::uint32_t nearest_suggested = 0;
  std::set<std::size_t> rows_bound;  // indices of the legend rows clusters were bound to
};

struct ColourRow {
  std::uint32_t palindex = 0;
  Lab lab;
  bool printed = false;  // a colour printed as its code: the chart's colours match it closely
  std::size_t row = 0;   // the legend row it was made from
};

// Farthest a chart colour lies from the swatch of the colour code a legend
// prints for its thread (the program drew both alike); farther colours
// (centre marks, rulers drawn in red) are no stitches.
constexpr float kPrintedColourReach = 6.0f;

PaletteItem thread_item(std::uint32_t index, std::string number, std::string name, std::string color,
                        std::string symbol) {
  PaletteItem item;
  item.index = index;
  item.number = std::move(number);
  item.name = std::move(name);
  item.color = std::move(color);
  item.symbol = std::move(symbol);
  item.strands = 2;
  return item;
}

std::string brand_number(const ThreadPalette& palette, std::string_view code) {
  return std::string(palette.name) + " " + std::string(code);
}

// `grid_confidence` is score_page_grid of the page's glyphs on its lattice.
ImportPageReport page_report(const PageScan& page, const PdfImportOptions& options, std::uint32_t in_grid,
                             std::uint32_t outside, float grid_confidence, AssembledPageNote& note) {
  const PageLattice& lattice = *page.lattice;
  ImportPageReport report;
  report.page = page.page_number > 0 ? page.page_number - 1 : 0;
  report.role = static_cast<ImportPageRole>(page.page_kind);
  report.grid_confidence = grid_confidence;
  report.cells = std::uint64_t{lattice.cols} * lattice.rows;
  report.in_grid_glyphs = in_grid;
  report.outside_glyphs = outside;
  if (lattice.pitch_x > 0.0f) {
    ImportPageGeometry geometry;
    geometry.cols = lattice.cols;
    geometry.rows = lattice.rows;
    geometry.cell_pitch_pt = lattice.pitch_x;
    geometry.spi = 72.0f / lattice.pitch_x;
    geometry.design_w_in = static_cast<float>(lattice.cols) / geometry.spi;
    geometry.design_h_in = static_cast<float>(lattice.rows) / geometry.spi;
    const bool hinted = options.expected_cols && options.expected_rows && *options.expected_cols > 1 &&
                        *options.expected_rows > 1;
    if (hinted) {
      const bool agrees = lattice.cols == *options.expected_cols && lattice.rows == *options.expected_rows;
      geometry.agreement = SizeAgreement{agrees ? SizeAgreement::Kind::agrees : SizeAgreement::Kind::disagrees,
                                         *options.expected_cols, *options.expected_rows};
    }
    report.geometry = geometry;
  }
  note.note = "glyph_chart_likelihood " + fixed2_text(report.grid_confidence) + ": " + std::to_string(in_grid) +
              " in-grid glyphs, " + std::to_string(lattice.cols) + "x" + std::to_string(lattice.rows) + " grid (" +
              std::to_string(report.cells) + " cells)";
  note.method = "vector";
  note.page_value =
      page.page_kind == PageKind::Legend ? static_cast<float>(page.legend_rows) : page.grid_confidence;
  return report;
}

// Whether a glyph placed later in a cell takes its stitch from the one
// chosen so far: only a higher code-point class does.
bool takes_cell(const CellGlyph& later, const CellGlyph& chosen) {
  return classify_codepoint(later.code_point()) > classify_codepoint(chosen.code_point());
}

// Visits the glyph that gives each occupied cell its stitch (the highest
// code-point class, the first placed among equals), in cell order: by row,
// then column, after telling `count` how many cells are occupied. The choice
// is held as indices into `placed` of type Index, which must count them all:
// one slot a chart cell takes a few bytes for every stitch of a large chart.
template <typename Index, typename Count, typename Visit>
void visit_stitch_glyphs_as(const std::vector<CellGlyph>& placed, Count&& count, Visit&& visit) {
  std::uint64_t width = 0, height = 0;
  for (const CellGlyph& glyph : placed) {
    width = std::max<std::uint64_t>(width, std::uint64_t{glyph.x} + 1);
    height = std::max<std::uint64_t>(height, std::uint64_t{glyph.y} + 1);
  }
  if (width * height <= 4 * std::uint64_t{placed.size()} + 4096) {
    // The cells fit a small grid: one slot a cell (the glyph's index plus
    // one, 0 for an empty cell), read back row by row.
    std::vector<Index> grid(width * height, 0);
    for (std::size_t i = 0; i < placed.size(); ++i) {
      const CellGlyph& glyph = placed[i];
      Index& slot = grid[glyph.y * width + glyph.x];
      if (slot == 0 || takes_cell(glyph, placed[slot - 1])) slot = static_cast<Index>(i + 1);
    }
    count(static_cast<std::size_t>(std::count_if(grid.begin(), grid.end(), [](Index slot) { return slot != 0; })));
    for (const Index slot : grid)
      if (slot != 0) visit(placed[slot - 1]);
    return;
  }
  // Cells scattered far apart: sorted by cell, placement order kept within one.
  std::vector<Index> order(placed.size());
  for (std::size_t i = 0; i < placed.size(); ++i) order[i] = static_cast<Index>(i);
  std::stable_sort(order.begin(), order.end(), [&](Index a, Index b) {
    return std::pair{placed[a].y, placed[a].x} < std::pair{placed[b].y, placed[b].x};
  });
  std::size_t cells = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const CellGlyph& glyph = placed[order[k]];
    cells += k == 0 || placed[order[k - 1]].y != glyph.y || placed[order[k - 1]].x != glyph.x ? 1 : 0;
  }
  count(cells);
  // The chosen glyph of the cell being read, visited once the next cell starts.
  const CellGlyph* chosen = nullptr;
  for (const Index i : order) {
    const CellGlyph& glyph = placed[i];
    if (chosen != nullptr && chosen->y == glyph.y && chosen->x == glyph.x) {
      if (takes_cell(glyph, *chosen)) chosen = &glyph;
      continue;
    }
    if (chosen != nullptr) visit(*chosen);
    chosen = &glyph;
  }
  if (chosen != nullptr) visit(*chosen);
}

template <typename Count, typename Visit>
void visit_stitch_glyphs(const std::vector<CellGlyph>& placed, Count&& count, Visit&& visit) {
  if (placed.size() < std::numeric_limits<std::uint32_t>::max()) {
    visit_stitch_glyphs_as<std::uint32_t>(placed, count, visit);
  } else {
    visit_stitch_glyphs_as<std::size_t>(placed, count, visit);
  }
}

// The glyph that gives each chart cell its stitch (the highest code-point
// class, the first placed among equals), chosen as the glyphs are placed.
// When the joined pages' cells make a grid not much larger than their glyphs,
// the grid holds for each cell the number of its glyph's key so far among the
// distinct keys met (0 for an empty cell), a byte a cell while there are few
// keys, and no list of every glyph is kept: a large chart's glyphs would take
// 16 bytes each. Otherwise every placed glyph is listed and the choice is
// made when the cells are visited.
class CellChoices {
 public:
  // `width` x `height` cells hold every glyph placed (when `bounded`), of
  // at most `glyphs` glyphs.
  void start(bool bounded, std::uint64_t width, std::uint64_t height, std::size_t glyphs) {
    if (bounded && width * height <= 4 * std::uint64_t{glyphs} + 4096) {
      m_width = width;
      m_height = height;
      m_cells.assign(width * height);
    } else {
      m_listed.reserve(glyphs);
    }
  }

  void place(std::uint64_t key, std::uint32_t x, std::uint32_t y) {
    if (m_width != 0 && x < m_width && y < m_height) {
      // Neighbouring glyphs mostly share their key: the last one's number
      // is reused.
      if (m_keys.empty() || key != m_keys[m_last]) m_last = number_of(key);
      const std::uint64_t at = y * m_width + x;
      const std::uint32_t chosen = m_cells.get(at);
      if (chosen == 0 || takes_cell(CellGlyph{key, x, y}, CellGlyph{m_keys[chosen - 1], x, y})) {
        m_cells.set(at, m_last + 1);
      }
      return;
    }
    if (m_width != 0) list_the_grid();
    m_listed.push_back({key, x, y});
  }

  // visit_stitch_glyphs over the glyphs placed, each handed to `visit` as what
  // `value_of_key` makes of its key, with its cell. The value depends on
  // the key alone: on the grid it is made once for each distinct key and
  // looked up by the cell's number, for the listed glyphs once for each run
  // of one key.
  template <typename Count, typename ValueOfKey, typename Visit>
  void visit_values(Count&& count, ValueOfKey&& value_of_key, Visit&& visit) const {
    using Value = std::decay_t<std::invoke_result_t<ValueOfKey&, std::uint64_t>>;
    if (m_width == 0) {
      std::optional<std::uint64_t> last_key;
      Value value{};
      visit_stitch_glyphs(m_listed, count, [&](const CellGlyph& glyph) {
        if (last_key != glyph.key) {
          value = value_of_key(glyph.key);
          last_key = glyph.key;
        }
        visit(value, glyph.x, glyph.y);
      });
      return;
    }
    std::vector<Value> values;
    values.reserve(m_keys.size());
    for (const std::uint64_t key : m_keys) values.push_back(value_of_key(key));
    count(static_cast<std::size_t>(m_cells.count_set()));
    m_cells.with_cells([&](const auto& cells) {
      for (std::uint64_t y = 0; y < m_height; ++y) {
        const auto* row = cells.data() + y * m_width;
        for (std::uint64_t x = 0; x < m_width; ++x) {
          if (row[x] != 0) visit(values[row[x] - 1u], static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        }
      }
    });
  }

 private:
  std::uint32_t number_of(std::uint64_t key) {
    const auto [found, added] = m_numbers.try_emplace(key, static_cast<std::uint32_t>(m_keys.size()));
    if (added) {
      m_keys.push_back(key);
      // A cell holds its key's number plus one.
      m_cells.make_room_for(static_cast<std::uint32_t>(m_keys.size()));
    }
    return found->second;
  }

  // A glyph outside the grid: each cell's glyph so far is listed, in cell
  // order, ahead of every glyph still to come (a later glyph of a cell is
  // weighed against it as it was against the grid's), and the list takes
  // over.
  void list_the_grid() {
    m_cells.each_set(m_width, [&](std::uint32_t x, std::uint32_t y, std::uint32_t number) {
      m_listed.push_back({m_keys[number - 1], x, y});
    });
    m_cells.clear();
    m_width = 0;
    m_height = 0;
  }

  std::uint64_t m_width = 0;  // 0: the glyphs are listed
  std::uint64_t m_height = 0;
  detail::CellNumbers m_cells;  // 1 + the number of the cell's key, or 0
  std::vector<std::uint64_t> m_keys;   // the distinct keys, by number
  std::unordered_map<std::uint64_t, std::uint32_t> m_numbers;
  std::uint32_t m_last = 0;            // the number of the last key placed
  std::vector<CellGlyph> m_listed;     // in placement order
};

// The joined chart pages, their glyphs' choice of each cell's stitch and
// those glyphs' clusters, gathered in placement order.
struct Placement {
  CellChoices cells;
  SymbolClusterBuilder clusters;
  std::vector<ImportPageReport> pages;
  std::vector<AssembledPageNote> notes;
  std::uint32_t outside = 0;
};

// Places every symbol glyph of the joined pages in its chart cell; false when
// the deadline passed.
// The fonts of the page whose spaces are chart symbols, when the legend
// shows a space as a thread's symbol: the fonts that draw spaces inside the
// lattice and nothing outside it (a symbol font that gives a filled square
// the space's character), not the page's text fonts.
std::set<std::string_view> space_symbol_fonts(const PageScan& page, const LatticeCellFinder& cell_of) {
  std::set<std::string_view> inside, outside;
  for (const PageGlyph& glyph : page.glyphs) {
    const bool in_cell = cell_of(glyph.x, glyph.y).has_value();
    if (!in_cell) {
      outside.insert(glyph.font().str());
    } else if (glyph.code_point == 0x20) {
      inside.insert(glyph.font().str());
    }
  }
  for (const std::string_view font : outside) inside.erase(font);
  return inside;
}

bool place_glyphs(const PageRefs& list, const PageLayout& layout, const ChartJoin& join,
                  const PdfImportOptions& options, bool space_symbols, const ImportDeadline& deadline,
                  Placement& out) {
  // Every cell a glyph can take: on lattices whose cells lie in their
  // columns and rows, each page's from its offsets to its lattice's size.
  std::size_t glyphs = 0;
  std::uint64_t width = 0, height = 0;
  bool bounded = true;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const PageScan& page = *list[i];
    glyphs += page.glyphs.size();
    const PagePosition position = layout.positions[i];
    if (position.col >= join.col_offsets.size() || position.row >= join.row_offsets.size()) continue;
    bounded = bounded && LatticeCellFinder(*page.lattice).cells_inside();
    width = std::max(width, std::uint64_t{join.col_offsets[position.col]} + page.lattice->cols);
    height = std::max(height, std::uint64_t{join.row_offsets[position.row]} + page.lattice->rows);
  }
  out.cells.start(bounded, width, height, glyphs);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (deadline_passed(deadline)) return false;
    const PageScan& page = *list[i];
    const PagePosition position = layout.positions[i];
    if (position.col >= join.col_offsets.size() || position.row >= join.row_offsets.size()) continue;
    const std::uint32_t col_offset = join.col_offsets[position.col];
    const std::uint32_t row_offset = join.row_offsets[position.row];
    const CellColourMap fills = cell_fill_colours(page);
    // The page's grid score: the one page analysis made when the lattice is
    // still the one it was scored on, else counted on this walk over its cells.
    const bool scored = page.scored && same_lattice_bits(page.scored->lattice, *page.lattice);
    std::optional<GridScoreTally> score;
    if (!scored) score.emplace(*page.lattice, page.glyphs.size());
    const LatticeCellFinder cell_of(*page.lattice);
    const std::set<std::string_view> space_fonts =
        space_symbols ? space_symbol_fonts(page, cell_of) : std::set<std::string_view>{};
    std::uint32_t in_grid = 0, outside = 0;
    std::uint64_t key = 0;
    bool have_key = false;
    std::uint32_t key_code_point = 0;
    float key_r = 0, key_g = 0, key_b = 0;
    for (const PageGlyph& glyph : page.glyphs) {
      const std::optional<LatticeCell> cell = cell_of(glyph.x, glyph.y);
      if (!cell) {
        ++outside;
        ++out.outside;
        continue;
      }
      if (score) score->add(glyph, *cell);
      if (glyph.code_point == 0) continue;
      if (glyph.code_point == 0x20 && (space_fonts.empty() || !space_fonts.contains(glyph.font().str()))) continue;
      ++in_grid;
      const auto cell_col = static_cast<std::uint32_t>(cell->col);
      const auto cell_row = static_cast<std::uint32_t>(cell->row);
      // The repeated band at a page break was placed from the earlier page.
      if ((position.row > 0 && cell_row < join.row_overlap) || (position.col > 0 && cell_col < join.col_overlap)) {
        continue;
      }
      float r = glyph.r(), g = glyph.g(), b = glyph.b();
      if (const auto fill = fills.empty() ? fills.end() : fills.find(*cell); fill != fills.end()) {
        r = fill->second.r;
        g = fill->second.g;
        b = fill->second.b;
      }
      // Neighbouring glyphs mostly share their symbol and colour, and equal
      // channels (numbers) quantise alike: the last key is reused.
      const auto code_point = static_cast<std::uint32_t>(glyph.code_point);
      if (!(have_key && code_point == key_code_point && r == key_r && g == key_g && b == key_b)) {
        key = symbol_colour_key(code_point, r, g, b);
        have_key = true;
        key_code_point = code_point;
        key_r = r;
        key_g = g;
        key_b = b;
      }
      out.cells.place(key, cell_col + col_offset, cell_row + row_offset);
      out.clusters.add_keyed(key, glyph.code_point, glyph.x, glyph.y, r, g, b);
    }
    AssembledPageNote note;
    out.pages.push_back(page_report(page, options, in_grid, outside, score ? score->score() : page.grid_confidence, note));
    out.notes.push_back(std::move(note));
  }
  return true;
}


std::string join_numbers(const std::vector<LegendRow>& rows) {
  std::string out;
  for (const LegendRow& row : rows) {
    if (!out.empty()) out += ", ";
    out += row.number;
  }
  return out;
}

// The legend rows of the options' regions, the hinted page or every page.
// The rows of scanned pages are filtered once the chart's symbols are known
// (keep_rows_with_swatch_known_code_or_chart_symbol); those of regions here.
std::vector<LegendRow> read_legend_rows(const std::vector<PageScan>& pages, const PdfImportOptions& options,
                                        const ThreadPalette& palette, const ImportDeadline& deadline,
                                        const LegendPageScan& scan_legend, std::string& source,
                                        std::optional<std::string>& bindings_text) {
  std::vector<LegendRow> rows;
  if (!options.regions.empty()) {
    for (const PdfRegion& region : options.regions) {
      const auto page = std::find_if(pages.begin(), pages.end(), [&](const PageScan& scan) {
        return std::uint64_t{scan.page_number} == std::uint64_t{region.page} + 1;
      });
      if (page == pages.end()) continue;
      std::vector<LegendRow> found = read_legend(*page, region.grid, deadline);
      rows.insert(rows.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    std::set<LegendColourKey> keys;
    remove_rows_with_colour_keys(rows, keys);
    keep_rows_with_known_codes(rows, palette);
    bindings_text = join_numbers(rows);
    source = "user-regions";
    return rows;
  }
  if (options.legend_page) {
    // A legend page the user kept out of the marked chart pages is read
    // whole: a ruled legend table can fit a lattice, and the gridded reading
    // would look only outside it, past the legend itself.
    const bool not_a_chart_page =
        options.chart_pages && !options.chart_pages->empty() &&
        std::find(options.chart_pages->begin(), options.chart_pages->end(), *options.legend_page) ==
            options.chart_pages->end();
    std::vector<PageScan> hinted;
    for (const PageScan& page : pages) {
      if (page.page_number != *options.legend_page) continue;
      hinted.push_back(page);
      if (not_a_chart_page) hinted.back().lattice.reset();
    }
    rows = scan_legend ? scan_legend(hinted) : std::vector<LegendRow>{};
    source = "single-page-hint";
  } else {
    rows = scan_legend ? scan_legend(pages) : std::vector<LegendRow>{};
    source = "auto-scan";
  }
  return rows;
}

// The legend as the colour authority: one palette item per resolvable row,
// kept when the clusters' colours lie on average within 12 of the rows'.
// A legend of colours only ("#EF434E" beside each swatch) is the whole
// legend when it is there: its rows name the brand thread nearest to each
// printed colour, their swatches as drawn stand for the cells of that
// thread, and other rows on its page (stitch counts, the cloth count of
// "14-count cloth") are no threads.
std::vector<ColourRow> try_colour_authority(const std::vector<LegendRow>& rows,
                                            const std::vector<SymbolCluster>& clusters,
                                            const ThreadPalette& palette, std::vector<PaletteItem>& items) {
  std::vector<ColourRow> colour_rows;
  std::set<std::string> keys;
  const bool colour_codes = std::any_of(rows.begin(), rows.end(),
                                        [](const LegendRow& row) { return colour_code_of(row.number).has_value(); });
  for (std::size_t at = 0; at < rows.size(); ++at) {
    const LegendRow& row = rows[at];
    const auto code = colour_code_of(row.number);
    if (colour_codes && !code) continue;
    const std::optional<ThreadEntry> entry =
        code ? nearest_palette_entry(palette, Rgb{(*code)[0], (*code)[1], (*code)[2]})
             : palette_entry_for_number(palette, row.number);
    if (!entry || !keys.insert(thread_code_key(entry->code)).second) continue;
    const auto index = static_cast<std::uint32_t>(items.size());
    items.push_back(thread_item(index, brand_number(palette, entry->code), std::string(entry->name),
                                std::string(entry->hex), ""));
    colour_rows.push_back({index, srgb_to_lab(rgb_from_channels(row.r, row.g, row.b)), code.has_value(), at});
  }
  auto give_up = [&] {
    items.resize(1);
    colour_rows.clear();
    return colour_rows;
  };
  if (colour_rows.size() < 2) return give_up();
  double weighted = 0, weights = 0;
  for (const SymbolCluster& cluster : clusters) {
    const Lab lab = srgb_to_lab(rgb_from_channels(cluster.r, cluster.g, cluster.b));
    float nearest = std::numeric_limits<float>::infinity();
    for (const ColourRow& row : colour_rows) {
      const float d = delta_e_76(lab, row.lab);
      if (d < nearest) nearest = d;  // a NaN distance is passed over
    }
    weighted += static_cast<double>(nearest) * static_cast<double>(cluster.count());
    weights += static_cast<double>(cluster.count());
  }
  const double mean = weights > 0 ? weighted / weights : std::numeric_limits<double>::infinity();
  if (debug_switch_on("VELMORIN_DEBUG_COLORAUTH")) {
    std::fprintf(stderr, "[colorauth] rows=%zu clusters=%zu weighted_mean_dE=%.2f\n", colour_rows.size(),
                 clusters.size(), mean);
  }
  if (!(mean <= 12.0)) return give_up();
  return colour_rows;
}

// The brand code the row's number names, compared whole after the brand
// name and a space.
std::optional<ThreadEntry> entry_with_code(const ThreadPalette& palette, std::string_view number) {
  return find_thread_code(palette, strip_brand_prefix(number, palette.name));
}

// What the binding of a chart's symbol clusters goes by, beside the
// clusters and the legend.
struct BindingFacts {
  // Most symbols stand for one cluster each, so a symbol the legend does not
  // hold gets one item whatever its colour.
  bool symbols_mostly_unique = false;
  // The stitcher marked the regions to read: clusters of one thread share
  // one item whatever their symbol.
  bool user_regions = false;
  // The legend's colours decide each cluster's thread (colour_rows is not
  // empty).
  bool colour_authority = false;
};

// Gives every cluster a palette item; false when the deadline passed.
bool bind_clusters(const std::vector<SymbolCluster>& clusters, const std::vector<LegendRow>& rows,
                   const ThreadPalette& palette, const std::vector<ColourRow>& colour_rows,
                   const std::vector<ColourMatch>& matches, const BindingFacts& facts,
                   const ImportDeadline& deadline, Binding& out) {
  using ItemKey = std::tuple<std::string, std::uint32_t, std::string>;
  std::map<ItemKey, std::uint32_t> by_item;
  std::map<std::uint32_t, std::uint32_t> by_code_point;
  std::map<std::pair<std::string, std::string>, std::vector<std::pair<std::uint32_t, std::uint32_t>>> twins;
  out.palette_of_cluster.assign(clusters.size(), 0);
  out.unstitched.assign(clusters.size(), false);
  auto append = [&out](PaletteItem item) {
    item.index = static_cast<std::uint32_t>(out.palette.size());
    item.strands = 2;
    out.palette.push_back(std::move(item));
    return out.palette.back().index;
  };
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    if (deadline_passed(deadline)) return false;
    const SymbolCluster& cluster = clusters[i];
    const Rgb colour = rgb_from_channels(cluster.r, cluster.g, cluster.b);
    ImportBinding binding;
    if (facts.colour_authority) {
      const Lab lab = srgb_to_lab(colour);
      const ColourRow* nearest = &colour_rows.front();
      float distance = delta_e_76(lab, nearest->lab);
      for (const ColourRow& row : colour_rows) {
        const float d = delta_e_76(lab, row.lab);
        if (d < distance) {
          distance = d;
          nearest = &row;
        }
      }
      out.palette_of_cluster[i] = nearest->palindex;
      out.unstitched[i] = nearest->printed && !(distance <= kPrintedColourReach);
      ++out.bound_to_legend;
      out.rows_bound.insert(nearest->row);
      out.bindings.push_back({0, BindingSource::legend, distance});
      continue;
    }
    const LegendRow* row = pick_legend_row_for_cluster(rows, cluster);
    if (row != nullptr) {
      binding.source = BindingSource::legend;
      if (matches[i]) binding.delta_e = matches[i]->distance;
    } else if (matches[i]) {
      row = &rows[matches[i]->row];
      binding.source = BindingSource::legend;
      binding.delta_e = matches[i]->distance;
    }
    PaletteItem candidate;
    candidate.symbol = symbol_text_for_codepoint(cluster.code_point);
    if (row != nullptr) {
      ++out.bound_to_legend;
      out.rows_bound.insert(static_cast<std::size_t>(row - rows.data()));
      candidate.number = row->number;
      candidate.name = row->name;
      if (const std::optional<ThreadEntry> entry = entry_with_code(palette, row->number)) {
        candidate.color = std::string(entry->hex);
      } else if (row->has_swatch) {
        candidate.color = rgb_hex_text(rgb_from_channels(row->r, row->g, row->b));
      } else {
        // A code the brand's table lacks, or a blend: the symbol's ink says
        // nothing of the thread's colour; the cross-reference does.
        candidate.color = rgb_hex_text(thread_colour_for_number(palette, row->number).value_or(colour));
      }
    } else if (const std::optional<ThreadEntry> entry = nearest_palette_entry(palette, colour)) {
      ++out.nearest_suggested;
      binding.source = BindingSource::nearest_dmc;
      binding.delta_e = delta_e_76(colour, parse_hex_rgb(*entry));
      candidate.number = brand_number(palette, entry->code);
      candidate.name = std::string(entry->name);
      candidate.color = std::string(entry->hex);
    } else {
      binding.source = BindingSource::unbound;
      char number[32];
      std::snprintf(number, sizeof number, "AUTO_%03zu", i + 1);
      candidate.number = number;
      candidate.color = rgb_hex_text(colour);
      candidate.name = "Auto color " + std::to_string(i + 1) + " (#" + candidate.color + ")";
    }
    std::uint32_t index = 0;
    if (row != nullptr || facts.user_regions) {
      ItemKey key{std::string(trim_unicode_white_space(strip_brand_prefix(candidate.number, palette.name))),
                  facts.user_regions ? std::numeric_limits<std::uint32_t>::max() : cluster.code_point, candidate.name};
      if (const auto found = by_item.find(key); found != by_item.end()) {
        index = found->second;
      } else {
        index = append(std::move(candidate));
        by_item.emplace(std::move(key), index);
      }
    } else if (facts.symbols_mostly_unique) {
      if (const auto found = by_code_point.find(cluster.code_point); found != by_code_point.end()) {
        index = found->second;
      } else {
        twins[{candidate.number, candidate.color}].emplace_back(static_cast<std::uint32_t>(out.palette.size()),
                                                                cluster.code_point);
        index = append(std::move(candidate));
        by_code_point.emplace(cluster.code_point, index);
      }
    } else {
      index = append(std::move(candidate));
    }
    out.palette_of_cluster[i] = index;
    out.bindings.push_back(binding);
  }

  // A real symbol and a fill symbol naming one thread share one item.
  std::map<std::uint32_t, std::uint32_t> replaced_by;
  for (const auto& [key, pairs] : twins) {
    if (pairs.size() != 2) continue;
    const bool first_fill = pairs[0].second >= 0x10'0000;
    const bool second_fill = pairs[1].second >= 0x10'0000;
    if (first_fill == second_fill) continue;
    replaced_by[std::max(pairs[0].first, pairs[1].first)] = std::min(pairs[0].first, pairs[1].first);
  }
  if (!replaced_by.empty()) {
    std::vector<std::uint32_t> renumbered(out.palette.size());
    std::uint32_t next = 0;
    for (std::uint32_t old = 0; old < out.palette.size(); ++old) {
      if (!replaced_by.contains(old)) renumbered[old] = next++;
    }
    for (const auto& [removed, kept] : replaced_by) renumbered[removed] = renumbered[kept];
    std::vector<PaletteItem> palette;
    for (std::uint32_t old = 0; old < out.palette.size(); ++old) {
      if (replaced_by.contains(old)) continue;
      palette.push_back(std::move(out.palette[old]));
      palette.back().index = renumbered[old];
    }
    out.palette = std::move(palette);
    for (std::uint32_t& index : out.palette_of_cluster) index = renumbered[index];
  }
  return true;
}

// The legend's threads not yet in the palette, added without stitches when
// every cluster was bound by symbol and the legend declares at least twice as
// many threads.
std::uint32_t carry_legend_rows(const std::vector<LegendRow>& rows, const ThreadPalette& palette,
                                std::size_t clusters, const BindingFacts& facts, Binding& binding) {
  std::uint32_t declared = 0;
  for (const LegendRow& row : rows) {
    if (row.has_swatch && palette_entry_for_number(palette, row.number)) ++declared;
  }
  const bool carry = !facts.user_regions && !facts.colour_authority && clusters >= 2 &&
                     binding.nearest_suggested == 0 && binding.bound_to_legend == clusters &&
                     2 * std::uint64_t{clusters} <= declared;
  const bool trace = debug_switch_on("VELMORIN_DEBUG_CARRY");
  if (trace) {
    std::fprintf(stderr, "[carry] clusters=%zu bound_legend=%u bound_dmc=%u declared=%u carry=%s\n", clusters,
                 binding.bound_to_legend, binding.nearest_suggested, declared, carry ? "true" : "false");
  }
  if (!carry) return 0;
  std::set<std::string> keys;
  insert_palette_code_keys(binding.palette, palette, keys);
  std::uint32_t carried = 0;
  for (const LegendRow& row : rows) {
    if (!row.has_swatch) continue;
    const std::optional<ThreadEntry> entry = palette_entry_for_number(palette, row.number);
    if (!entry || !keys.insert(thread_code_key(entry->code)).second) continue;
    binding.palette.push_back(thread_item(static_cast<std::uint32_t>(binding.palette.size()),
                                          brand_number(palette, entry->code), std::string(entry->name),
                                          std::string(entry->hex), symbol_text_for_codepoint(row.code_point)));
    ++carried;
    if (trace) {
      std::fprintf(stderr, "[carry] cp=U+%04X number=%s resolved=%s name=%s swatch=#%s\n", row.code_point,
                   row.number.c_str(), std::string(entry->code).c_str(), row.name.c_str(),
                   rgb_hex_text(rgb_from_channels(row.r, row.g, row.b)).c_str());
    }
  }
  return carried;
}

std::string tiling_text(std::uint64_t page_rows, std::uint64_t page_cols) {
  if (page_cols >= 2 && page_rows >= 2) {
    return " tiled " + std::to_string(page_rows) + "x" + std::to_string(page_cols) + " (page-rows×page-cols)";
  }
  if (page_cols >= 2) return " tiled horizontally (" + std::to_string(page_cols) + " page-cols)";
  return " tiled vertically";
}

}  // namespace

AutoScanResult assemble_auto_scan_with(const std::vector<PageScan>& pages, const PdfImportOptions& options,
                                       const std::vector<DeclaredSize>& declared_sizes,
                                       const ImportDeadline& deadline, const AutoScanSeams& seams) {
  const std::optional<AssembledChart> none;
  // Chart pages: the lattice pages, among the options' chart pages when given.
  const bool listed = options.chart_pages && !options.chart_pages->empty();
  PageRefs list;
  for (const PageScan& page : pages) {
    if (!page.lattice) continue;
    if (listed && std::find(options.chart_pages->begin(), options.chart_pages->end(), page.page_number) ==
                      options.chart_pages->end()) {
      continue;
    }
    list.push_back(&page);
  }
  if (list.empty()) return none;
  Result<ChartPagination, PdfImportError> paginated =
      paginate_chart_pages(list, options.overlap_rows, declared_sizes, deadline);
  if (!paginated) {
    if (paginated.error().kind == PdfImportError::Kind::Timeout) return none;
    return fail(std::move(paginated).error());
  }
  const ChartPagination& pagination = *paginated;
  const PageRefs& joined = pagination.pages;
  const PageLayout& layout = pagination.layout;
  const OverlapFinding& overlap = pagination.overlap;
  const ChartJoin& join = pagination.join;
  const std::uint32_t pages_dropped = pagination.pages_dropped;

  // The legend is read first: a legend that shows a space as a thread's
  // symbol makes the spaces of a symbol font chart symbols.
  const ThreadPalette& palette = seams.brand_palette ? *seams.brand_palette : brand_palette_or_dmc(options.brand);
  std::string legend_source;
  std::optional<std::string> bindings_text;
  std::vector<LegendRow> rows =
      read_legend_rows(pages, options, palette, deadline, seams.scan_legend, legend_source, bindings_text);
  const bool space_symbols =
      std::any_of(rows.begin(), rows.end(), [](const LegendRow& row) { return row.code_point == 0x20; });

  // Clusters of the placed glyphs, merged within the tolerance. The merged
  // clusters are read for their counts only: they are made without a copy
  // of the positions, which only the membership reads, and only where
  // several clusters of one symbol remain. The glyphs are placed counting
  // their clusters' glyphs first, and placed again keeping the positions
  // only for a membership that reads them.
  const bool merging = options.symbol_merge_tolerance > 0.0f;
  Placement placement;
  placement.clusters = SymbolClusterBuilder(SymbolClusterBuilder::Positions::counted);
  if (!place_glyphs(joined, layout, join, options, space_symbols, deadline, placement)) return none;
  if (deadline_passed(deadline)) return none;
  std::vector<SymbolCluster> unmerged = placement.clusters.take();
  MergedClusterCounts merged;
  if (merging) merged = merge_same_symbol_cluster_counts(unmerged, options.symbol_merge_tolerance);
  if (detail::ClusterMembership::reads_positions(merging ? merged.clusters : unmerged)) {
    placement = Placement{};
    if (!place_glyphs(joined, layout, join, options, space_symbols, deadline, placement)) return none;
    if (deadline_passed(deadline)) return none;
    unmerged = placement.clusters.take();
    if (merging) merged = merge_same_symbol_cluster_counts(unmerged, options.symbol_merge_tolerance);
  }
  std::vector<SymbolCluster> clusters;
  const detail::ClusterMembership membership = [&] {
    if (!merging) {
      clusters = unmerged;
      return detail::ClusterMembership(unmerged, clusters);
    }
    detail::ClusterMembership made(unmerged, merged);
    clusters = std::move(merged.clusters);
    return made;
  }();
  // The unmerged clusters told only the membership: their positions go now.
  std::vector<SymbolCluster>().swap(unmerged);
  for (SymbolCluster& cluster : clusters) cluster.forget_positions();
  if (deadline_passed(deadline)) return none;

  std::set<std::uint32_t> code_points;
  for (const SymbolCluster& cluster : clusters) code_points.insert(cluster.code_point);
  if (options.regions.empty()) keep_rows_with_swatch_known_code_or_chart_symbol(rows, palette, code_points);

  Binding binding;
  binding.palette.push_back(cloth_palette_item());
  std::vector<ColourRow> colour_rows;
  if (rows.size() >= 2 && code_points.size() < 2) {
    colour_rows = try_colour_authority(rows, clusters, palette, binding.palette);
  }
  const bool authority = !colour_rows.empty();
  const std::vector<ColourMatch> matches = !authority && code_points.size() >= 2
                                               ? bind_cluster_colours(rows, clusters, palette)
                                               : std::vector<ColourMatch>(clusters.size());
  const BindingFacts facts{.symbols_mostly_unique = symbols_mostly_unique(clusters),
                           .user_regions = !options.regions.empty(),
                           .colour_authority = authority};
  if (deadline_passed(deadline)) return none;
  if (!bind_clusters(clusters, rows, palette, colour_rows, matches, facts, deadline, binding)) return none;
  if (deadline_passed(deadline)) return none;
  const std::uint32_t carried = carry_legend_rows(rows, palette, clusters.size(), facts, binding);
  for (std::size_t i = 0; i < binding.bindings.size(); ++i) binding.bindings[i].palindex = binding.palette_of_cluster[i];

  // One stitch per occupied cell: the glyph of the highest code-point class,
  // the first placed among equals.
  if (deadline_passed(deadline)) return none;
  // The palette index of the stitch a glyph of the key gives, or none for a
  // key whose glyphs give no stitch.
  const auto stitch_palindex = [&](std::uint64_t key) -> std::optional<std::uint32_t> {
    const std::optional<std::size_t> cluster = membership.cluster_of_key(key);
    if (!cluster || binding.unstitched[*cluster]) return std::nullopt;
    return binding.palette_of_cluster[*cluster];
  };
  // Most glyphs outside every lattice: not a chart. No stitch: no chart.
  const std::uint64_t outside = placement.outside;
  const auto refused = [&](std::uint64_t placed) {
    return placed == 0 || (outside >= 101 && outside > 50 * std::max<std::uint64_t>(placed, 1));
  };
  if (seams.before_stitches) {
    // The stitches counted first, and those the chart's size leaves out.
    std::uint64_t placed = 0, kept = 0;
    placement.cells.visit_values([](std::size_t) {}, stitch_palindex,
                                 [&](const std::optional<std::uint32_t>& palindex, std::uint32_t x, std::uint32_t y) {
                                   if (!palindex) return;
                                   ++placed;
                                   if (x < join.cols && y < join.rows) ++kept;
                                 });
    if (!refused(placed)) seams.before_stitches(join.cols, join.rows, kept);
  }
  std::vector<FullStitch> stitches;
  // A large chart's stitches are its largest list, written once in order.
  const auto reserve = [&](std::size_t cells) { reserve_with_huge_pages(stitches, cells); };
  placement.cells.visit_values(reserve, stitch_palindex,
                               [&](const std::optional<std::uint32_t>& palindex, std::uint32_t x, std::uint32_t y) {
                                 if (palindex) stitches.push_back({x, y, *palindex, false});
                               });
  if (deadline_passed(deadline)) return none;

  const std::uint64_t placed = stitches.size();
  if (refused(placed)) return none;

  std::string note = "Auto-extracted from PDF; " + std::to_string(joined.size()) + " chart page(s)" +
                     tiling_text(layout.page_rows, layout.page_cols) +
                     (pages_dropped > 0 ? "; " + std::to_string(pages_dropped) + " duplicate page(s) dropped" : "") +
                     "; " + std::to_string(placed) + " stitch(es) placed, " + std::to_string(outside) +
                     " glyph(s) outside grid ignored; " + std::to_string(binding.bound_to_legend) + "/" +
                     std::to_string(clusters.size()) + " cluster(s) bound to legend, " +
                     std::to_string(binding.nearest_suggested) + " suggested via nearest-DMC match" +
                     (carried > 0 ? ", " + std::to_string(carried) + " legend row(s) carried with no stitches" : "");
  if (bindings_text) note += " | Legend bindings: [" + *bindings_text + "]";

  AssembledChart result;
  result.chart = start_assembled_chart(join.cols, join.rows, std::move(note));
  result.chart.palette.palette_item = std::move(binding.palette);
  result.chart.properties.palettecount = static_cast<std::uint32_t>(count_thread_items(result.chart.palette));
  result.chart.fullstitches.stitch = std::move(stitches);
  drop_stitches_outside_chart(result.chart);

  ImportReport& report = result.report;
  report.pages = std::move(placement.pages);
  report.legend = {legend_source, static_cast<std::uint32_t>(rows.size()),
                   static_cast<std::uint32_t>(binding.rows_bound.size()), binding.nearest_suggested,
                   binding.bound_to_legend};
  report.bindings = std::move(binding.bindings);
  report.brand = options.brand;
  report.overlap_rows = overlap.detected_rows;
  report.overlap_cols = overlap.detected_cols;
  report.overlap_confidence = overlap.confidence;
  report.overlap_user_supplied = overlap.source == 1;
  report.reading_method = ImportReadingMethod::page_grid;
  std::tie(report.design_w_in, report.design_h_in) = design_size_from_pages(report.pages, join.cols, join.rows);
  ContrastFindings contrast = palette_contrast(result.chart.palette.palette_item);
  report.confusable_pairs = std::move(contrast.confusable);
  report.low_contrast_indices = std::move(contrast.low_contrast);

  AssemblySummary& summary = result.summary;
  summary.pages = std::move(placement.notes);
  summary.page_rows = static_cast<std::uint32_t>(layout.page_rows);
  summary.page_cols = static_cast<std::uint32_t>(layout.page_cols);
  summary.pages_dropped = pages_dropped;
  summary.overlap_rows = join.row_overlap;
  finish_assembled_report(result);
  return std::optional<AssembledChart>(std::move(result));
}

AutoScanResult assemble_auto_scan(const std::vector<PageScan>& pages, const PdfImportOptions& options,
                                  const std::vector<DeclaredSize>& declared_sizes, const ImportDeadline& deadline,
                                  const BeforeStitches& before_stitches) {
  AutoScanSeams seams;
  seams.before_stitches = before_stitches;
  seams.scan_legend = [&deadline](const std::vector<PageScan>& scanned) { return scan_legend_pages(scanned, deadline); };
  return assemble_auto_scan_with(pages, options, declared_sizes, deadline, seams);
}

}  // namespace velmorin::pdf
