/*
 * Works out how the chart pages of a document sit beside and below each other, and turns that into
 * the offsets at which their cells join into one chart. layout_chart_pages picks the page grid
 * from printed rulers, then page sizes, then seams and aspect, with a single column as its
 * fallback. page_grid_extents reduces that layout to one width per page column and one height per
 * page row, from which join_page_grid sums the offsets less the overlaps. Positions run parallel
 * to the page list, so the pages must keep the same order from one step to the next.
 */
#include "engine/pdf/grid/page_layout.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/pdf/grid/page_rulers.h"
#include "engine/pdf/grid/page_seams.h"

namespace velmorin::pdf {

namespace {

// The aspect (width over height) a joined chart most likely has.
const double kLikelyAspect = std::log(1.3);
// Both bounds are inclusive, and apply to the joined chart in cells rather than to the sheets.
constexpr double kMinAspect = 0.25;
constexpr double kMaxAspect = 4.0;
// Measured on the logarithm of the aspect, so 0.05 is a difference of about five percent.
constexpr double kSingleColumnMargin = 0.05;

// A page without a lattice counts as 0x0, which pulls the minimums in layout_chart_pages down to
// zero.
PageSize size_of(const PageScan& page) {
  return page.lattice ? PageSize{page.lattice->cols, page.lattice->rows} : PageSize{};
}

PageLayout single_column(std::size_t count) {
  PageLayout layout;
  for (std::size_t i = 0; i < count; ++i) layout.positions.push_back({i, 0});
  layout.page_rows = count;
  layout.page_cols = 1;
  return layout;
}

// The shape fixes only the grid's dimensions; place_pages_in_grid still chooses whether the pages
// fill it by rows or by columns.
PageLayout grid_layout(const std::vector<PageSize>& sizes, std::uint64_t rows, std::uint64_t cols) {
  return PageLayout{place_pages_in_grid(sizes, sizes.size(), rows, cols), rows, cols};
}

// Counts of pages, not cells. Each shape built here has rows times cols equal to the number of
// pages, so placement leaves no gap and no page over.
struct Shape {
  std::uint64_t rows = 0;
  std::uint64_t cols = 0;
};

// The page grid implied by how many pages are of full size, short at the
// bottom, narrow at the right, or both (the corner).
std::optional<Shape> shape_from_classes(std::uint64_t full, std::uint64_t short_rows, std::uint64_t short_cols,
                                        std::uint64_t corner) {
  // The bottom row holds cols - 1 short pages and the right column rows - 1 narrow ones, hence the
  // crossed terms. With 6 full, 3 short, 2 narrow and 1 corner page, 6 == 2 * 3 gives 3 rows by 4
  // columns.
  if (corner == 1 && full == short_cols * short_rows) return Shape{short_cols + 1, short_rows + 1};
  // Without short pages, each page row ends in one narrow page: 6 full and 3 narrow give 3 rows of
  // 6 / 3 + 1 = 3 pages.
  if (corner == 0 && short_rows == 0 && short_cols > 0 && full % short_cols == 0)
    return Shape{short_cols, full / short_cols + 1};
  if (corner == 0 && short_cols == 0 && short_rows > 0 && full % short_rows == 0)
    return Shape{full / short_rows + 1, short_rows};
  // Pages that are all of full size end here too, since their counts fit many shapes.
  return std::nullopt;
}

// On a logarithmic scale, a chart twice as wide as the likely aspect deviates as much as one half
// as wide.
double aspect_deviation(double ratio) { return std::fabs(std::log(ratio) - kLikelyAspect); }

// The factorisation of the page count whose joined aspect is nearest the
// likely one, when it is clearly nearer than a single column of pages.
PageLayout search_factorisations(const std::vector<PageSize>& sizes, std::uint32_t max_cols, std::uint32_t max_rows,
                                 bool one_row_allowed) {
  const std::uint64_t n = sizes.size();
  std::optional<Shape> best;
  double best_deviation = 0;
  for (std::uint64_t r = 1; r <= n; ++r) {
    if (n % r != 0) continue;
    const std::uint64_t q = n / r;
    const double ratio = (static_cast<double>(max_cols) * static_cast<double>(q)) /
                         (static_cast<double>(max_rows) * static_cast<double>(r));
    // Written as a negated range so that a NaN ratio, from 0 / 0, is skipped as well. A zero
    // extent therefore never yields a best shape, and the logarithms below see only positive,
    // finite ratios.
    if (!(ratio >= kMinAspect && ratio <= kMaxAspect)) continue;
    if (r == 1 && !one_row_allowed) continue;
    const double deviation = aspect_deviation(ratio);
    // The strict comparison leaves a tie with the earlier shape, the one with fewer page rows.
    if (!best || deviation < best_deviation) {
      best = Shape{r, q};
      best_deviation = deviation;
    }
  }
  if (!best) return single_column(sizes.size());
  const double single_ratio = static_cast<double>(max_cols) / (static_cast<double>(max_rows) * static_cast<double>(n));
  // Four pages of 100x100 cells deviate by about 0.26 as 2x2 and 1.65 as a column, so the grid
  // wins. When the best shape is the column itself, the two deviations are equal and the column is
  // returned.
  if (aspect_deviation(single_ratio) > best_deviation + kSingleColumnMargin)
    return grid_layout(sizes, best->rows, best->cols);
  return single_column(sizes.size());
}

// Subtracts the smaller from the larger, as the unsigned difference would otherwise wrap.
std::uint64_t distance(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

PageLayout layout_chart_pages(const PageRefs& pages, PageCellMaps* maps) {
  if (pages.empty()) return {};
  if (pages.size() == 1) return single_column(1);
  // Printed ruler numbers say where each page lies, in whatever order the
  // pages come; without them the page sizes and seams decide.
  PageCellMaps own;
  // The caller's maps are used when given; `own` only stands in for them during this call.
  if (auto ruled = layout_from_rulers(pages, (maps != nullptr ? *maps : own).ruler_origins(pages))) {
    return std::move(*ruled);
  }
  std::vector<PageSize> sizes;
  for (const PageScan* page : pages) sizes.push_back(size_of(*page));
  std::uint32_t max_cols = 0, max_rows = 0;
  std::uint32_t min_cols = UINT32_MAX, min_rows = UINT32_MAX;
  for (const PageSize& size : sizes) {
    max_cols = std::max(max_cols, size.cols);
    max_rows = std::max(max_rows, size.rows);
    min_cols = std::min(min_cols, size.cols);
    min_rows = std::min(min_rows, size.rows);
  }
  // A twentieth of the largest page, but at least 2 cells: with 100 columns at most, pages of 95
  // or more count as wide.
  const std::uint32_t tol_cols = std::max<std::uint32_t>(2, max_cols / 20);
  const std::uint32_t tol_rows = std::max<std::uint32_t>(2, max_rows / 20);
  std::uint64_t full = 0, short_rows = 0, short_cols = 0, corner = 0;
  for (const PageSize& size : sizes) {
    const bool wide = distance(size.cols, max_cols) <= tol_cols;
    const bool tall = distance(size.rows, max_rows) <= tol_rows;
    if (wide && tall)
      ++full;
    else if (wide)
      ++short_rows;
    else if (tall)
      ++short_cols;
    else
      ++corner;
  }
  if (const auto shape = shape_from_classes(full, short_rows, short_cols, corner))
    return grid_layout(sizes, shape->rows, shape->cols);

  // Full means within the tolerance, so the spreads below can differ from zero even when this
  // holds.
  const bool all_full = full == sizes.size();
  const std::uint32_t col_spread = max_cols - min_cols;
  const std::uint32_t row_spread = max_rows - min_rows;
  // Widths that vary more than heights allow a single row of pages without a seam to prove it.
  if (col_spread > row_spread) {
    if (all_full) return search_factorisations(sizes, max_cols, max_rows, true);
    return single_column(sizes.size());
  }
  // Pages side by side show a column seam; the test runs (and traces) before
  // the page classes are looked at.
  bool seam_found = false;
  // One seam between neighbours in page order is enough, and it only lifts the ban on a one-row
  // shape.
  for (std::size_t i = 0; i + 1 < pages.size() && !seam_found; ++i)
    seam_found = pair_col_overlap(*pages[i], *pages[i + 1], maps).width > 0;
  if (!all_full) return single_column(sizes.size());
  return search_factorisations(sizes, max_cols, max_rows, seam_found);
}

std::vector<PagePosition> place_pages_in_grid(const std::vector<PageSize>& sizes, std::size_t count,
                                              std::uint64_t rows, std::uint64_t cols) {
  std::vector<PagePosition> row_major;
  // Guards the divisions below; the caller gets no positions at all.
  if (cols == 0 || rows == 0) return row_major;
  for (std::uint64_t i = 0; i < count; ++i) row_major.push_back({i / cols, i % cols});
  if (rows < 2 || cols < 2) return row_major;
  std::vector<PagePosition> column_major;
  for (std::uint64_t i = 0; i < count; ++i) column_major.push_back({i % rows, i / rows});
  // Column order must be strictly cheaper, so pages of equal size, costing 0 either way, stay in
  // row order.
  if (grid_arrangement_cost(sizes, column_major) < grid_arrangement_cost(sizes, row_major)) return column_major;
  return row_major;
}

// Pages stacked in one page column should be equally wide, and those in one page row equally tall;
// the cost sums the deviations. Equally tall pages 50, 50, 20 and 20 wide on a 2x2 grid cost 30 +
// 30 = 60 by rows and 0 by columns.
std::uint32_t grid_arrangement_cost(const std::vector<PageSize>& sizes, const std::vector<PagePosition>& positions) {
  const std::size_t count = std::min(sizes.size(), positions.size());
  // Per page column its (min, max) column count, per page row its (min, max) row count.
  std::map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> col_ranges;
  std::map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> row_ranges;
  const auto widen = [](auto& ranges, std::uint64_t key, std::uint32_t value) {
    const auto [it, added] = ranges.try_emplace(key, value, value);
    if (!added) {
      it->second.first = std::min(it->second.first, value);
      it->second.second = std::max(it->second.second, value);
    }
  };
  for (std::size_t i = 0; i < count; ++i) {
    widen(col_ranges, positions[i].col, sizes[i].cols);
    widen(row_ranges, positions[i].row, sizes[i].rows);
  }
  std::uint64_t cost = 0;
  for (const auto& [col, range] : col_ranges) cost += range.second - range.first;
  for (const auto& [row, range] : row_ranges) cost += range.second - range.first;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(cost, UINT32_MAX));
}

GridExtents page_grid_extents(const PageRefs& pages, const PageLayout& layout) {
  GridExtents extents;
  extents.widths.assign(layout.page_cols, 0);
  extents.heights.assign(layout.page_rows, 0);
  const std::size_t count = std::min(pages.size(), layout.positions.size());
  for (std::size_t i = 0; i < count; ++i) {
    // A page column or row in which no page has a lattice keeps the extent 0.
    if (!pages[i]->lattice) continue;
    const PagePosition& at = layout.positions[i];
    if (at.row >= layout.page_rows || at.col >= layout.page_cols) continue;
    extents.widths[at.col] = std::max(extents.widths[at.col], pages[i]->lattice->cols);
    extents.heights[at.row] = std::max(extents.heights[at.row], pages[i]->lattice->rows);
  }
  return extents;
}

namespace {

// An overlap below the smallest extent, so that every page line after a
// break still adds at least one chart line.
std::uint32_t clamp_overlap(std::uint32_t overlap, const std::vector<std::uint32_t>& extents) {
  // A single page line has no break to overlap at, and this also keeps min_element off an empty
  // list.
  if (extents.size() < 2) return 0;
  const std::uint32_t smallest = *std::min_element(extents.begin(), extents.end());
  // Extents 50, 50 and 8 cut an overlap of 10 to 7. One empty extent turns the overlap off for the
  // whole axis.
  return std::min(overlap, smallest == 0 ? 0 : smallest - 1);
}

// Total and offsets of one axis, summed in 64 bits.
std::pair<std::uint64_t, std::vector<std::uint64_t>> join_axis(const std::vector<std::uint32_t>& extents,
                                                                 std::uint32_t overlap) {
  std::vector<std::uint64_t> offsets;
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < extents.size(); ++i) {
    offsets.push_back(at);
    // The overlap is taken off at each break but not after the last extent: 50, 50 and 20 with
    // overlap 3 start at 0, 47 and 94 and total 114. The unsigned subtraction relies on
    // clamp_overlap having kept the overlap below each extent.
    at += extents[i] - (i + 1 < extents.size() ? overlap : 0);
  }
  return {at, offsets};
}

}  // namespace

Result<ChartJoin, PdfImportError> join_page_grid(const GridExtents& extents, const PageLayout& layout,
                                                 std::uint32_t col_overlap, std::uint32_t row_overlap) {
  // One extent per page column and row of the layout; a missing one is empty.
  std::vector<std::uint32_t> widths(layout.page_cols, 0);
  std::vector<std::uint32_t> heights(layout.page_rows, 0);
  std::copy_n(extents.widths.begin(), std::min<std::size_t>(widths.size(), extents.widths.size()), widths.begin());
  std::copy_n(extents.heights.begin(), std::min<std::size_t>(heights.size(), extents.heights.size()), heights.begin());
  ChartJoin join;
  join.col_overlap = clamp_overlap(col_overlap, widths);
  join.row_overlap = clamp_overlap(row_overlap, heights);
  const auto [cols, col_offsets] = join_axis(widths, join.col_overlap);
  const auto [rows, row_offsets] = join_axis(heights, join.row_overlap);
  // Checked before narrowing to 32 bits; no offset exceeds its axis total, so this covers the
  // offsets too.
  if (cols > kMaxJoinedCells) return fail(PdfImportError::too_large("joined chart columns", cols, kMaxJoinedCells));
  if (rows > kMaxJoinedCells) return fail(PdfImportError::too_large("joined chart rows", rows, kMaxJoinedCells));
  join.cols = static_cast<std::uint32_t>(cols);
  join.rows = static_cast<std::uint32_t>(rows);
  for (std::uint64_t offset : col_offsets) join.col_offsets.push_back(static_cast<std::uint32_t>(offset));
  for (std::uint64_t offset : row_offsets) join.row_offsets.push_back(static_cast<std::uint32_t>(offset));
  return join;
}

std::size_t drop_stitches_outside_chart(Chart& chart) {
  auto& stitches = chart.fullstitches.stitch;
  const std::uint32_t cols = chart.properties.chartwidth;
  const std::uint32_t rows = chart.properties.chartheight;
  const auto kept = std::remove_if(stitches.begin(), stitches.end(),
                                   [&](const FullStitch& stitch) { return stitch.x >= cols || stitch.y >= rows; });
  // Counted before the erase, which invalidates `kept`.
  const auto dropped = static_cast<std::size_t>(stitches.end() - kept);
  stitches.erase(kept, stitches.end());
  return dropped;
}

}  // namespace velmorin::pdf
