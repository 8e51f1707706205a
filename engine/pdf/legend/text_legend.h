#pragma once
// Thread codes printed as running text (DMC-310, Anc-403), one or more to a
// line, read into legend rows named and coloured from the thread palettes.

#include <span>
#include <vector>

#include "engine/import/import_deadline.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/document/page_scan.h"

namespace velmorin::pdf {

// Each distinct code (by its letters and digits, ASCII case ignored) once,
// in reading order over the pages: the number as printed, no symbol, the
// name and colour of the first palette entry with the code's digits (DMC
// first for dmc codes), or an empty name and black. A code broken after its
// hyphen at a line's end is joined with the digits that start a segment
// just below it. Fewer than three codes give no rows. Once `deadline` has
// passed the reading stops and gives no rows.
std::vector<LegendRow> read_text_legend(std::span<const PageScan> pages,
                                        const ImportDeadline& deadline = ImportDeadline{});

}  // namespace velmorin::pdf
