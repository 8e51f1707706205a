/*
 * Turns a list of chart page pointers into one joined grid, handing the list from step to step:
 * duplicates go first, then pages are regrouped, and sheets holding several blocks are split. The
 * resulting list is laid out, its overlaps are settled and the join is computed from both. Page i
 * always stands at layout position i, so list and layout have to be replaced together. The
 * deadline is tested between steps, never inside one, and a timeout discards everything built so
 * far.
 */
#include "engine/pdf/grid/pagination.h"

#include <cstdio>

#include "engine/core/trace.h"
#include "engine/pdf/grid/page_rulers.h"
#include "engine/pdf/grid/sheet_blocks.h"

namespace velmorin::pdf {

namespace {

// The pages with every multi-block sheet replaced by its blocks, which
// `owned` keeps.
PageRefs expand_sheet_blocks(const PageRefs& pages, std::vector<std::unique_ptr<PageScan>>& owned) {
  PageRefs expanded;
  for (const PageScan* page : pages) {
    auto blocks = split_sheet_blocks(*page);
    if (!blocks) {
      expanded.push_back(page);
      continue;
    }
    for (PageScan& block : *blocks) {
      // Each block gets its own heap allocation, so the pointer stored in the list stays valid
      // when `owned` grows or is moved along with the result.
      owned.push_back(std::make_unique<PageScan>(std::move(block)));
      expanded.push_back(owned.back().get());
    }
  }
  return expanded;
}

// One line per joined page (its number, lattice, ruler origin and place),
// then the chart's size and overlaps.
void trace_join(const ChartPagination& result) {
  if (!debug_switch_on("VELMORIN_DEBUG_PAGINATION")) return;
  const auto origin_text = [](const std::optional<float>& value) {
    return value ? shortest_float_text(*value) : std::string("-");
  };
  for (std::size_t i = 0; i < result.pages.size() && i < result.layout.positions.size(); ++i) {
    const PageScan& page = *result.pages[i];
    const RulerOrigin origin = read_ruler_origin(page);
    std::fprintf(stderr, "[pagination] page %u lattice %ux%u ruler origin (%s,%s) at row %llu col %llu\n",
                 page.page_number, page.lattice ? page.lattice->cols : 0, page.lattice ? page.lattice->rows : 0,
                 origin_text(origin.col).c_str(), origin_text(origin.row).c_str(),
                 static_cast<unsigned long long>(result.layout.positions[i].row),
                 static_cast<unsigned long long>(result.layout.positions[i].col));
  }
  std::fprintf(stderr, "[pagination] joined %ux%u from %llux%llu pages, overlap rows %u cols %u\n", result.join.cols,
               result.join.rows, static_cast<unsigned long long>(result.layout.page_rows),
               static_cast<unsigned long long>(result.layout.page_cols), result.join.row_overlap,
               result.join.col_overlap);
}

}  // namespace

// The result points at the caller's pages except for split blocks, which it owns, so those pages
// must outlive it. An empty list succeeds with an empty result, even past the deadline.
Result<ChartPagination, PdfImportError> paginate_chart_pages(const PageRefs& chart_pages, std::uint32_t overlap_rows,
                                                             const std::vector<DeclaredSize>& declared,
                                                             const ImportDeadline& deadline) {
  ChartPagination result;
  if (chart_pages.empty()) return result;
  if (deadline_passed(deadline)) return fail(PdfImportError::timeout());
  PageRefs pages = drop_duplicate_chart_pages(chart_pages);
  if (deadline_passed(deadline)) return fail(PdfImportError::timeout());
  pages = detect_same_sheet_pages(pages);
  if (deadline_passed(deadline)) return fail(PdfImportError::timeout());
  pages = group_pages_by_pitch(pages);
  if (deadline_passed(deadline)) return fail(PdfImportError::timeout());
  pages = expand_sheet_blocks(pages, result.blocks);

  if (deadline_passed(deadline)) return fail(PdfImportError::timeout());
  // The cell maps of the pages compared at seams, kept for every later step
  // (the pages and blocks all outlive it).
  PageCellMaps cell_maps;
  // Runs after the split because the cache tells pages apart by address, and the blocks have their
  // final addresses only now.
  PageLayout layout = layout_chart_pages(pages, &cell_maps);
  if (layout.page_cols == 1 && pages.size() >= 2) {
    // A single column of pages may be one chart printed twice: without its
    // near duplicates it may lay out as a real grid.
    PageRefs fewer = drop_near_duplicate_pages(pages);
    if (fewer.size() < pages.size()) {
      PageLayout fewer_layout = layout_chart_pages(fewer, &cell_maps);
      // The shorter list is taken only if it yields several page columns; otherwise the near
      // duplicates stay in as pages of their own.
      if (fewer_layout.page_cols > 1) {
        pages = std::move(fewer);
        layout = std::move(fewer_layout);
      }
    }
  }
  if (deadline_passed(deadline)) return fail(PdfImportError::timeout());
  // Splitting can leave more pages than came in: 2 pages with one split into 4 blocks make 5, and
  // the unsigned 2 - 5 would wrap, so 0 is reported.
  result.pages_dropped =
      chart_pages.size() > pages.size() ? static_cast<std::uint32_t>(chart_pages.size() - pages.size()) : 0;

  std::uint32_t row_overlap = overlap_rows;
  std::uint32_t col_overlap = overlap_rows;
  // A given overlap applies to both axes and skips the voting; 0 means find it from the pages.
  if (overlap_rows > 0) {
    result.overlap = OverlapFinding{overlap_rows, overlap_rows, 1.0f, 1};
  } else {
    const OverlapFinding voted = vote_page_overlaps(pages, layout, &cell_maps);
    if (deadline_passed(deadline)) return fail(PdfImportError::timeout());
    result.overlap = apply_declared_seams(pages, layout, declared, voted, &cell_maps);
    row_overlap = result.overlap.detected_rows;
    col_overlap = result.overlap.detected_cols;
  }
  if (deadline_passed(deadline)) return fail(PdfImportError::timeout());
  // The column overlap goes before the row overlap here; both are plain integers, so a swap would
  // compile unnoticed.
  auto join = join_page_grid(page_grid_extents(pages, layout), layout, col_overlap, row_overlap);
  if (!join) return fail(join.error());
  result.join = std::move(*join);
  result.pages = std::move(pages);
  result.layout = std::move(layout);
  trace_join(result);
  return result;
}

}  // namespace velmorin::pdf
