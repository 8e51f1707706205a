#pragma once
// Legend entries read beside colour swatches: further symbol, number and
// name entries on lines where another entry was already read (multi-column
// legends), and entries of a swatch and text without a symbol glyph, whose
// bare numbers are completed with the legend's brand word.

#include <vector>

#include "engine/import/import_deadline.h"
#include "engine/pdf/legend/legend_text.h"

namespace velmorin::pdf {

// Symbol, number and name entries on the legend lines (glyphs within 3 pt in
// y of each line's first glyph, in that y order) that hold a row of
// `rows_so_far` by its number and symbol; numbers already known are not read
// again. The colour comes from a rectangle near the symbol, else from the
// symbol glyph. The result may repeat a number across lines.
std::vector<LegendRow> read_sibling_rows(const std::vector<GlyphRefs>& lines, const RectRefs& rects,
                                         const std::vector<LegendRow>& rows_so_far,
                                         const ImportDeadline& deadline = ImportDeadline{});

// Entries of a swatch and a number with an optional name, without a symbol
// glyph (code point kNoSymbol, has_swatch set). Bare named codes (Ecru) take
// the legend's most frequent brand word when at least two entries carry a
// brand, and are dropped when fewer do; entries whose band holds the symbol
// of a row already read are dropped. Traces each entry while
// VELMORIN_DEBUG_SWATCH is set.
std::vector<LegendRow> read_swatch_rows(const std::vector<GlyphRefs>& lines, const RectRefs& rects,
                                        const std::vector<LegendRow>& rows_so_far,
                                        const ImportDeadline& deadline = ImportDeadline{});

// Entries of a legend of colours only, each colour printed as a code
// ("#EF434E") beside its swatch: the code as the number (upper case), no
// name, no symbol (kNoSymbol), has_swatch set, and the colour of the swatch
// just before the code as drawn, else the printed colour. One row a code, in
// the order met.
std::vector<LegendRow> read_colour_code_rows(const std::vector<GlyphRefs>& lines, const RectRefs& rects);

}  // namespace velmorin::pdf
