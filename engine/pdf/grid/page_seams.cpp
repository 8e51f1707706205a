#include "engine/pdf/grid/page_seams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/colour.h"
#include "engine/core/numeric.h"
#include "engine/core/trace.h"
#include "engine/pdf/content/content_records.h"
#include "engine/pdf/document/point_box.h"
#include "engine/pdf/content/glyph_classes.h"
#include "engine/pdf/grid/cell_fills.h"
#include "engine/pdf/grid/page_rulers.h"

namespace velmorin::pdf {

namespace {

constexpr const char* kTraceVariable = "VELMORIN_DEBUG_PAGINATION";
constexpr std::uint32_t kMaxSeamWidth = 6;
constexpr std::uint32_t kMinStripPositions = 8;
constexpr float kSameColourDelta = 3.0f;
constexpr float kRecolourShare = 0.9f;

// The colour's bytes, red lowest.
std::uint32_t colour_key(const SeamCell& cell) {
  return std::uint32_t{channel_to_byte(cell.r)} | (std::uint32_t{channel_to_byte(cell.g)} << 8) |
         (std::uint32_t{channel_to_byte(cell.b)} << 16);
}

// A pair's colour bytes from its cells' (colour_key), the first cell's highest.
std::uint64_t pair_colour_key(std::uint32_t first, std::uint32_t second) {
  return (std::uint64_t{first} << 32) | second;
}

// seam_stats of pairs whose colour bytes (pair_colour_key) are made already.
SeamStats keyed_seam_stats(const std::vector<SeamPair>& pairs, const std::vector<std::uint64_t>& pair_keys,
                           std::uint32_t populated);

Lab cell_lab(const SeamCell& cell) { return srgb_to_lab(rgb_from_channels(cell.r, cell.g, cell.b)); }

const char* yes_no(bool value) { return value ? "true" : "false"; }

// Compares the cells that face each other at the strip positions given by
// `facing(i, k)`, which returns the first page's cell and the second's.
template <class Facing>
SeamStats strip_stats(const PageCellMap& first, const PageCellMap& second, std::uint32_t span, std::uint32_t width,
                      Facing facing) {
  std::vector<SeamPair> pairs;
  std::uint32_t populated = 0;
  for (std::uint32_t i = 0; i < width; ++i) {
    for (std::uint32_t k = 0; k < span; ++k) {
      const auto [a_cell, b_cell] = facing(i, k);
      const std::optional<SeamCell> a = first.find(a_cell);
      if (!a) continue;
      const std::optional<SeamCell> b = second.find(b_cell);
      if (!b) continue;
      ++populated;
      if (a->code_point == b->code_point) pairs.push_back({*a, *b});
    }
  }
  return seam_stats(pairs, populated);
}

// A cell position in a page cell map; a position that does not fit 32 bits
// lies outside every map.
LatticeCell cell_at(std::int64_t col, std::int64_t row) {
  return LatticeCell{saturate_i32(static_cast<double>(col)), saturate_i32(static_cast<double>(row))};
}

// The widest accepted overlap of two pages across one seam. `span` is the
// count both pages share across the seam, `limit` the smaller count along
// the axis.
// `cells_a` and `cells_b` give each page's cell map, made only when the
// pages are compared at all.
template <class CellsA, class CellsB>
SeamOverlap seam_overlap(const PageScan& a, const PageScan& b, bool rows, CellsA&& cells_a, CellsB&& cells_b) {
  if (!a.lattice || !b.lattice) return {};
  const PageLattice& la = *a.lattice;
  const PageLattice& lb = *b.lattice;
  const std::uint32_t span = rows ? std::min(la.cols, lb.cols) : std::min(la.rows, lb.rows);
  if (span <= 2) return {};
  const std::uint32_t limit = std::min({kMaxSeamWidth, rows ? la.rows : la.cols, rows ? lb.rows : lb.cols});
  const PageCellMap& map_a = cells_a();
  const PageCellMap& map_b = cells_b();
  // The widths compare strips of the same few lines: what each cell of the
  // first page's last `limit` lines and of the second's first `limit` shows
  // is found once, line by line (the first page's from its last line back),
  // and every width compares them as row_strip_stats and col_strip_stats do.
  std::vector<std::optional<SeamCell>> ends(std::size_t{limit} * span);
  std::vector<std::optional<SeamCell>> starts(std::size_t{limit} * span);
  // Each cell's colour bytes, made when a width first pairs the cell and
  // kept for the wider ones (colour bytes take 24 bits: kNone is none).
  constexpr std::uint32_t kNone = ~std::uint32_t{0};
  std::vector<std::uint32_t> end_colours(ends.size(), kNone), start_colours(starts.size(), kNone);
  const auto colour_of = [](const SeamCell& cell, std::uint32_t& known) {
    if (known == kNone) known = colour_key(cell);
    return known;
  };
  const std::int64_t a_lines = rows ? la.rows : la.cols;
  for (std::uint32_t line = 0; line < limit; ++line) {
    for (std::uint32_t k = 0; k < span; ++k) {
      const std::int64_t from_end = a_lines - 1 - line;
      const std::size_t at = std::size_t{line} * span + k;
      ends[at] = map_a.find(rows ? cell_at(k, from_end) : cell_at(from_end, k));
      starts[at] = map_b.find(rows ? cell_at(k, line) : cell_at(line, k));
    }
  }
  std::vector<SeamPair> pairs;
  std::vector<std::uint64_t> pair_keys;
  SeamOverlap found;
  for (std::uint32_t width = 1; width <= limit; ++width) {
    const std::uint64_t potential = std::uint64_t{span} * width;
    if (potential < kMinStripPositions) continue;
    // Line i of the width's band: the first page's line `width - 1 - i`
    // from its end against the second's line i.
    pairs.clear();
    pair_keys.clear();
    std::uint32_t populated = 0;
    for (std::uint32_t i = 0; i < width; ++i) {
      const std::size_t end_line = std::size_t{width - 1 - i} * span;
      const std::size_t start_line = std::size_t{i} * span;
      for (std::uint32_t k = 0; k < span; ++k) {
        const std::optional<SeamCell>& a_cell = ends[end_line + k];
        const std::optional<SeamCell>& b_cell = starts[start_line + k];
        if (!a_cell || !b_cell) continue;
        ++populated;
        if (a_cell->code_point == b_cell->code_point) {
          pairs.push_back({*a_cell, *b_cell});
          pair_keys.push_back(pair_colour_key(colour_of(*a_cell, end_colours[end_line + k]),
                                              colour_of(*b_cell, start_colours[start_line + k])));
        }
      }
    }
    const SeamStats stats = keyed_seam_stats(pairs, pair_keys, populated);
    const auto potential32 = static_cast<std::uint32_t>(std::min<std::uint64_t>(potential, UINT32_MAX));
    const SeamScore score = score_seam(stats, potential32, rows ? "rows" : "cols", width);
    if (score.accepted) found = {width, score.frac};  // the widest accepted width wins
  }
  return found;
}

SeamOverlap seam_overlap(const PageScan& a, const PageScan& b, bool rows, PageCellMaps* maps) {
  PageCellMaps own;
  PageCellMaps& cells = maps != nullptr ? *maps : own;
  return seam_overlap(
      a, b, rows, [&]() -> const PageCellMap& { return cells.of(a); },
      [&]() -> const PageCellMap& { return cells.of(b); });
}

std::map<PagePosition, std::size_t> index_by_position(const PageLayout& layout) {
  std::map<PagePosition, std::size_t> page_at;
  for (std::size_t i = 0; i < layout.positions.size(); ++i) page_at.emplace(layout.positions[i], i);
  return page_at;
}

struct Votes {
  std::map<std::uint32_t, std::pair<std::uint32_t, double>> by_width;  // width -> (votes, frac sum)

