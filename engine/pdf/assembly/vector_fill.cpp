/*
 * Turns chart pages drawn with filled squares and small outlines into synthetic pages of glyphs,
 * which the auto scan then reads like a text chart. The outlines in a lattice cell are joined into
 * one shape and hashed to a key, and a page's shapes are admitted by their variety, pitch and
 * coverage. Keys from the admitted pages are counted across the document before any synthetic page
 * is built, because a shape's class depends on how rare it is overall. The helpers dereference the
 * page's lattice unchecked, so pages without one must be filtered out first.
 */
#include "engine/pdf/assembly/vector_fill.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>

#include "engine/core/hash.h"
#include "engine/core/numeric.h"
#include "engine/core/text.h"
#include "engine/core/trace.h"
#include "engine/pdf/assembly/auto_scan.h"
#include "engine/pdf/content/content_records.h"
#include "engine/pdf/grid/lattice_cells.h"
#include "engine/pdf/grid/page_grid.h"
#include "engine/pdf/grid/page_rulers.h"
#include "engine/pdf/grid/regular_rules.h"
#include "engine/pdf/grid/strict_lattice.h"
#include "engine/pdf/legend/legend_pages.h"
#include "engine/pdf/legend/legend_text.h"
#include "engine/pdf/legend/symbol_clusters.h"

namespace velmorin::pdf {

namespace {

// The symbol of a plain coloured square of a chart page.
constexpr char32_t kSquareCodePoint = U'#';

// Starts inside out, so the first point added sets all four sides. An untouched box has a width
// and height of minus infinity and therefore never counts as larger than a cell.
struct Box {
  float min_x = std::numeric_limits<float>::infinity();
  float min_y = std::numeric_limits<float>::infinity();
  float max_x = -std::numeric_limits<float>::infinity();
  float max_y = -std::numeric_limits<float>::infinity();

