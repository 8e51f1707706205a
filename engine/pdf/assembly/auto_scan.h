#pragma once
// The automatic chart assembly of a vector pattern PDF: chart pages chosen
// and joined, every symbol glyph placed in its chart cell, symbols grouped
// into clusters and bound to the legend and the thread brand, and the chart
// with its palette, stitches, note and report.

#include <optional>
#include <vector>

#include "engine/import/import_deadline.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/assembly/assembled_chart.h"
#include "engine/pdf/pages/page_scan.h"

namespace velmorin::pdf {

// The chart of the analysed pages, or nothing: when no page has a lattice
// (among the options' chart pages, when given), when the deadline passed at
// one of the assembly's checks, when most glyphs fell outside every lattice,
// or when no stitch could be placed. Never fails otherwise; reads its inputs
// only.
std::optional<AssembledChart> assemble_auto_scan(const std::vector<PageScan>& pages,
                                                 const PdfImportOptions& options,
                                                 const std::vector<DeclaredSize>& declared_sizes,
                                                 const ImportDeadline& deadline);

}  // namespace velmorin::pdf