  void cast(const SeamOverlap& overlap) {
    if (overlap.width == 0) return;
    auto& [count, sum] = by_width[overlap.width];
    ++count;
    sum += overlap.frac;
  }
  // The most voted width (the wider on a tie) and its mean frac.
  std::optional<std::pair<std::uint32_t, float>> winner() const {
    std::optional<std::pair<std::uint32_t, float>> best;
    std::uint32_t best_votes = 0;
    for (const auto& [width, tally] : by_width) {  // ascending width, so >= prefers the wider
      if (tally.first >= best_votes) {
        best_votes = tally.first;
        best = std::pair{width, static_cast<float>(tally.second / tally.first)};
      }
    }
    return best;
  }
};

}  // namespace

namespace {

// What a cell shows: its glyph, coloured by the square under it when there
// is one. The glyph's own colour is read only where no square lies under it.
SeamCell seam_of(const PageGlyph& glyph, const FilledRect* square) {
  const auto code_point = static_cast<std::uint32_t>(glyph.code_point);
  if (square != nullptr) return SeamCell{square->r, square->g, square->b, code_point};
  return SeamCell{glyph.r(), glyph.g(), glyph.b(), code_point};
}

}  // namespace

namespace {

// Whether a cell lies less than `band` columns or rows from an edge of a
// lattice of `cols` by `rows` (every cell for a band of 0). Cells outside
// the lattice's columns and rows count as in it.
bool in_edge_band(LatticeCell cell, std::uint32_t cols, std::uint32_t rows, std::uint32_t band) {
  if (band == 0) return true;
  const std::int64_t col = cell.col, row = cell.row;
  return col < band || row < band || col >= std::int64_t{cols} - band || row >= std::int64_t{rows} - band;
}

// The cells of the lattice's edge band: all of them when the band leaves no
// column or row between its sides.
std::uint64_t edge_band_cells(std::uint32_t cols, std::uint32_t rows, std::uint32_t band) {
  if (band == 0 || cols <= 2 * std::uint64_t{band} || rows <= 2 * std::uint64_t{band}) {
    return std::uint64_t{cols} * rows;
  }
  return 2 * std::uint64_t{band} * rows + (std::uint64_t{cols} - 2 * band) * 2 * band;
}

// The points of a lattice of positive pitches (LatticeCellFinder's simple
// rule) that lie a whole cell or more inside the edge band's inner edge, on
// both axes: the cell rule puts each of them in a column and a row the band
// leaves out, so they can be passed over without finding their cell. The
// rule's quotients are the float difference and division, each within a
// relative 2^-24 of the exact value, so a quotient at least band + 1 (or at
// most count - band - 1, below 2^22) cannot truncate past the band; the
// bounds are made in double, closer still. Empty for a band of 0 (the
// whole lattice) or larger counts.
PointBox edge_band_interior(const PageLattice& lattice, std::uint32_t band) {
  constexpr std::uint32_t kLargestCount = 1u << 22;
  if (band == 0 || lattice.cols >= kLargestCount || lattice.rows >= kLargestCount) return {};
  const double inner = static_cast<double>(band) + 1.0;
  return PointBox{lattice.x0 + inner * lattice.pitch_x,
                  lattice.x0 + (static_cast<double>(lattice.cols) - inner) * lattice.pitch_x,
                  lattice.y0 + inner * lattice.pitch_y,
                  lattice.y0 + (static_cast<double>(lattice.rows) - inner) * lattice.pitch_y};
}

}  // namespace

PageCellMap page_cell_map(const PageScan& page, std::uint32_t edge_band) {
  PageCellMap map;
  if (!page.lattice) return map;
  const PageLattice& lattice = *page.lattice;
  std::span<const PageGlyph> glyphs = page.glyphs;
  // Each cell's square, by its index in the page's rects; most charts print
  // none, and then nothing is searched.
  const std::vector<std::pair<LatticeCell, std::uint32_t>> squares = cell_fill_squares(page);
  const auto square_under = [&](LatticeCell cell) -> const FilledRect* {
    if (squares.empty()) return nullptr;
    const auto found = std::lower_bound(squares.begin(), squares.end(), cell,
                                        [](const auto& entry, LatticeCell key) { return entry.first < key; });
    return found != squares.end() && found->first == cell ? &page.rects[found->second] : nullptr;
  };
  const std::uint64_t lattice_cells = std::uint64_t{lattice.cols} * lattice.rows;
  if (lattice_cells <= 64 * std::uint64_t{glyphs.size()} + 4096 &&
      glyphs.size() < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) &&
      page.rects.size() < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    // Each slot of the table takes the last glyph in its cell. A cell
    // outside the lattice's columns and rows (a lattice of negative pitch)
    // leaves the table for the sorted list below.
    map.m_cols = lattice.cols;
    map.m_rows = lattice.rows;
    const std::uint64_t slot_count = edge_band_cells(lattice.cols, lattice.rows, edge_band);
    map.m_band = slot_count < lattice_cells ? edge_band : 0;
    std::vector<std::int32_t> slots(slot_count, -1);
    bool inside = true;
    std::size_t occupied = 0;
    const LatticeCellFinder cell_of(lattice);
    const auto place = [&](std::size_t i, LatticeCell cell) {
      const std::optional<std::uint64_t> at =
          map.slot_of(static_cast<std::uint32_t>(cell.col), static_cast<std::uint32_t>(cell.row));
      if (!at) return;
      std::int32_t& slot = slots[*at];
      occupied += slot < 0;
      slot = static_cast<std::int32_t>(i);
    };
    if (cell_of.cells_inside()) {
      const PointBox interior = edge_band_interior(lattice, map.m_band);
      for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (interior.holds(glyphs[i].x, glyphs[i].y)) continue;
        if (const auto cell = cell_of(glyphs[i].x, glyphs[i].y)) place(i, *cell);
      }
    } else {
      for (std::size_t i = 0; i < glyphs.size() && inside; ++i) {
        const auto cell = cell_of(glyphs[i].x, glyphs[i].y);
        if (!cell) continue;
        inside =
            static_cast<std::uint32_t>(cell->col) < lattice.cols && static_cast<std::uint32_t>(cell->row) < lattice.rows;
        if (inside) place(i, *cell);
      }
    }
    if (inside) {
      map.m_slots = std::move(slots);
      map.m_glyphs = glyphs.data();
      // The square under each slot's cell; a square in no slot lies under
      // no cell the map answers for.
      if (!squares.empty()) {
        map.m_squares.assign(static_cast<std::size_t>(slot_count), -1);
        for (const auto& [cell, index] : squares) {
          if (cell.col < 0 || cell.row < 0 || static_cast<std::uint32_t>(cell.col) >= lattice.cols ||
              static_cast<std::uint32_t>(cell.row) >= lattice.rows)
            continue;
          const std::optional<std::uint64_t> at =
              map.slot_of(static_cast<std::uint32_t>(cell.col), static_cast<std::uint32_t>(cell.row));
          if (at) map.m_squares[*at] = static_cast<std::int32_t>(index);
        }
        map.m_rects = page.rects.data();
      }
      map.m_size = occupied;
      return map;
    }
    map.m_cols = map.m_rows = map.m_band = 0;
  }
  // The glyphs' cells in glyph order, sorted by cell with that order kept
  // among equal cells; the last glyph of each cell is kept.
  std::vector<PageCellMap::Entry> placed;
  for (const PageGlyph& glyph : glyphs) {
    const auto cell = lattice_cell_of_point(lattice, glyph.x, glyph.y);
    if (cell && in_edge_band(*cell, lattice.cols, lattice.rows, edge_band)) {
      placed.emplace_back(*cell, seam_of(glyph, square_under(*cell)));
    }
  }
  std::stable_sort(placed.begin(), placed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (i + 1 < placed.size() && placed[i + 1].first == placed[i].first) continue;
    map.m_cells.push_back(placed[i]);
  }
  map.m_size = map.m_cells.size();
  return map;
}

