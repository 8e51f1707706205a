/*
 * Fits page lattices to chart sizes the caller supplies, through two entry points that do not call
 * each other. One lays a lattice of a given size over the symbols of a single page, the other
 * crops the lattices of all pages to their occupied cells once some page is larger than a declared
 * size. Cropping measures each page, lets pages with similar ranges agree on a common one, then
 * trims, with columns and rows handled apart and entry i of each range list belonging to page i.
 * Both change the lattices in place and leave the glyphs alone.
 */
#include "engine/pdf/grid/declared_size_match.h"

#include <algorithm>
#include <cstddef>
#include <map>

#include "engine/pdf/content/content_records.h"
#include "engine/pdf/content/glyph_classes.h"
#include "engine/pdf/grid/lattice_cells.h"

namespace velmorin::pdf {

namespace {

constexpr std::size_t kHintSymbols = 8;
constexpr std::size_t kHintMinGlyphs = 20;

std::size_t count_candidates(const PageScan& page) {
  return static_cast<std::size_t>(std::count_if(page.glyphs.begin(), page.glyphs.end(), is_symbol_candidate));
}

// The up to eight most frequent candidate code points of the page; equal
// counts keep the lower code point first.
std::vector<char32_t> frequent_candidates(const PageScan& page) {
  // The map yields code points in ascending order and the stable sort compares counts alone, which
  // is what settles ties: counts A 5, B 9, C 5 come out as B, A, C.
  std::map<char32_t, std::size_t> counts;
  for (const PageGlyph& glyph : page.glyphs)
    if (is_symbol_candidate(glyph)) ++counts[glyph.code_point];
  std::vector<std::pair<char32_t, std::size_t>> ranked(counts.begin(), counts.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<char32_t> chosen;
  for (std::size_t i = 0; i < ranked.size() && i < kHintSymbols; ++i) chosen.push_back(ranked[i].first);
  return chosen;
}

// max(4, n / 10).
std::uint64_t allowance(std::uint32_t count) { return std::max<std::uint64_t>(4, count / 10); }

// One axis of one page over any one declared size is enough, even if the page fits another. A
// declared 100 columns allows 110, so 111 exceeds it; a declared 30 allows 34.
bool exceeds_declared(const std::vector<PageScan>& pages, const std::vector<DeclaredSize>& declared) {
  for (const PageScan& page : pages) {
    if (!page.lattice) continue;
    for (const DeclaredSize& size : declared) {
      if (page.lattice->cols > size.cols + allowance(size.cols)) return true;
      if (page.lattice->rows > size.rows + allowance(size.rows)) return true;
    }
  }
  return false;
}

struct OccupiedExtent {
  OccupiedRange cols;
  OccupiedRange rows;
};

OccupiedExtent occupied_extent(const PageScan& page) {
  OccupiedExtent extent;
  if (!page.lattice) return extent;
  for (const PageGlyph& glyph : page.glyphs) {
    const auto cell = lattice_cell_of_point(*page.lattice, glyph.x, glyph.y);
    if (!cell) continue;
    const auto col = static_cast<std::uint32_t>(cell->col);
    const auto row = static_cast<std::uint32_t>(cell->row);
    // Both axes are flagged together, so testing the columns covers the rows too.
    if (!extent.cols.flagged) {
      extent.cols = {true, col, col};
      extent.rows = {true, row, row};
      continue;
    }
    extent.cols.lo = std::min(extent.cols.lo, col);
    extent.cols.hi = std::max(extent.cols.hi, col);
    extent.rows.lo = std::min(extent.rows.lo, row);
    extent.rows.hi = std::max(extent.rows.hi, row);
  }
  return extent;
}

// The range kept on one axis of `count` lines: whole when cropping would take
// two lines or fewer.
OccupiedRange kept_range(OccupiedRange range, std::uint32_t count) {
  // A range shared between pages can reach past this page's own lattice, hence the clamp. The
  // count must be at least 1, since count - 1 is unsigned.
  range.hi = std::min(range.hi, count - 1);
  range.lo = std::min(range.lo, range.hi);
  // With 50 lines, 1..48 would drop two and becomes 0..49, while 1..47 would drop three and stays
  // as it is.
  const std::uint64_t dropped = std::uint64_t{range.lo} + (count - 1 - range.hi);
  if (dropped <= 2) return {true, 0, count - 1};
  return range;
}

// The length of lo..hi, 0 when empty.
std::uint64_t range_length(std::int64_t lo, std::int64_t hi) { return hi < lo ? 0 : static_cast<std::uint64_t>(hi - lo + 1); }

}  // namespace

void apply_dimension_hints(std::vector<PageScan>& pages, std::uint32_t cols, std::uint32_t rows) {
  if (pages.empty() || cols == 0 || rows == 0) return;
  std::size_t chosen = 0;
  std::size_t best = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::size_t count = count_candidates(pages[i]);
    if (count >= best) {  // the last page of the highest count wins
      best = count;
      chosen = i;
    }
  }
  PageScan& page = pages[chosen];
  const std::vector<char32_t> symbols = frequent_candidates(page);
  std::size_t taken = 0;
  float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  for (const PageGlyph& glyph : page.glyphs) {
    if (!is_symbol_candidate(glyph)) continue;
    if (std::find(symbols.begin(), symbols.end(), glyph.code_point) == symbols.end()) continue;
    if (taken == 0) {
      min_x = max_x = glyph.x;
      min_y = max_y = glyph.y;
    } else {
      min_x = std::min(min_x, glyph.x);
      max_x = std::max(max_x, glyph.x);
      min_y = std::min(min_y, glyph.y);
      max_y = std::max(max_y, glyph.y);
    }
    ++taken;
  }
  // Also ends the case where no page has a candidate: the last page is then chosen, but nothing is
  // taken.
  if (taken < kHintMinGlyphs) return;
  if (!(max_x > min_x && max_y > min_y)) return;
  // Glyph positions are points inside cells, so the box is widened by half a cell on each side.
  // For x from 100 to 500 and 40 columns, hx is 5, the box runs from 95 to 505 and the final pitch
  // is 10.25.
  const float hx = (max_x - min_x) / static_cast<float>(cols) / 2;
  const float hy = (max_y - min_y) / static_cast<float>(rows) / 2;
  PageLattice box{min_x - hx, min_y - hy, max_x + hx, max_y + hy, 0, 0, cols, rows};
  // An existing lattice can only widen the box. The pitches therefore stay 0 until the edges are
  // final.
  if (page.lattice) {
    box.x0 = std::min(box.x0, page.lattice->x0);
    box.y0 = std::min(box.y0, page.lattice->y0);
    box.x1 = std::max(box.x1, page.lattice->x1);
    box.y1 = std::max(box.y1, page.lattice->y1);
  }
  if (!(box.x0 < box.x1 && box.y0 < box.y1)) return;
  box.pitch_x = (box.x1 - box.x0) / static_cast<float>(cols);
  box.pitch_y = (box.y1 - box.y0) / static_cast<float>(rows);
  page.lattice = box;
}

// Greedy: a range joins the first group it fits and widens it, so the result can depend on page
// order. Unflagged entries are left untouched.
void unify_occupied_extents(std::vector<OccupiedRange>& ranges) {
  std::vector<OccupiedRange> groups;
  std::vector<std::size_t> group_of(ranges.size(), 0);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const OccupiedRange& entry = ranges[i];
    if (!entry.flagged) continue;
    bool joined = false;
    for (std::size_t g = 0; g < groups.size() && !joined; ++g) {
      OccupiedRange& group = groups[g];
      const std::uint32_t union_lo = std::min(entry.lo, group.lo);
      const std::uint32_t union_hi = std::max(entry.hi, group.hi);
      const std::uint64_t union_length = range_length(union_lo, union_hi);
      const std::uint64_t common = range_length(std::max(entry.lo, group.lo), std::min(entry.hi, group.hi));
      // Shared length must be at least 80% of the union, in whole numbers. 0..99 and 5..104 share
      // 95 of 105, and 950 >= 840 joins them as 0..104; disjoint ranges share 0 and never join.
      if (10 * common >= 8 * union_length) {
        group.lo = union_lo;
        group.hi = union_hi;
        group_of[i] = g;
        joined = true;
      }
    }
    if (!joined) {
      group_of[i] = groups.size();
      groups.push_back(entry);
    }
  }
  // A second pass, because a group may have grown after its earlier members joined.
  for (std::size_t i = 0; i < ranges.size(); ++i)
    if (ranges[i].flagged) ranges[i] = groups[group_of[i]];
}

