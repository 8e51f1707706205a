#pragma once
// The rows and columns repeated at the breaks between adjacent chart pages,
// found by comparing strips of cells on both sides of every seam.

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/pdf/document/page_scan.h"
#include "engine/pdf/grid/cell_fills.h"
#include "engine/pdf/grid/chart_pages.h"
#include "engine/pdf/grid/lattice_cells.h"
#include "engine/pdf/grid/page_layout.h"
#include "engine/pdf/grid/page_rulers.h"

namespace velmorin::pdf {

// What one lattice cell of a page shows.
struct SeamCell {
  float r = 0, g = 0, b = 0;
  std::uint32_t code_point = 0;

  bool operator==(const SeamCell&) const = default;
};

// Cell (column from the lattice's left edge, row from its top edge) to what
// it shows, made once by page_cell_map and then only read. When the cells
// all lie inside the lattice and the lattice is not far larger than its
// glyphs warrant, a table over the lattice names each cell's glyph and the
// square under it, and what the cell shows is made from them when asked for
// (seams read a few strips of a page's thousands of cells): the map then
// refers to the page's glyphs and squares, and the page must outlive it. Otherwise the cells are kept sorted. A map
// of the lattice's edge band holds only the cells that many columns or rows
// from an edge; every other cell reads as empty.
class PageCellMap {
 public:
  using Entry = std::pair<LatticeCell, SeamCell>;

  // What the cell shows, or nothing when no glyph lies in it.
  std::optional<SeamCell> find(LatticeCell cell) const;
  // As find; throws std::out_of_range for an empty cell.
  SeamCell at(LatticeCell cell) const;
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }

 private:
  friend PageCellMap page_cell_map(const PageScan& page, std::uint32_t edge_band);

  // The table slot of a cell of the lattice's columns and rows, or none
  // for a cell outside the band. A band leaving no column or row between
  // its sides is kept as 0.
  std::optional<std::uint64_t> slot_of(std::uint32_t col, std::uint32_t row) const {
    if (m_band == 0 || col < m_band) return std::uint64_t{col} * m_rows + row;
    if (col >= m_cols - m_band) return (std::uint64_t{col} - (m_cols - 2 * m_band)) * m_rows + row;
    const std::uint64_t middle = 2 * std::uint64_t{m_band} * m_rows + (std::uint64_t{col} - m_band) * 2 * m_band;
    if (row < m_band) return middle + row;
    if (row >= m_rows - m_band) return middle + m_band + (row - (m_rows - m_band));
    return std::nullopt;
  }

  // The table form: the glyph (index into m_glyphs) of each cell by
  // slot_of, -1 for an empty cell, and the square (index into m_rects)
  // under it, -1 for none (no list when the page prints no squares). Over
  // the whole lattice the slot is column * m_rows + row; over an edge band
  // the band's columns at the left and right edges come first, then the
  // band's rows of the columns between them.
  std::vector<std::int32_t> m_slots;
  const PageGlyph* m_glyphs = nullptr;
  std::vector<std::int32_t> m_squares;
  const FilledRect* m_rects = nullptr;
  std::uint32_t m_cols = 0;
  std::uint32_t m_rows = 0;
  std::uint32_t m_band = 0;  // 0: the whole lattice
  // The sorted form, when there is no table.
  std::vector<Entry> m_cells;
  std::size_t m_size = 0;
};

// Two facing cells showing the same code point: the upper (or left) page's
// first.
struct SeamPair {
  SeamCell first;
  SeamCell second;
};

struct SeamStats {
  std::uint64_t cps = 0;        // distinct code points of the matched pairs
  std::uint64_t colors = 0;     // distinct 8-bit colours of the matched pairs' first cells
  std::uint32_t matched = 0;    // matched pairs
  std::uint32_t populated = 0;  // strip positions where both pages have a cell

  bool operator==(const SeamStats&) const = default;
};

// How the chart pages overlap.
struct OverlapFinding {
  std::uint32_t detected_rows = 0;  // rows repeated at every vertical page break
  std::uint32_t detected_cols = 0;  // columns repeated at every horizontal page break
  float confidence = 0;             // mean match fraction of the winning widths
  std::uint8_t source = 0;          // 0 found from the pages, 1 given with the import

  bool operator==(const OverlapFinding&) const = default;
};

