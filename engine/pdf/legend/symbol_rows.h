#pragma once
// Symbol-led legend rows: one thread per stretch of a text line, printed as
// the chart symbol, the thread number and the name (★ 310 Black), sometimes
// with a count and the brand before the number (2 DMC 310 Black).

#include <optional>
#include <vector>

#include "engine/pdf/content/content_records.h"
#include "engine/pdf/legend/legend_text.h"

namespace velmorin::pdf {

// The row one stretch of glyphs reads as, or none. Design-size statements
// (120w x 80h, 120 x 80 stitches) led by a digit never become rows.
std::optional<LegendRow> parse_symbol_row(GlyphRefs segment, const RectRefs& rects);

// The rows of every line, in order: each line is cut at gaps of more than
// 60 pt and each stretch read with parse_symbol_row. A stretch of a symbol
// and a number alone is read together with the next stretch when that one
// starts with a letter at most 120 pt on (the name in a column of its own).
std::vector<LegendRow> symbol_rows_from_lines(const std::vector<GlyphRefs>& lines,
                                              const RectRefs& rects);

}  // namespace velmorin::pdf
