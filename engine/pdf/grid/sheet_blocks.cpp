/*
 * Detects a sheet whose symbols form several separate grids and turns each grid into a chart page
 * record of its own. Symbols outside the page's one lattice are counted first, and only when there
 * are many are the symbol positions cut along gaps. Each piece is then copied out, fitted with its
 * own lattice and tested against the sheet's pitch. The split is kept only when at least two
 * pieces pass and together hold enough more symbols than the one lattice did; otherwise the caller
 * gets nothing.
 */
#include "engine/pdf/grid/sheet_blocks.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>

#include "engine/core/trace.h"
#include "engine/pdf/content/content_records.h"
#include "engine/pdf/content/glyph_classes.h"
#include "engine/pdf/grid/gap_cut.h"
#include "engine/pdf/grid/lattice_cells.h"
#include "engine/pdf/grid/strict_lattice.h"
#include "engine/pdf/legend/legend_text.h"
#include "engine/pdf/legend/symbol_clusters.h"

namespace velmorin::pdf {

namespace {

// Both this count and the share below must be reached. Of 1000 symbols, 250 outside fail the
// count; of 2000 symbols, 350 outside pass it but fail the share, which asks for 400.
constexpr std::size_t kMinOutside = 300;
constexpr float kMinOutsideShare = 0.2f;
constexpr std::uint32_t kCutDepth = 3;
constexpr std::size_t kMinBlocks = 2;
constexpr std::size_t kMaxBlocks = 6;
constexpr std::size_t kMinBlockPositions = 200;
constexpr std::uint32_t kMinBlockLines = 8;
constexpr float kMinBlockConfidence = 0.5f;
// Tested after the fit, on symbols that fall in the block's own cells, whereas kMinBlockPositions
// is tested on the piece's points before any fit.
constexpr std::uint64_t kMinBlockInk = 200;
constexpr float kMinGain = 1.25f;

struct Box {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool holds(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// The ink travels with the page only for the gain test; the page alone is handed on.
struct SheetBlock {
  PageScan page;
  std::uint64_t ink = 0;
};

// Needs a block with at least one index. The box around the points is widened by one sheet pitch
// on each side, because the points are glyph positions and the rules and rectangles of the
// outermost cells can reach beyond them.
Box block_box(const std::vector<GapPoint>& points, const std::vector<std::size_t>& block, const PageLattice& lattice) {
  Box box{points[block.front()].x, points[block.front()].y, points[block.front()].x, points[block.front()].y};
  for (std::size_t index : block) {
    box.x0 = std::min(box.x0, points[index].x);
    box.x1 = std::max(box.x1, points[index].x);
    box.y0 = std::min(box.y0, points[index].y);
    box.y1 = std::max(box.y1, points[index].y);
  }
  box.x0 -= lattice.pitch_x;
  box.x1 += lattice.pitch_x;
  box.y0 -= lattice.pitch_y;
  box.y1 += lattice.pitch_y;
  return box;
}

// The page's glyphs, segments and rectangles inside the box, as a chart page
// of the same sheet.
PageScan block_page(const PageScan& page, const Box& box) {
  PageScan block;
  for (const PageGlyph& glyph : page.glyphs)
    if (box.holds(glyph.x, glyph.y)) block.glyphs.push_back(glyph);
  // Both ends must lie in the box, so a rule that runs across two blocks belongs to neither and
  // cannot stretch a block's lattice over its neighbour.
  for (const LineSegment& segment : page.segments)
    if (box.holds(segment.x0, segment.y0) && box.holds(segment.x1, segment.y1)) block.segments.push_back(segment);
  // A rectangle is placed by its centre, so one that sticks out over the edge of the box is still
  // kept.
  for (const FilledRect& rect : page.rects)
    if (box.holds(rect.x + rect.width / 2, rect.y + rect.height / 2)) block.rects.push_back(rect);
  block.page_kind = PageKind::Chart;
  // Blocks cut from one sheet share its page number, so the number does not identify a block.
  block.page_number = page.page_number;
  block.width = page.width;
  block.height = page.height;
  return block;
}

// Rules are tried first, then glyphs, then rectangles. A later source is used only when the
// earlier ones give no lattice, not when the gate in read_block turns one down.
std::optional<PageLattice> fit_block_lattice(const PageScan& block) {
  if (auto lattice = fit_rule_lattice(block.segments)) return lattice;
  if (auto lattice = fit_glyph_lattice(block.glyphs)) return lattice;
  return fit_rect_lattice(block.rects);
}

// Counts symbols, not occupied cells: two symbols in one cell add two.
std::uint64_t block_ink(const PageScan& block, const PageLattice& lattice) {
  return static_cast<std::uint64_t>(std::count_if(block.glyphs.begin(), block.glyphs.end(), [&](const PageGlyph& glyph) {
    return is_symbol_glyph(glyph) && lattice_cell_of_point(lattice, glyph.x, glyph.y).has_value();
  }));
}

// One block of the cut as a chart page with its own lattice, or none when
// the block does not read as a chart at the page's cell pitch.
std::optional<SheetBlock> read_block(const PageScan& page, const std::vector<GapPoint>& points,
                                     const std::vector<std::size_t>& block, bool trace) {
  if (block.size() < kMinBlockPositions) return std::nullopt;
  // Relies on split_sheet_blocks having checked that the page has a lattice.
  const PageLattice& sheet_lattice = *page.lattice;
  PageScan candidate = block_page(page, block_box(points, block, sheet_lattice));
  auto fitted = fit_block_lattice(candidate);
  if (!fitted || !passes_strict_gate(*fitted, SheetSize{page.width, page.height})) return std::nullopt;
  // Refining comes before trimming, because trimming removes whole columns and rows and so needs
  // their final size.
  PageLattice lattice = trim_label_margins(refine_lattice_pitch(*fitted, candidate.glyphs), candidate.glyphs);
  if (lattice.cols < kMinBlockLines || lattice.rows < kMinBlockLines) return std::nullopt;
  if (!pitches_agree(lattice.pitch_x, sheet_lattice.pitch_x) || !pitches_agree(lattice.pitch_y, sheet_lattice.pitch_y))
    return std::nullopt;
  const float confidence = score_page_grid(candidate.glyphs, lattice);
  if (confidence < kMinBlockConfidence) return std::nullopt;
  const std::uint64_t ink = block_ink(candidate, lattice);
  if (ink < kMinBlockInk) return std::nullopt;
  if (trace) {
    std::fprintf(stderr, "[pagination] sheet %u block %ux%u @ (%s,%s) cell %.2f ink=%llu score=%.2f\n", page.page_number,
                 lattice.cols, lattice.rows, shortest_float_text(lattice.x0).c_str(),
                 shortest_float_text(lattice.y0).c_str(), static_cast<double>(lattice.pitch_x),
                 static_cast<unsigned long long>(ink), static_cast<double>(confidence));
  }
  candidate.cluster_count = count_glyph_clusters(candidate.glyphs);
  candidate.grid_confidence = confidence;
  candidate.lattice = lattice;
  candidate.scored = ScoredLattice{lattice, std::nullopt, std::nullopt, std::nullopt};
  return SheetBlock{std::move(candidate), ink};
}

}  // namespace

std::optional<std::vector<PageScan>> split_sheet_blocks(const PageScan& page) {
  // Written as negated comparisons so that a NaN pitch is turned away too.
  if (!page.lattice || !(page.lattice->pitch_x > 0) || !(page.lattice->pitch_y > 0)) return std::nullopt;
  // The symbols outside the lattice are among the glyphs without a cell,
  // which page analysis counted: a sheet with too few of those is one grid.
  if (page.scored && page.scored->glyphs_in_cells && same_lattice_bits(page.scored->lattice, *page.lattice) &&
      page.glyphs.size() - *page.scored->glyphs_in_cells < kMinOutside)
    return std::nullopt;
  // The symbols on the sheet; most sheets hold one grid and keep nearly all
  // of them inside it, so they are counted before any is collected.
  const auto on_sheet_symbol = [&](const PageGlyph& glyph) {
    // Counting and collecting share this test, so `symbols` is exactly the number of points
    // gathered later.
    return glyph.x >= 0 && glyph.x <= page.width && glyph.y >= 0 && glyph.y <= page.height && glyph.code_point != 0 &&
           is_symbol_candidate(glyph);
  };
  std::size_t symbols = 0;
  std::size_t inside = 0;
  const LatticeCellFinder cell_of(*page.lattice);
  for (const PageGlyph& glyph : page.glyphs) {
    if (!on_sheet_symbol(glyph)) continue;
    ++symbols;
    if (cell_of(glyph.x, glyph.y)) ++inside;
  }
  // Cannot wrap around, since `inside` only counts glyphs already counted in `symbols`.
  const std::size_t outside = symbols - inside;
  if (outside < kMinOutside || static_cast<float>(outside) < kMinOutsideShare * static_cast<float>(symbols))
    return std::nullopt;
  std::vector<GapPoint> points;
  points.reserve(symbols);
  for (const PageGlyph& glyph : page.glyphs)
    if (on_sheet_symbol(glyph)) points.push_back({glyph.x, glyph.y});

  // The cut works on indices into `points`, and read_block looks the coordinates up there again,
  // so `points` must not change order in between.
  std::vector<std::size_t> all(points.size());
  std::iota(all.begin(), all.end(), std::size_t{0});
  std::vector<std::vector<std::size_t>> cut;
  split_by_gaps(points, all, page.lattice->pitch_x, page.lattice->pitch_y, kCutDepth, cut);
  if (cut.size() < kMinBlocks || cut.size() > kMaxBlocks) return std::nullopt;

  const bool trace = debug_switch_on("VELMORIN_DEBUG_PAGINATION");
  // Pieces that do not read as a chart are dropped here, and the minimum number of blocks is then
  // tested again on those left.
  std::vector<SheetBlock> blocks;
  for (const auto& block : cut)
    if (auto read = read_block(page, points, block, trace)) blocks.push_back(std::move(*read));
  if (blocks.size() < kMinBlocks) return std::nullopt;

  std::uint64_t total_ink = 0;
  for (const SheetBlock& block : blocks) total_ink += block.ink;
  // With 1000 symbols inside the one lattice, the blocks need at least 1250 together. The floor of
  // 1 keeps the bar above zero when nothing was inside.
  if (static_cast<double>(total_ink) < kMinGain * static_cast<double>(std::max<std::size_t>(1, inside))) {
    if (trace)
      std::fprintf(stderr, "[pagination] sheet %u cut rejected: %llu block ink vs %zu in one grid\n", page.page_number,
                   static_cast<unsigned long long>(total_ink), inside);
    return std::nullopt;
  }
  // From the top of the sheet down, then from the left.
  std::stable_sort(blocks.begin(), blocks.end(), [](const SheetBlock& a, const SheetBlock& b) {
    // y grows upward, so the larger y1 is the higher block and comes first. x0 decides only
    // between blocks whose y1 ranks equal.
    if (total_order_less(b.page.lattice->y1, a.page.lattice->y1)) return true;
    if (total_order_less(a.page.lattice->y1, b.page.lattice->y1)) return false;
    return total_order_less(a.page.lattice->x0, b.page.lattice->x0);
  });
  std::vector<PageScan> pages;
  for (SheetBlock& block : blocks) pages.push_back(std::move(block.page));
  return pages;
}

}  // namespace velmorin::pdf