std::optional<SeamCell> PageCellMap::find(LatticeCell cell) const {
  if (!m_slots.empty()) {
    if (cell.col < 0 || cell.row < 0 || static_cast<std::uint32_t>(cell.col) >= m_cols ||
        static_cast<std::uint32_t>(cell.row) >= m_rows)
      return std::nullopt;
    const std::optional<std::uint64_t> at =
        slot_of(static_cast<std::uint32_t>(cell.col), static_cast<std::uint32_t>(cell.row));
    if (!at) return std::nullopt;
    const std::int32_t slot = m_slots[*at];
    if (slot < 0) return std::nullopt;
    const std::int32_t square = m_squares.empty() ? -1 : m_squares[*at];
    return seam_of(m_glyphs[static_cast<std::size_t>(slot)],
                   square < 0 ? nullptr : &m_rects[static_cast<std::size_t>(square)]);
  }
  const auto found = std::lower_bound(m_cells.begin(), m_cells.end(), cell,
                                      [](const Entry& entry, LatticeCell key) { return entry.first < key; });
  if (found != m_cells.end() && found->first == cell) return found->second;
  return std::nullopt;
}

SeamCell PageCellMap::at(LatticeCell cell) const {
  const std::optional<SeamCell> found = find(cell);
  if (!found) throw std::out_of_range("no glyph in the cell");
  return *found;
}

