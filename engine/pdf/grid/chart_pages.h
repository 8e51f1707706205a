#pragma once
// Which chart pages of a pattern are read: filters that drop pages repeating
// a chart already seen (cell for cell, as a poorer copy of the same sheet, at
// another cell pitch, or nearly so). Each takes references to page records
// in document order and returns the references it keeps, in the same order;
// the records are only read. A non-empty input keeps at least one page.

#include <vector>

#include "engine/pdf/document/page_scan.h"

namespace velmorin::pdf {

// References to page records the caller owns.
using PageRefs = std::vector<const PageScan*>;

// Drops a page whose lattice size and occupied cells (column, row, symbol)
// equal an earlier page's, wherever and at whatever pitch it is drawn.
// Pages without lattice, or without glyphs inside it, are kept. On a page
// whose cells all show one symbol the colours must agree too.
PageRefs drop_duplicate_chart_pages(const PageRefs& pages);

// Drops a page (of more than 199 marks) whose marks lie, to 98% or more, on
// an earlier kept page with more marks, the same lattice size and placement
// and a cell pitch within 8%.
PageRefs detect_same_sheet_pages(const PageRefs& pages);

// Groups the pages by mean cell pitch (within 8% of a group's smallest) and,
// when several groups show the same symbols and colours as the richest one,
// keeps the one of them with the fewest pages.
PageRefs group_pages_by_pitch(const PageRefs& pages);

// Drops a page (of more than 199 marks and more than two symbols) whose
// marks lie, to 90% or more, on an earlier kept page of a pitch within 8%.
PageRefs drop_near_duplicate_pages(const PageRefs& pages);

}  // namespace velmorin::pdf
