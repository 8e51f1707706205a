#include "engine/pdf/grid/chart_pages.h"

namespace velmorin::pdf {

PageRefs drop_duplicate_chart_pages(const PageRefs& pages) { return pages; }
PageRefs detect_same_sheet_pages(const PageRefs& pages) { return pages; }
PageRefs group_pages_by_pitch(const PageRefs& pages) { return pages; }
PageRefs drop_near_duplicate_pages(const PageRefs& pages) { return pages; }

}  // namespace velmorin::pdf