SeamStats row_strip_stats(const PageCellMap& upper, std::uint32_t upper_rows, const PageCellMap& lower,
                          std::uint32_t span, std::uint32_t width) {
  return strip_stats(upper, lower, span, width, [&](std::uint32_t i, std::uint32_t k) {
    const std::int64_t upper_row = std::int64_t{upper_rows} - width + i;
    return std::pair{cell_at(k, upper_row), cell_at(k, i)};
  });
}

SeamStats col_strip_stats(const PageCellMap& left, std::uint32_t left_cols, const PageCellMap& right,
                          std::uint32_t span, std::uint32_t width) {
  return strip_stats(left, right, span, width, [&](std::uint32_t i, std::uint32_t k) {
    const std::int64_t left_col = std::int64_t{left_cols} - width + i;
    return std::pair{cell_at(left_col, k), cell_at(i, k)};
  });
}

bool same_seam_colour(const SeamPair& pair) {
  return delta_e_2000(cell_lab(pair.first), cell_lab(pair.second)) < kSameColourDelta;
}

SeamStats seam_stats(const std::vector<SeamPair>& pairs, std::uint32_t populated) {
  std::vector<std::uint64_t> pair_keys;
  pair_keys.reserve(pairs.size());
  for (const SeamPair& pair : pairs) pair_keys.push_back(pair_colour_key(colour_key(pair.first), colour_key(pair.second)));
  return keyed_seam_stats(pairs, pair_keys, populated);
}

