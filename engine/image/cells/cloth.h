#pragma once
// Settling a chart's cloth colour (the colour of its empty cells) from the
// cell reads: the modal cell colour, a fully worked chart whose cloth shows
// only around the frame, and the census of cells that carry no mark.

#include <optional>

#include "engine/image/cells/cells.h"

namespace velmorin::image {

// How far (RGB distance) a cell's colour may lie from the cloth colour and
// still be taken for cloth.
inline constexpr float kClothTolerance = 24.0f;

// The most frequent cell colour (ties: larger R + G + B, then larger R, G,
// B); white for a list without a cell read inside the picture. Cells that lie
// outside the picture are not counted.
Rgb modal_cell_colour(const CellList& cells);

// The surround colour when no cell lies within 24 of it (the chart is fully
// worked and shows its cloth only around the frame); none otherwise. A cell
// whose central half is more than a third other colours (a white glyph that
// outweighs a dark fill) does not count as such a cell.
std::optional<Rgb> detect_fully_worked(const CellList& cells, Rgb surround);

// How the cells were read: the lattice origin and pitch, with an optional
// override as the ordinary reader takes it.
struct CellGeometry {
  float origin_x = 0;
  float origin_y = 0;
  float pitch_x = 0;
  float pitch_y = 0;

  static CellGeometry of(const CellLattice& lattice, const std::optional<LatticeOverride>& override_geometry);
};

struct CellProbeBoxes {
  ProbeBox outer;  // the cell less an inset of max(1, a tenth of the pitch)
  ProbeBox inner;  // the cell's central half
};

CellProbeBoxes cell_probe_boxes(const CellGeometry& geometry, std::uint32_t col, std::uint32_t row);

struct ClothCensus {
  Rgb cloth;
  bool cloth_moved = false;       // the census chose a colour other than the modal one
  bool all_within_cloth = false;  // every cell lies within 24 of the cloth
};

// Each cell's read_cell_ring of its probe boxes, in the order of the cells
// (absent for an empty ring).
using CellRings = std::vector<std::optional<CellRingRead>>;

// The colour of the cells whose box holds nothing far from their ring
// colour, when enough such cells agree; else the modal colour. Meant for
// pitches of 11.88 px and more. The only error is Timeout. With `rings`,
// the ring reads it made are handed on there for the glyph re-read.
Result<ClothCensus, ImageImportError> blank_cell_census(const RgbImage& image, const CellList& cells,
                                                        const CellGeometry& geometry, const Deadline& deadline,
                                                        CellRings* rings = nullptr);

}  // namespace velmorin::image
