#pragma once
// Legend reading in a region of a page that the user marked: the table
// reader over the region's text rows, then swatch rows, rows led by a tall
// symbol glyph, and rows whose parts stand far apart.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/quad_grid.h"
#include "engine/import/import_deadline.h"
#include "engine/pdf/document/page_scan.h"
#include "engine/pdf/legend/legend_text.h"

namespace velmorin::pdf {

// The legend rows inside `region` on the page, duplicates dropped. A region
// without glyphs, or with no columns or rows, gives none. Once `deadline`
// has passed the reading stops with the rows found so far.
std::vector<LegendRow> read_legend(const PageScan& page, const UserGrid& region,
                                   const ImportDeadline& deadline = ImportDeadline{});

// The glyphs as text cut at its first white space into a number and an
// optional name (the rest, untrimmed); nothing when the number holds no
// letter or digit.
std::optional<std::pair<std::string, std::optional<std::string>>> split_number_and_name(const GlyphRefs& glyphs);

}  // namespace velmorin::pdf