  // A non-number coordinate is passed over.
  void add(float x, float y) {
    // fmin and fmax return the numeric operand when the other is not a number; std::min and
    // std::max would give a result that depends on argument order.
    min_x = std::fmin(min_x, x);
    max_x = std::fmax(max_x, x);
    min_y = std::fmin(min_y, y);
    max_y = std::fmax(max_y, y);
  }
  // Adding the two corners is enough for a filled box. An untouched box has its corners at plus
  // and minus infinity, so adding one stretches this box without limit; the finite check in
  // detect_vector_fill_page catches that.
  void add(const Box& other) {
    add(other.min_x, other.min_y);
    add(other.max_x, other.max_y);
  }
  float width() const { return max_x - min_x; }
  float height() const { return max_y - min_y; }
};

Box box_of(const FilledShape& path) {
  Box box;
  for (const LineSegment& segment : path.segments) {
    box.add(segment.x0, segment.y0);
    box.add(segment.x1, segment.y1);
  }
  return box;
}

// One side too long is enough. At a pitch of 10 a side of 12.5 still passes and 12.6 does not.
bool larger_than_a_cell(const Box& box, const PageLattice& lattice) {
  return box.width() > 1.25f * lattice.pitch_x || box.height() > 1.25f * lattice.pitch_y;
}

// Rounding to quarter points lets small drawing noise vanish from the shape key: offsets 2.30 and
// 2.35 become 9.2 and 9.4 and both give 9, while 2.40 becomes 9.6 and gives 10.
std::int32_t quarter_points(float offset) { return saturate_i32(std::round(static_cast<double>(offset * 4.0f))); }

// FNV-1a over the outline's segment keys, each integer as four bytes, least
// significant first.
std::uint64_t shape_key_of(std::vector<std::array<std::int32_t, 4>>& keys) {
  // Sorting makes the key independent of the order in which the segments were drawn. It reorders
  // the caller's vector, and repeated segments stay in and count towards the hash.
  std::sort(keys.begin(), keys.end());
  std::uint64_t hash = kFnv1aBasis;
  for (const auto& key : keys) {
    for (const std::int32_t value : key) hash = fnv1a_integer(hash, value);
  }
  return hash;
}

// a x b with a product past 64 bits read as the largest value.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max() : product;
}

std::string pitch_text(const std::optional<float>& pitch) {
  return optional_float_text(pitch.has_value(), pitch.value_or(0));
}

// Both sides must lie strictly within a quarter of the pitch: at a pitch of 10, a side of 7.6 or
// 12.4 passes, 7.5 or 12.5 does not.
bool is_cell_sized(const FilledRect& rect, const PageLattice& lattice) {
  return std::fabs(rect.width - lattice.pitch_x) < 0.25f * lattice.pitch_x &&
         std::fabs(rect.height - lattice.pitch_y) < 0.25f * lattice.pitch_y;
}

// The part of a cell square left on the sheet where the sheet's edge cuts
// through the lattice's edge cell (extend_to_cut_edges): a full cell on one
// axis, its other side ending at the sheet's edge.
bool is_cut_square(const FilledRect& rect, const PageScan& page) {
  const PageLattice& l = *page.lattice;
  // The lower bound keeps slivers out and the upper one stops where a whole side begins. At a
  // pitch of 10, a strip 4 wide at x = 0 passes when the lattice starts at -6 and the strip's
  // height is that of a cell. A corner piece shortened on both axes fails, since one side must be
  // whole.
  const auto part = [](float side, float pitch) { return side >= 0.04f * pitch && side < 0.75f * pitch; };
  const auto whole = [](float side, float pitch) { return std::fabs(side - pitch) < 0.25f * pitch; };
  const bool left = rect.x <= 0.5f && l.x0 < -0.5f;
  const bool right = rect.x + rect.width >= page.width - 0.5f && l.x1 > page.width + 0.5f;
  const bool bottom = rect.y <= 0.5f && l.y0 < -0.5f;
  const bool top = rect.y + rect.height >= page.height - 0.5f && l.y1 > page.height + 0.5f;
  return ((left || right) && part(rect.width, l.pitch_x) && whole(rect.height, l.pitch_y)) ||
         ((bottom || top) && part(rect.height, l.pitch_y) && whole(rect.width, l.pitch_x));
}

// A square of one lattice cell, whole or cut by the sheet's edge.
bool is_cell_square(const FilledRect& rect, const PageScan& page) {
  return is_cell_sized(rect, *page.lattice) || is_cut_square(rect, page);
}

// At least 20 rectangles are needed. The lattice test here is what allows the later steps to
// dereference the lattice of a candidate.
bool is_candidate(const PageScan& page) { return page.lattice && page.rects.size() > 19; }

}  // namespace

// Finds the commonest gap between distinct positions along one axis. With a tolerance of 2.5, the
// positions 10, 10.1, 20, 20.2 and 30 shrink to 10, 20 and 30, whose gaps are 10 and 10.
std::optional<float> pitch_from_positions(std::vector<float> positions, float tolerance) {
  sort_total_order(positions);
  tolerance = std::max(tolerance, 0.1f);
  std::vector<float> kept;
  for (const float value : positions) {
    // The distance is taken from the last kept value, not from the previous one, so a run of close
    // values cannot merge without end: 10, 12, 14 at a tolerance of 2.5 keeps 10 and 14.
    if (kept.empty() || value - kept.back() > tolerance) kept.push_back(value);
  }
  // Fewer than three distinct positions leave at most one gap, which shows no repetition.
  if (kept.size() < 3) return std::nullopt;
  std::vector<float> steps;
  for (std::size_t i = 1; i < kept.size(); ++i) steps.push_back(kept[i] - kept[i - 1]);
  return modal_spacing(steps);
}

