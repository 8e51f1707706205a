#pragma once
// What the PDF importer knows of its pages, shared by page analysis, legend
// reading, chart assembly and the raster fallback: one record per concept,
// declared here once. Page analysis fills them; the document loader only
// hands them on.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/chart.h"
#include "engine/pdf/content/content_records.h"

namespace velmorin {

// A chart grid fitted on a page, in page space (points, y up). Columns count
// from the left edge x0, rows from the top edge y1; which cell holds a point
// is decided by lattice_cell_of_point (engine/pdf/grid/lattice_cells.h).
struct PageLattice {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float pitch_x = 0, pitch_y = 0;
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;

  bool operator==(const PageLattice&) const = default;
};

// The glyphs of one chart symbol in one colour: their positions (page
// points, in the order the glyphs were given), the code point and the
// colour, each channel one of the levels k/31. The count is that of the
// positions, and of those let go once nothing reads them (forget_positions).
struct SymbolCluster {
  std::vector<std::pair<float, float>> positions;
  std::uint32_t code_point = 0;
  float r = 0, g = 0, b = 0;
  std::size_t forgotten = 0;  // positions let go, still counted

  std::size_t count() const { return positions.size() + forgotten; }
  // Frees the positions and keeps their count.
  void forget_positions() {
    forgotten += positions.size();
    // A fresh vector, not `= {}`: that assigns an empty list and keeps the room.
    std::vector<std::pair<float, float>>().swap(positions);
  }
  bool operator==(const SymbolCluster&) const = default;
};

// What the duplicate-page rule compares a chart page by: whether each of
// its marks lies in a cell of its own (exact), and then their count and the
// sum of their hashes.
struct CellMarkSummary {
  std::uint64_t marks = 0;
  std::uint64_t hash_sum = 0;
  bool exact = false;
};

// What the same-sheet rule counts on a chart page: its distinct symbol marks
// at page positions in units of pitch, and their distinct code points.
struct SheetMarkCount {
  std::uint64_t marks = 0;
  std::uint64_t code_points = 0;
};

// The lattice a page's grid score was made on, and how many of the page's
// glyphs have a cell of it (lattice_cell_of_point), with their duplicate-page
// summary and same-sheet count; each absent when it was not made.
struct ScoredLattice {
  PageLattice lattice;
  std::optional<std::uint64_t> glyphs_in_cells;
  std::optional<CellMarkSummary> cell_marks;
  std::optional<SheetMarkCount> sheet_marks;
};

// The role of a page in the pattern, as the import reports it. Page
// analysis writes Chart, Legend and Unknown only.
enum class PageKind : std::uint32_t { Chart = 0, Legend = 1, Cover = 2, Instruction = 3, Unknown = 4 };

using pdf::page_glyph_list;
using pdf::PageGlyphList;

// One analysed page: what its content draws (in page space), its role and,
// on a chart page, the lattice fitted on it.
struct PageScan {
  PageGlyphList glyphs;                   // content order
  std::vector<pdf::LineSegment> segments; // stroked segments, not clipped to the sheet
  std::vector<pdf::FilledRect> rects;
  std::vector<pdf::FilledShape> paths;    // kept on chart pages only
  std::uint64_t cluster_count = 0;        // how many clusters the page's glyphs form by symbol and colour
  PageKind page_kind = PageKind::Unknown;
  float grid_confidence = 0;              // chart pages: how chart-like the lattice's glyphs are, 0..1
  std::uint32_t legend_rows = 0;          // legend pages: legend rows sampled on the page
  std::optional<PageLattice> lattice;     // present exactly on chart pages after analysis
  // What was counted when grid_confidence was scored (score_page_grid of
  // these glyphs), so that a later reader can reuse it while the lattice
  // has not been refitted since; absent when the score was not made so.
  std::optional<ScoredLattice> scored;
  std::uint32_t page_number = 0;          // 1-based, as printed in traces
  float width = 0;                        // points after rotation; 0 when the page has no media box
  float height = 0;
};

// A design size in stitches printed in a pattern's text.
struct DeclaredSize {
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;

  bool operator==(const DeclaredSize&) const = default;
};

// "DeclaredSize { cols: 120, rows: 80 }", the form traces print.
std::string to_string(const DeclaredSize& size);

}  // namespace velmorin
