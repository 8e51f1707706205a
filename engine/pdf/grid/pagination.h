#pragma once
// The chart pages of a pattern joined into one grid of cells: the filters
// that drop repeated pages, the sheet-block split, the page layout, the
// overlaps at the page breaks and the joined chart's size and offsets, in
// the order the automatic chart assembly runs them.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/result.h"
#include "engine/import/import_deadline.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/document/page_scan.h"
#include "engine/pdf/grid/chart_pages.h"
#include "engine/pdf/grid/page_layout.h"
#include "engine/pdf/grid/page_seams.h"

namespace velmorin::pdf {

// The chart pages as they are joined. `pages` refers to the caller's records
// and to the block pages in `blocks`, which this record owns (their
// addresses stay valid when the record moves).
struct ChartPagination {
  std::vector<std::unique_ptr<PageScan>> blocks;
  PageRefs pages;             // in join order; one layout position each
  PageLayout layout;
  OverlapFinding overlap;     // as reported: found, or given with the import (source 1)
  ChartJoin join;             // size and offsets, with the overlaps actually used
  std::uint32_t pages_dropped = 0;  // chart pages given minus pages joined, blocks counted as pages
};

// Joins the chart pages (each with a lattice, in page order): exact
// duplicates, poorer copies of one sheet and copies at another cell pitch are
// dropped, multi-block sheets split, the pages laid out (near duplicates of a
// single page column dropped when that gives a real grid), and the overlaps
// found from the seams and the declared sizes, unless `overlap_rows` gives
// both overlaps. Fails when the deadline passes between steps and, as too
// large, when the joined chart exceeds kMaxJoinedCells on either axis. No
// chart pages give an empty pagination.
Result<ChartPagination, PdfImportError> paginate_chart_pages(const PageRefs& chart_pages, std::uint32_t overlap_rows,
                                                             const std::vector<DeclaredSize>& declared,
                                                             const ImportDeadline& deadline);

}  // namespace velmorin::pdf