// Groups outlines by cell, makes one shape per cell, then judges the page as a whole. A page that
// fails returns no shape cells, but its oversize count is still filled in.
VectorFillPageResult detect_vector_fill_page(const PageScan& page, std::uint64_t cell_sized_rects) {
  VectorFillPageResult result;
  if (!page.lattice || page.paths.empty()) return result;
  const PageLattice& lattice = *page.lattice;

  std::map<LatticeCell, std::vector<std::pair<const FilledShape*, Box>>> cells;
  for (const FilledShape& path : page.paths) {
    if (path.segments.empty()) continue;
    const Box box = box_of(path);
    // Dropped before grouping, so that a large outline centred in a cell cannot push that cell's
    // union over the limit and take the symbol with it.
    if (larger_than_a_cell(box, lattice)) {
      ++result.oversize;
      continue;
    }
    // The centre of the box decides, so an outline that spills over a cell border still belongs to
    // a single cell.
    const std::optional<LatticeCell> cell =
        lattice_cell_of_point(lattice, (box.min_x + box.max_x) / 2, (box.min_y + box.max_y) / 2);
    if (cell) cells[*cell].emplace_back(&path, box);
  }

  std::vector<ShapeCell> shapes;
  for (const auto& [cell, paths] : cells) {
    Box united;
    for (const auto& [path, box] : paths) united.add(box);
    // A path without any numeric coordinate makes the union infinite, and no offsets can be taken
    // from it. Testing this before the size keeps such a cell out of the oversize count.
    if (!std::isfinite(united.min_x) || !std::isfinite(united.min_y)) continue;
    // Paths that fit singly can be too large together: at a pitch of 10, boxes from -5 to 7 and
    // from 3 to 15 are 12 wide, but their union is 20. The whole cell then counts once.
    if (larger_than_a_cell(united, lattice)) {
      ++result.oversize;
      continue;
    }
    // The path with the largest box gives the shape its colour; among equals the first in page
    // order wins.
    const FilledShape* largest = paths.front().first;
    float largest_area = paths.front().second.width() * paths.front().second.height();
    std::vector<std::array<std::int32_t, 4>> keys;
    for (const auto& [path, box] : paths) {
      const float area = box.width() * box.height();
      if (area > largest_area) {
        largest_area = area;
        largest = path;
      }
      for (const LineSegment& segment : path->segments) {
        // Offsets run from the union's corner, so the same symbol gets the same key in whichever
        // cell it is drawn. Colour is not part of the key.
        const std::array<std::int32_t, 2> from{quarter_points(segment.x0 - united.min_x),
                                               quarter_points(segment.y0 - united.min_y)};
        const std::array<std::int32_t, 2> to{quarter_points(segment.x1 - united.min_x),
                                             quarter_points(segment.y1 - united.min_y)};
        // The smaller endpoint goes first, so a line from (0,0) to (8,4) and the same line drawn
        // backwards give the same entry.
        keys.push_back(from <= to ? std::array{from[0], from[1], to[0], to[1]}
                                  : std::array{to[0], to[1], from[0], from[1]});
      }
    }
    // The position is the centre of the drawing, not of the cell, so the pitch test below measures
    // the shapes themselves instead of confirming the lattice by construction.
    shapes.push_back({(united.min_x + united.max_x) / 2, (united.min_y + united.max_y) / 2, shape_key_of(keys),
                      largest->r, largest->g, largest->b});
  }

  std::set<std::uint64_t> classes;
  std::vector<float> xs, ys;
  for (const ShapeCell& shape : shapes) {
    classes.insert(shape.shape_key);
    xs.push_back(shape.x);
    ys.push_back(shape.y);
  }
  const std::uint64_t in_grid_text = count_glyphs_in_lattice(lattice, page.glyphs);
  const std::optional<float> pitch_x = pitch_from_positions(xs, 0.25f * lattice.pitch_x);
  const std::optional<float> pitch_y = pitch_from_positions(ys, 0.25f * lattice.pitch_y);
  const bool on_lattice = pitch_x && pitch_y && std::fabs(*pitch_x - lattice.pitch_x) < 0.25f * lattice.pitch_x &&
                          std::fabs(*pitch_y - lattice.pitch_y) < 0.25f * lattice.pitch_y;
  const std::uint64_t n = shapes.size();
  std::uint64_t text_product = 0;
  // Glyphs inside the lattice must number less than a tenth of the shapes: 500 shapes allow 49
  // glyphs, not 50. An overflowing product fails the test.
  const bool text_fits = !__builtin_mul_overflow(in_grid_text, std::uint64_t{10}, &text_product) && text_product < n;
  // Needs four distinct shapes, centres that repeat at the lattice's pitch, and shapes in at least
  // an eighth of the cells: a 100 x 80 lattice asks for 1000. Cell-sized rectangles must also stay
  // below a tenth of the shapes, since a page full of them is read from the squares instead.
  const bool admitted = classes.size() >= 4 && on_lattice &&
                        saturating_product(8, n) >= std::uint64_t{lattice.cols} * lattice.rows && text_fits &&
                        saturating_product(10, cell_sized_rects) < n;
  if (debug_switch_on("VELMORIN_DEBUG_OUTLINE")) {
    std::fprintf(stderr,
                 "[outline] page %u grid %ux%u cell %.3fx%.3f paths=%zu shape_cells=%zu classes=%zu oversize=%llu "
                 "in_grid_text=%llu real_cell_sized=%llu pitch=%s/%s lattice=%s -> %s\n",
                 page.page_number, lattice.cols, lattice.rows, static_cast<double>(lattice.pitch_x),
                 static_cast<double>(lattice.pitch_y), page.paths.size(), shapes.size(), classes.size(),
                 static_cast<unsigned long long>(result.oversize), static_cast<unsigned long long>(in_grid_text),
                 static_cast<unsigned long long>(cell_sized_rects), pitch_text(pitch_x).c_str(),
                 pitch_text(pitch_y).c_str(), on_lattice ? "true" : "false", admitted ? "ADMITTED" : "abstain");
  }
  result.admitted = admitted;
  // Moving empties the local list, so the trace above has to read its size first.
  if (admitted) result.shape_cells = std::move(shapes);
  return result;
}

