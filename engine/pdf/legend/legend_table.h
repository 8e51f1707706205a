#pragma once
// The legend table reader: entries of a symbol, a thread number and a colour
// name on text rows of glyphs, two or three entries to a line at most.

#include <vector>

#include "engine/import/import_deadline.h"
#include "engine/pdf/content/content_records.h"
#include "engine/pdf/legend/legend_text.h"

namespace velmorin::pdf {

// One LegendRow per entry found, rows in input order; within a row first the
// numbers read from digit runs, then the lettered codes (B5200, ecru), each
// left to right. The colour comes from the nearest filled rectangle within
// two tolerances `tolerance` of the symbol vertically and 24 pt horizontally,
// else from the symbol glyph's fill. Never fails; reads its inputs only. Once
// `deadline` has passed it stops and gives the rows read so far.
std::vector<LegendRow> read_legend_table(const std::vector<GlyphRefs>& rows,
                                         const std::vector<const FilledRect*>& rects, float tolerance,
                                         const ImportDeadline& deadline = ImportDeadline{});

}  // namespace velmorin::pdf
