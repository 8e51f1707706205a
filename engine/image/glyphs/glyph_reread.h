#pragma once
// The second look at the cells of a chart with large cells: a glyph printed
// on a fill can outweigh the fill in the cell's central half, a mark on the
// cloth stands for a stitch, a thread close to the cloth looks like cloth.
// Each cell is read again through its ring (the band between its outer box
// and its central half) and recoloured or flagged as a re-read glyph.

#include <cstdint>

#include "engine/image/cells/cloth.h"

namespace velmorin::image {

struct GlyphRereadCounts {
  std::uint64_t glyphs_on_fills = 0;
  std::uint64_t recoloured = 0;
  std::uint64_t cloth_fills = 0;
  std::uint64_t cloth_glyphs = 0;
  std::uint64_t cloth_strokes = 0;
  std::uint64_t framed_left = 0;        // framed marks left alone
  std::uint64_t framed_recoloured = 0;  // framed cloth cells recoloured
  std::uint64_t on_cloth_cleared = 0;
  std::uint64_t on_cloth_cells = 0;
  std::uint64_t fill_marks_on_cloth = 0;  // cloth cells left alone: their mark has a fill's colour
  bool shown = false;  // enough glyphs on fills to go on past the first pass

  // Cells changed other than by a plain recolouring.
  std::uint64_t other_changes() const {
    return framed_recoloured + cloth_fills + cloth_glyphs + cloth_strokes + on_cloth_cleared;
  }
  bool operator==(const GlyphRereadCounts&) const = default;
};

// Re-reads the cells in place against the census's cloth; `reading_pitch`
// is the pitch the caller measures cells by (the re-read is meant for 11.88
// px and more). `rings`: the census's ring reads of these cells on this
// lattice, read again when absent. The only error is Timeout.
Result<GlyphRereadCounts, ImageImportError> glyph_reread(const RgbImage& image, CellList& cells,
                                                         const CellLattice& lattice,
                                                         const std::optional<LatticeOverride>& override_geometry,
                                                         float reading_pitch, const ClothCensus& census,
                                                         const Deadline& deadline, const CellRings* rings = nullptr);

}  // namespace velmorin::image