// The page's rectangles without the cell-sized squares that a later square
// of the same lattice cell covers (a white figure painted over a coloured
// ground shows white), in page order.
std::vector<FilledRect> drop_covered_squares(const std::vector<FilledRect>& rects, const PageScan& page) {
  const PageLattice& lattice = *page.lattice;
  const auto cell_of = [&](const FilledRect& rect) -> std::optional<LatticeCell> {
    if (!is_cell_square(rect, page)) return std::nullopt;
    return lattice_cell_of_point(lattice, rect.x + rect.width / 2, rect.y + rect.height / 2);
  };
  // Later entries overwrite earlier ones, leaving the index of the last square painted in each
  // cell. With squares 3 and 7 in one cell, only 7 is kept.
  std::map<LatticeCell, std::size_t> top;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    if (const auto cell = cell_of(rects[i])) top[*cell] = i;
  }
  std::vector<FilledRect> kept;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const auto cell = cell_of(rects[i]);
    // Rectangles that are no cell square, or lie in no cell, pass through untouched. The lookup
    // cannot miss, because the first pass entered the same cells.
    if (!cell || top.at(*cell) == i) kept.push_back(rects[i]);
  }
  return kept;
}

// Builds the page that the auto scan sees: a glyph at the centre of each square and shape, in its
// fill colour. A page that was not admitted brings no shapes and is built from its squares alone.
PageScan build_vector_fill_page(const PageScan& page, const std::vector<FilledRect>& cell_sized_rects,
                                const VectorFillPageResult& result, const ShapeClassMap& classes) {
  const PageLattice& lattice = *page.lattice;
  struct CodedRect {
    std::optional<std::uint32_t> code;
    FilledRect rect;
  };
  std::vector<CodedRect> list;
  for (const FilledRect& rect : cell_sized_rects) list.push_back({std::nullopt, rect});
  auto class_of = [&classes](const ShapeCell& cell) {
    const auto found = classes.find(cell.shape_key);
    return found == classes.end() ? kRareShapeCodePoint : found->second;
  };
  std::set<std::uint32_t> page_classes;
  for (const ShapeCell& cell : result.shape_cells) page_classes.insert(class_of(cell));
  // Counted again because rare keys have since been merged: six keys of which five are rare leave
  // two classes. Below four, the shapes are left out and the plain squares remain.
  if (page_classes.size() >= 4) {
    for (const ShapeCell& cell : result.shape_cells) {
      FilledRect rect;
      // A full cell is laid around the shape's centre, so a small symbol takes part in the lattice
      // fit below like a square would.
      rect.x = cell.x - lattice.pitch_x / 2;
      rect.y = cell.y - lattice.pitch_y / 2;
      rect.width = lattice.pitch_x;
      rect.height = lattice.pitch_y;
      rect.r = cell.r;
      rect.g = cell.g;
      rect.b = cell.b;
      list.push_back({class_of(cell), rect});
    }
  }
  std::vector<FilledRect> coded;
  std::set<std::uint32_t> coded_classes;
  for (const CodedRect& entry : list) {
    if (!entry.code) continue;
    coded.push_back(entry.rect);
    coded_classes.insert(*entry.code);
  }
  // The shapes keep their classes only when they fit the page's lattice again.
  bool keep_classes = false;
  if (const std::optional<PageLattice> refit = fit_rect_lattice(coded)) {
    std::uint64_t text = 0;
    // Repeats the admission limits on the merged classes, with the pitch now fitted from the
    // shapes' cells alone. If one fails, the shapes stay on the page as plain coloured squares.
    keep_classes = std::fabs(refit->pitch_x - lattice.pitch_x) < 0.25f * lattice.pitch_x &&
                   std::fabs(refit->pitch_y - lattice.pitch_y) < 0.25f * lattice.pitch_y &&
                   coded_classes.size() >= 4 &&
                   saturating_product(8, coded.size()) >= std::uint64_t{lattice.cols} * lattice.rows &&
                   !__builtin_mul_overflow(std::uint64_t{count_glyphs_in_lattice(lattice, page.glyphs)},
                                           std::uint64_t{10}, &text) &&
                   text < coded.size();
  }
  PageScan out;
  for (const CodedRect& entry : list) {
    out.glyphs.emplace_back(FontName(), keep_classes && entry.code ? *entry.code : kSquareCodePoint,
                            entry.rect.x + entry.rect.width / 2, entry.rect.y + entry.rect.height / 2,
                            lattice.pitch_x, entry.rect.r, entry.rect.g, entry.rect.b, false);
  }
  out.segments = page.segments;
  // What the squares show: the cell fills read from this page agree with the
  // glyphs' colours.
  out.rects = drop_covered_squares(page.rects, page);
  // The cluster count and the grid score are taken before the ruler digits are appended, which
  // would otherwise count as chart glyphs.
  out.cluster_count = count_glyph_clusters(out.glyphs);
  out.page_kind = PageKind::Chart;
  out.grid_confidence = score_page_grid(out.glyphs, lattice);
  // The ruler numbers beside the lattice stay, so that shuffled pages still
  // join by them; they lie outside every cell and are in no cell cluster.
  for (PageGlyph& digit : ruler_glyphs(page)) out.glyphs.push_back(std::move(digit));
  out.lattice = lattice;
  out.page_number = page.page_number;
  out.width = page.width;
  out.height = page.height;
  return out;
}