namespace {

SeamStats keyed_seam_stats(const std::vector<SeamPair>& pairs, const std::vector<std::uint64_t>& pair_keys,
                           std::uint32_t populated) {
  std::vector<const SeamPair*> matched;
  // A strip repeats a few pairs of colours many times, and the comparison
  // reads only the colours' bytes: each pair of bytes is compared once.
  // Neighbouring pairs often repeat the last pair of colours, tried first.
  std::map<std::uint64_t, bool> same_colour;
  std::optional<std::pair<std::uint64_t, bool>> last;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const SeamPair& pair = pairs[i];
    const std::uint64_t key = pair_keys[i];
    if (!last || last->first != key) {
      auto [known, added] = same_colour.try_emplace(key, false);
      if (added) known->second = same_seam_colour(pair);
      last = std::pair{key, known->second};
    }
    if (last->second) matched.push_back(&pair);
  }
  if (matched.size() < pairs.size()) {
    // The same symbols printed in another palette on the other page: most
    // first colours map to one second colour.
    std::map<std::uint32_t, std::map<std::uint32_t, std::uint64_t>> mapping;
    std::set<std::uint32_t> second_colours;
    std::set<std::uint32_t> code_points;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const auto first = static_cast<std::uint32_t>(pair_keys[i] >> 32);
      const auto second = static_cast<std::uint32_t>(pair_keys[i]);
      ++mapping[first][second];
      second_colours.insert(second);
      code_points.insert(pairs[i].first.code_point);
    }
    std::uint64_t dominant = 0;
    for (const auto& [first, seconds] : mapping) {
      std::uint64_t most = 0;
      for (const auto& [second, count] : seconds) most = std::max(most, count);
      dominant += most;
    }
    const float share = static_cast<float>(dominant) / static_cast<float>(pairs.size());
    if (share >= kRecolourShare && (second_colours.size() >= 3 || code_points.size() >= 4)) {
      matched.clear();
      for (const SeamPair& pair : pairs) matched.push_back(&pair);
    }
  }
  // Only the counts of distinct code points and colours are read: code
  // points on a table, colours as a sorted list counted without repeats.
  CodePointCount code_points;
  std::vector<std::uint32_t> colours;
  colours.reserve(matched.size());
  for (const SeamPair* pair : matched) {
    code_points.add(pair->first.code_point);
    colours.push_back(static_cast<std::uint32_t>(pair_keys[static_cast<std::size_t>(pair - pairs.data())] >> 32));
  }
  std::sort(colours.begin(), colours.end());
  const std::size_t distinct_code_points = code_points.size();
  const auto distinct_colours = static_cast<std::size_t>(std::unique(colours.begin(), colours.end()) - colours.begin());
  return SeamStats{distinct_code_points, distinct_colours, static_cast<std::uint32_t>(matched.size()), populated};
}

}  // namespace