void match_declared_sizes(std::vector<PageScan>& pages, const std::vector<DeclaredSize>& declared) {
  if (declared.empty() || pages.empty()) return;
  // The declared sizes serve only as this gate. Once it opens, every page may be cropped, to its
  // occupied range and not to a declared size.
  if (!exceeds_declared(pages, declared)) return;
  std::vector<OccupiedRange> col_ranges;
  std::vector<OccupiedRange> row_ranges;
  for (const PageScan& page : pages) {
    const OccupiedExtent extent = occupied_extent(page);
    col_ranges.push_back(extent.cols);
    row_ranges.push_back(extent.rows);
  }
  unify_occupied_extents(col_ranges);
  unify_occupied_extents(row_ranges);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (!pages[i].lattice || !col_ranges[i].flagged || !row_ranges[i].flagged) continue;
    PageLattice& lattice = *pages[i].lattice;
    const OccupiedRange cols = kept_range(col_ranges[i], lattice.cols);
    const OccupiedRange rows = kept_range(row_ranges[i], lattice.rows);
    const bool cols_whole = cols.lo == 0 && cols.hi == lattice.cols - 1;
    const bool rows_whole = rows.lo == 0 && rows.hi == lattice.rows - 1;
    if (cols_whole && rows_whole) continue;
    // The edges move by whole cells, so the pitch stays valid, and they must move before cols and
    // rows are overwritten. Keeping columns 5..44 of 50 shifts x0 and x1 inward by five pitches
    // each and leaves 40 columns.
    lattice.x0 += static_cast<float>(cols.lo) * lattice.pitch_x;
    lattice.x1 -= static_cast<float>(lattice.cols - 1 - cols.hi) * lattice.pitch_x;
    lattice.y1 -= static_cast<float>(rows.lo) * lattice.pitch_y;  // rows count from the top
    lattice.y0 += static_cast<float>(lattice.rows - 1 - rows.hi) * lattice.pitch_y;
    lattice.cols = cols.hi - cols.lo + 1;
    lattice.rows = rows.hi - rows.lo + 1;
  }
}

}  // namespace velmorin::pdf