// An expired deadline or a lack of candidates gives an empty success, not an error; errors come
// from the assembly step.
Result<std::optional<AssembledChart>, PdfImportError> detect_vector_fill_cells(
    const std::vector<PageScan>& pages, const PdfImportOptions& options,
    const std::vector<DeclaredSize>& declared_sizes, const ImportDeadline& deadline) {
  const std::optional<AssembledChart> none;
  if (deadline_passed(deadline)) return none;
  std::vector<const PageScan*> candidates;
  for (const PageScan& page : pages) {
    if (is_candidate(page)) candidates.push_back(&page);
  }
  if (candidates.empty()) return none;

  // This list and the results run parallel to the candidates and are matched by index.
  std::vector<std::vector<FilledRect>> cell_sized(candidates.size());
  std::vector<VectorFillPageResult> results;
  std::uint64_t oversize = 0, considered = 0;
  std::size_t admitted = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const PageScan& page = *candidates[i];
    std::size_t cell_sized_count = 0;
    // This count covers whole squares, including those painted over later, and serves the
    // admission test. The list filled below differs: it leaves out covered squares and takes in
    // those cut by the sheet's edge.
    for (const FilledRect& rect : page.rects) cell_sized_count += is_cell_sized(rect, *page.lattice) ? 1 : 0;
    for (const FilledRect& rect : drop_covered_squares(page.rects, page)) {
      if (is_cell_square(rect, page)) cell_sized[i].push_back(rect);
    }
    results.push_back(detect_vector_fill_page(page, cell_sized_count));
    oversize += results.back().oversize;
    considered += page.rects.size();
    admitted += results.back().admitted ? 1 : 0;
  }

  // Shapes seen in fewer than half a percent of all shape cells share one
  // class.
  std::map<std::uint64_t, std::uint64_t> seen;
  std::uint64_t shape_cells = 0;
  for (const VectorFillPageResult& result : results) {
    for (const ShapeCell& cell : result.shape_cells) ++seen[cell.shape_key];
    shape_cells += result.shape_cells.size();
  }
  // Rounded up: 900 shape cells give 4.5 and so 5, which merges a key seen four times and keeps
  // one seen five times. With 100 cells the threshold is 1 and nothing is merged.
  const auto threshold = static_cast<std::uint64_t>(std::ceil(static_cast<double>(shape_cells) * 0.005));
  ShapeClassMap classes;
  std::set<std::uint32_t> class_code_points;
  for (const auto& [key, count] : seen) {
    // The code point follows from the key alone, so a symbol keeps it across pages. The remainder
    // bounds the range: a key of 65541 lands 5 above the base, and keys with equal remainders
    // share a class.
    const std::uint32_t code_point =
        count < threshold ? kRareShapeCodePoint : kShapeCodePointBase + static_cast<std::uint32_t>(key % 65536);
    classes.emplace(key, code_point);
    class_code_points.insert(code_point);
  }
  if (debug_switch_on("VELMORIN_DEBUG_OUTLINE")) {
    std::fprintf(stderr,
                 "[outline] document: %zu/%zu page(s) admitted, %llu shape cell(s), %zu class(es) after rare-merge, "
                 "%llu oversize fill(s) dropped\n",
                 admitted, candidates.size(), static_cast<unsigned long long>(shape_cells), class_code_points.size(),
                 static_cast<unsigned long long>(oversize));
  }

  std::vector<PageScan> synthetic;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    synthetic.push_back(build_vector_fill_page(*candidates[i], cell_sized[i], results[i], classes));
  }
  // Pages without a lattice follow unchanged after the candidates, so the order can differ from
  // the document's and pages are matched by number later. Pages with a lattice but too few
  // rectangles are left out.
  for (const PageScan& page : pages) {
    if (!page.lattice) synthetic.push_back(page);
  }
  if (deadline_passed(deadline)) return none;
  // The legend is read off the pages as drawn: a synthetic page holds the
  // chart's squares alone, not the text and swatches of a legend printed
  // beside them. Its rows that show "#" are no symbols of these squares,
  // whose "#" stands for no symbol at all.
  AutoScanSeams seams;
  seams.scan_legend = [&](const std::vector<PageScan>& scanned) {
    std::vector<LegendRow> rows;
    // An equal count is taken as the full set, and the legend is then read from all original
    // pages, including those left out above. For a smaller set, each page is swapped for its
    // original by page number, or used as it is when none matches.
    if (scanned.size() == synthetic.size()) {
      rows = scan_legend_pages(pages, deadline);
    } else {
      std::vector<PageScan> drawn;
      for (const PageScan& page : scanned) {
        const auto original = std::find_if(pages.begin(), pages.end(),
                                           [&](const PageScan& p) { return p.page_number == page.page_number; });
        drawn.push_back(original != pages.end() ? *original : page);
      }
      rows = scan_legend_pages(drawn, deadline);
    }
    std::erase_if(rows, [](const LegendRow& row) { return row.code_point == kSquareCodePoint; });
    return rows;
  };
  Result<std::optional<AssembledChart>, PdfImportError> assembled =
      assemble_auto_scan_with(synthetic, options, declared_sizes, deadline, seams);
  // An error or an empty result goes back unchanged; the note below needs a chart to be written
  // to.
  if (!assembled || !*assembled) return assembled;
  (*assembled)->chart.properties.copyright = "Auto-extracted from PDF via vector-fill cell detection (" +
                                             std::to_string(candidates.size()) + " candidate page(s), " +
                                             std::to_string(considered) + " filled rect(s) considered)";
  return assembled;
}

}  // namespace velmorin::pdf