SeamScore score_seam(const SeamStats& stats, std::uint32_t potential, std::string_view axis, std::uint32_t width) {
  const float frac = static_cast<float>(stats.matched) / static_cast<float>(potential);
  const float pop_frac = static_cast<float>(stats.populated) / static_cast<float>(potential);
  const float among_pop =
      stats.populated == 0 ? 0.0f : static_cast<float>(stats.matched) / static_cast<float>(stats.populated);
  const bool sparse = stats.matched >= 20 && among_pop >= 0.95f && pop_frac >= 0.5f;
  const bool mono = stats.cps >= 4 && among_pop >= 0.95f;
  const bool variety = stats.cps < 3 ? false : (stats.colors >= 3 ? true : mono);
  const bool accepted = variety && (frac >= 0.85f || sparse);
  if (debug_switch_on(kTraceVariable)) {
    const std::string axis_text(axis);
    std::fprintf(stderr,
                 "[seam] %s n=%u potential=%u matched=%u populated=%u frac=%.3f pop_frac=%.3f among_pop=%.3f cps=%llu "
                 "colors=%llu sparse=%s mono=%s -> %s\n",
                 axis_text.c_str(), width, potential, stats.matched, stats.populated, static_cast<double>(frac),
                 static_cast<double>(pop_frac), static_cast<double>(among_pop),
                 static_cast<unsigned long long>(stats.cps), static_cast<unsigned long long>(stats.colors),
                 yes_no(sparse), yes_no(mono), yes_no(accepted));
  }
  return {accepted, frac};
}

const PageCellMap& PageCellMaps::of(const PageScan& page) {
  auto [found, added] = m_maps.try_emplace(&page);
  if (added) found->second = page_cell_map(page, kMaxSeamWidth);
  return found->second;
}

std::vector<RulerOrigin> PageCellMaps::ruler_origins(const PageRefs& pages) {
  std::vector<RulerOrigin> origins;
  origins.reserve(pages.size());
  for (const PageScan* page : pages) {
    auto [found, added] = m_origins.try_emplace(page);
    if (added) found->second = read_ruler_origin(*page);
    origins.push_back(found->second);
  }
  return origins;
}

SeamOverlap pair_col_overlap(const PageScan& left, const PageScan& right, PageCellMaps* maps) {
  return seam_overlap(left, right, false, maps);
}

SeamOverlap pair_row_overlap(const PageScan& upper, const PageScan& lower, PageCellMaps* maps) {
  return seam_overlap(upper, lower, true, maps);
}

OverlapFinding vote_page_overlaps(const PageRefs& pages, const PageLayout& layout, PageCellMaps* maps) {
  OverlapFinding finding;
  if (pages.size() < 2 || layout.positions.size() != pages.size()) return finding;
  const auto page_at = index_by_position(layout);
  // Each page's cell map is made once, when a seam first needs it.
  PageCellMaps own;
  PageCellMaps& cells = maps != nullptr ? *maps : own;
  const auto cells_of = [&](std::size_t index) {
    return [&cells, &pages, index]() -> const PageCellMap& { return cells.of(*pages[index]); };
  };
  Votes row_votes;
  Votes col_votes;
  for (const auto& [position, index] : page_at) {
    if (const auto below = page_at.find({position.row + 1, position.col}); below != page_at.end()) {
      const std::size_t other = below->second;
      row_votes.cast(seam_overlap(*pages[index], *pages[other], true, cells_of(index), cells_of(other)));
    }
    if (const auto beside = page_at.find({position.row, position.col + 1}); beside != page_at.end()) {
      const std::size_t other = beside->second;
      col_votes.cast(seam_overlap(*pages[index], *pages[other], false, cells_of(index), cells_of(other)));
    }
  }
  auto rows = row_votes.winner();
  auto cols = col_votes.winner();
  // Printed ruler numbers tell the repeated lines exactly, where a band of
  // one colour can look repeated to the strip test.
  const RulerOverlaps ruled = overlaps_from_rulers(pages, layout, cells.ruler_origins(pages));
  if (ruled.rows) rows = *ruled.rows > 0 ? std::optional(std::pair{*ruled.rows, 1.0f}) : std::nullopt;
  if (ruled.cols) cols = *ruled.cols > 0 ? std::optional(std::pair{*ruled.cols, 1.0f}) : std::nullopt;
  if (rows) finding.detected_rows = rows->first;
  if (cols) finding.detected_cols = cols->first;
  if (rows && cols)
    finding.confidence = std::min(rows->second, cols->second);
  else if (rows)
    finding.confidence = rows->second;
  else if (cols)
    finding.confidence = cols->second;
  return finding;
}