// The cells of a page's lattice, coloured by the square under them when
// there is one; the last glyph in a cell wins. Empty without a lattice.
// With an `edge_band` above 0, only the cells less than that many columns
// or rows from an edge of the lattice (the band a seam strip reads).
PageCellMap page_cell_map(const PageScan& page, std::uint32_t edge_band = 0);

// The cell maps of the pages that one pagination compares, each made once,
// when first asked for, of the band the widest seam reads (6 columns or
// rows from each edge). Pages are told apart by address: the records must
// outlive the cache and not change while it is used.
class PageCellMaps {
 public:
  const PageCellMap& of(const PageScan& page);
  // The pages' ruler origins (read_ruler_origin), each read once: the layout
  // and the overlap vote both read them.
  std::vector<RulerOrigin> ruler_origins(const PageRefs& pages);

 private:
  std::map<const PageScan*, PageCellMap> m_maps;
  std::map<const PageScan*, RulerOrigin> m_origins;
};

// The last `width` rows of the upper page against the first `width` rows of
// the lower one, over columns 0 .. span - 1.
SeamStats row_strip_stats(const PageCellMap& upper, std::uint32_t upper_rows, const PageCellMap& lower,
                          std::uint32_t span, std::uint32_t width);
// The last `width` columns of the left page against the first `width`
// columns of the right one, over rows 0 .. span - 1.
SeamStats col_strip_stats(const PageCellMap& left, std::uint32_t left_cols, const PageCellMap& right,
                          std::uint32_t span, std::uint32_t width);

// The statistics of a strip's symbol-matched pairs; a consistent recolouring
// between the pages (90% of the pairs) counts as matching colours.
SeamStats seam_stats(const std::vector<SeamPair>& pairs, std::uint32_t populated);

// The two cells' colours differ by less than 3 (CIEDE2000 of their bytes).
bool same_seam_colour(const SeamPair& pair);

struct SeamScore {
  bool accepted = false;
  float frac = 0;  // matched / potential

  bool operator==(const SeamScore&) const = default;
};

// Whether a strip of `potential` positions shows a repeated band. `axis` is
// "rows" or "cols", for the trace only.
SeamScore score_seam(const SeamStats& stats, std::uint32_t potential, std::string_view axis, std::uint32_t width);

struct SeamOverlap {
  std::uint32_t width = 0;  // 0 when none
  float frac = 0;

  bool operator==(const SeamOverlap&) const = default;
};

// The widest accepted column overlap (1 to 6) of two pages side by side.
// `maps`, when given, keeps the pages' cell maps for later comparisons.
SeamOverlap pair_col_overlap(const PageScan& left, const PageScan& right, PageCellMaps* maps = nullptr);
// The widest accepted row overlap (1 to 6) of the upper page above the lower.
SeamOverlap pair_row_overlap(const PageScan& upper, const PageScan& lower, PageCellMaps* maps = nullptr);

// Lets every seam of the layout vote for its overlap width on its axis; the
// most votes win, the wider width on a tie. An axis whose seams all read one
// overlap from the printed ruler numbers takes that one (confidence 1).
// `pages` are in the order of the layout's positions.
OverlapFinding vote_page_overlaps(const PageRefs& pages, const PageLayout& layout, PageCellMaps* maps = nullptr);

// Fills an axis that voting left at 0 with the overlap (1 to 6) that makes
// the joined size equal a declared size, when at least half of the seams
// tested (and at least one) bear it out.
OverlapFinding apply_declared_seams(const PageRefs& pages, const PageLayout& layout,
                                    const std::vector<DeclaredSize>& declared, const OverlapFinding& current,
                                    PageCellMaps* maps = nullptr);

// What match_declared_seam needs of the pages: the pages, the page at each
// layout position (absent where none stands), and the trace switch.
struct DeclaredSeamContext {
  const PageRefs* pages = nullptr;
  std::map<PagePosition, std::size_t> page_at;
  bool trace = false;
  PageCellMaps* maps = nullptr;  // the pages' cell maps; made for the call when absent
};

// One axis ("rows" or "cols") of apply_declared_seams: the page-row heights
// or page-column widths, the declared counts on that axis and the overlap
// found so far; returns the overlap to use.
std::uint32_t match_declared_seam(const DeclaredSeamContext& context, std::string_view axis,
                                  const std::vector<std::uint32_t>& extents,
                                  const std::vector<std::uint32_t>& declared, std::uint32_t current);

}  // namespace velmorin::pdf
