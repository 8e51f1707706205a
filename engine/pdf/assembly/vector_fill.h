#pragma once
// Charts drawn without text: coloured cell squares and symbols drawn as
// filled outlines. Each outline shape gets a private code point, each page
// becomes a page of synthetic glyphs, and the automatic assembly reads those.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "engine/core/result.h"
#include "engine/import/import_deadline.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/assembly/assembled_chart.h"
#include "engine/pdf/document/page_scan.h"

namespace velmorin::pdf {

// Code points of the synthetic symbols: outline shapes from U+100000 up, all
// rare shapes sharing one.
inline constexpr std::uint32_t kShapeCodePointBase = 0x10'0000;
inline constexpr std::uint32_t kRareShapeCodePoint = 0x10'4C53;

// One lattice cell whose drawing was recognised as a shape.
struct ShapeCell {
  float x = 0, y = 0;            // middle of the cell drawing's box
  std::uint64_t shape_key = 0;   // the outline, wherever on the page it lies
  float r = 0, g = 0, b = 0;     // fill colour of the cell's largest path
};

// The verdict on one page.
struct VectorFillPageResult {
  std::vector<ShapeCell> shape_cells;  // empty unless admitted
  std::uint64_t oversize = 0;          // paths and cells larger than a cell
  bool admitted = false;
};

// Whether a lattice page's filled paths form a chart of cell shapes (at least
// four shapes, spaced at the lattice pitch, in one cell of eight, ten times
// more than text glyphs and cell-sized squares).
VectorFillPageResult detect_vector_fill_page(const PageScan& page, std::uint64_t cell_sized_rects);

// The modal spacing of the positions merged within `tolerance` (at least
// 0.1); none for fewer than three distinct positions.
std::optional<float> pitch_from_positions(std::vector<float> positions, float tolerance);

// Shape key to the code point of its symbol class.
using ShapeClassMap = std::map<std::uint64_t, std::uint32_t>;

// The page of synthetic glyphs made of a candidate page: a "#" glyph in the
// colour of each cell-sized square and, when the page's shapes hold at
// least four classes that fit the lattice again, a glyph of its class code
// point for each shape cell.
PageScan build_vector_fill_page(const PageScan& page, const std::vector<FilledRect>& cell_sized_rects,
                                const VectorFillPageResult& result, const ShapeClassMap& classes);

// The chart of the lattice pages drawn with filled squares or outline shapes,
// read by the automatic assembly; nothing when no page qualifies, the
// deadline passed or the assembly found nothing. Fails as the automatic
// assembly does.
Result<std::optional<AssembledChart>, PdfImportError> detect_vector_fill_cells(const std::vector<PageScan>& pages,
                                                       const PdfImportOptions& options,
                                                       const std::vector<DeclaredSize>& declared_sizes,
                                                       const ImportDeadline& deadline);

}  // namespace velmorin::pdf