std::uint32_t match_declared_seam(const DeclaredSeamContext& context, std::string_view axis,
                                  const std::vector<std::uint32_t>& extents,
                                  const std::vector<std::uint32_t>& declared, std::uint32_t current) {
  const std::uint64_t joins = extents.empty() ? 0 : extents.size() - 1;
  if (current != 0 || joins == 0 || context.pages == nullptr) return current;
  std::uint64_t total = 0;
  for (std::uint32_t extent : extents) total += extent;
  const auto is_declared = [&](std::uint64_t value) {
    return std::find(declared.begin(), declared.end(), value) != declared.end();
  };
  if (is_declared(total)) return 0;
  const bool rows = axis == "rows";
  const PageRefs& pages = *context.pages;
  PageCellMaps own;
  PageCellMaps& cells = context.maps != nullptr ? *context.maps : own;
  for (std::uint32_t ov = 1; ov <= kMaxSeamWidth; ++ov) {
    if (ov * joins >= total) return 0;
    const std::uint64_t implied = total - ov * joins;
    if (!is_declared(implied)) continue;
    std::uint32_t tested = 0;
    std::uint32_t corroborating = 0;
    for (const auto& [position, index] : context.page_at) {
      const PagePosition next = rows ? PagePosition{position.row + 1, position.col}
                                     : PagePosition{position.row, position.col + 1};
      const auto neighbour = context.page_at.find(next);
      if (neighbour == context.page_at.end()) continue;
      const PageScan& a = *pages[index];
      const PageScan& b = *pages[neighbour->second];
      if (!a.lattice || !b.lattice) continue;
      const std::uint32_t span = rows ? std::min(a.lattice->cols, b.lattice->cols) : std::min(a.lattice->rows, b.lattice->rows);
      const std::uint32_t along = rows ? std::min(a.lattice->rows, b.lattice->rows) : std::min(a.lattice->cols, b.lattice->cols);
      if (span < 3 || ov > along) continue;
      const PageCellMap& map_a = cells.of(a);
      const PageCellMap& map_b = cells.of(b);
      const SeamStats stats = rows ? row_strip_stats(map_a, a.lattice->rows, map_b, span, ov)
                                   : col_strip_stats(map_a, a.lattice->cols, map_b, span, ov);
      ++tested;
      if (stats.populated > 0 && stats.matched >= 20 &&
          static_cast<float>(stats.matched) / static_cast<float>(stats.populated) >= 0.95f &&
          std::max(stats.cps, stats.colors) >= 3)
        ++corroborating;
    }
    const bool accepted = corroborating >= 1 && 2 * corroborating >= tested;
    if (context.trace) {
      const std::string axis_text(axis);
      std::fprintf(stderr, "[declared-seam] %s total=%llu joins=%llu ov=%u implied=%llu corroborating=%u/%u -> %s\n",
                   axis_text.c_str(), static_cast<unsigned long long>(total), static_cast<unsigned long long>(joins),
                   ov, static_cast<unsigned long long>(implied), corroborating, tested, yes_no(accepted));
    }
    if (accepted) return ov;
  }
  return 0;
}

OverlapFinding apply_declared_seams(const PageRefs& pages, const PageLayout& layout,
                                    const std::vector<DeclaredSize>& declared, const OverlapFinding& current,
                                    PageCellMaps* maps) {
  if (declared.empty() || pages.size() < 2 || layout.positions.size() != pages.size()) return current;
  const GridExtents extents = page_grid_extents(pages, layout);
  PageCellMaps own;
  DeclaredSeamContext context{&pages, index_by_position(layout), debug_switch_on(kTraceVariable),
                              maps != nullptr ? maps : &own};
  std::vector<std::uint32_t> declared_cols;
  std::vector<std::uint32_t> declared_rows;
  for (const DeclaredSize& size : declared) {
    declared_cols.push_back(size.cols);
    declared_rows.push_back(size.rows);
  }
  const std::uint32_t cols = match_declared_seam(context, "cols", extents.widths, declared_cols, current.detected_cols);
  const std::uint32_t rows = match_declared_seam(context, "rows", extents.heights, declared_rows, current.detected_rows);
  if (cols == current.detected_cols && rows == current.detected_rows) return current;
  return OverlapFinding{rows, cols, std::max(current.confidence, 0.95f), 0};
}

}  // namespace velmorin::pdf
