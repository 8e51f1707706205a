#pragma once
// Reading the printed mark of each chart cell: the ink mask of a cell is
// cleaned of grid-line remnants and called empty, a solid fill, a stroke or a
// glyph; glyphs carry a small fingerprint (an 8 × 8 coverage grid, their size,
// holes and polarity) by which like symbols are clustered. On top of that:
// the symbol groups of a whole lattice, and the plain per-cell re-reads the
// assembly uses to know whether a cell holds a mark.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/quad_grid.h"
#include "engine/image/base/deadline.h"
#include "engine/image/base/pixels.h"
#include "engine/image/cells/cells.h"

namespace velmorin::image {

// A pixel is ink when its luma 0.2126 R + 0.7152 G + 0.0722 B (f32) is
// strictly below 170.
bool is_ink_pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// A 0/1 ink mask, row-major.
struct InkMask {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bits;  // width · height bytes, 1 for ink

  std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return bits[std::size_t{y} * width + x]; }
  bool operator==(const InkMask&) const = default;
};

// Rows [r0, r1) × columns [c0, c1) of the mask, as a new mask.
InkMask crop_mask(const InkMask& mask, std::uint32_t r0, std::uint32_t r1, std::uint32_t c0, std::uint32_t c1);
// The mask with rows and columns swapped.
InkMask transpose_mask(const InkMask& mask);

// A signed pixel box [left, right) × [top, bottom).
struct SignedBox {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
};

// The inset box of lattice cell (col, row): the cell cut by max(1, 0.18 ×
// pitch) on each side, rounded half away from zero, not clipped.
SignedBox lattice_inset_box(const CellLattice& lattice, std::uint32_t col, std::uint32_t row);

// ---- Glyph descriptors and clustering -------------------------------------

// The fingerprint of one printed symbol.
struct GlyphDescriptor {
  std::array<float, 64> grid{};  // 8 × 8 ink coverage, row 0 at the top
  float width_share = 0;         // mark box width / cell mask width
  float height_share = 0;        // mark box height / cell mask height
  float holes = 0;               // enclosed background regions, at most 2
  std::uint8_t inverted = 0;     // 1 for a light mark on a dark fill

  bool operator==(const GlyphDescriptor&) const = default;
};

// The mean of the 64 grid values.
float glyph_mean_ink(const GlyphDescriptor& glyph);

// Dissimilarity of two glyphs (0 for identical ones): the best of nine
// one-cell shifts of the grids, plus size and hole differences, plus 10 when
// the polarities differ. Symmetric.
float glyph_distance(const GlyphDescriptor& a, const GlyphDescriptor& b, float mean_ink_a, float mean_ink_b);

// Resamples a row-major in_w × in_h image to out_w × out_h with a tent
// filter, horizontally first.
std::vector<float> resample_tent(const std::vector<float>& input, std::uint32_t in_w, std::uint32_t in_h,
                                 std::uint32_t out_w, std::uint32_t out_h);

// One cell read as a glyph: the colour sums and count of its ink pixels, its
// position and its descriptor.
struct GlyphCellRecord {
  std::uint64_t sum_r = 0;
  std::uint64_t sum_g = 0;
  std::uint64_t sum_b = 0;
  std::uint64_t ink_pixels = 0;
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  GlyphDescriptor glyph;
};

// Average-linkage clustering of the glyphs (at most 900 sampled; the others
// take the label of their nearest sample). One label per record, in record
// order, dense from 0 in order of first appearance. The only error is
// Timeout.
Result<std::vector<std::uint32_t>, ImageImportError> cluster_glyph_descriptors(
    const std::vector<GlyphCellRecord>& glyphs, const Deadline& deadline);

// ---- Mark classification ---------------------------------------------------

enum class MarkKind : std::uint8_t { Empty = 0, Solid = 1, Stroke = 2, Glyph = 3 };

// What one cell holds; `glyph` is set exactly when the kind is Glyph.
struct MarkClass {
  MarkKind kind = MarkKind::Empty;
  std::optional<GlyphDescriptor> glyph;

  bool marked() const { return kind != MarkKind::Empty; }
};

// Classifies one cell's ink mask after stripping grid-line remnants along its
// edges. `pitch` is the cell pitch in pixels; it decides only whether small
// glyphs are thickened before their descriptor is taken.
MarkClass classify_mark(InkMask mask, float pitch);

// ---- Symbol reading --------------------------------------------------------

// One group of like cells: their positions in reading order and the mean
// colour of their ink.
struct SymbolGroup {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> positions;  // (col, row)
  Rgb colour;

  bool operator==(const SymbolGroup&) const = default;
};

// Groups the lattice's cells by printed symbol: glyph clusters first,
// largest first, then one group of solid fills when there are two or more.
// None when the cells do not read as a chart of symbols (pitch below 11.88
// px, fewer than 30 glyphs, mostly strokes or fills, or a group count outside
// 2..40). The only error is Timeout.
Result<std::optional<std::vector<SymbolGroup>>, ImageImportError> read_symbols(
    const RgbImage& image, const CellLattice& lattice, const std::optional<LatticeOverride>& override_geometry,
    const Deadline& deadline);

// ---- Cell re-reads ---------------------------------------------------------

// One cell as the re-reads see it.
struct CellMark {
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  float ink_share = 0;  // ink pixels / pixels of the reading box
  Rgb colour;           // mean colour of the ink pixels; black without ink
  std::uint8_t marked = 0;

  bool operator==(const CellMark&) const = default;
};

// A cell that holds a mark, with the mean colour of its ink.
struct MarkedCell {
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  Rgb colour;

  bool operator==(const MarkedCell&) const = default;
};

// The ink pixels on the outermost pixel frame of cell (col, row)'s inset box
// (clipped to the image).
std::uint32_t inset_frame_ink(const RgbImage& image, const CellLattice& lattice, std::uint32_t col,
                              std::uint32_t row);
// Whether ink on the cell's inset frame runs on, through ink pixels between
// that frame and the cell's lattice lines, past the cell: to the first pixel
// line beyond the cell's box and beyond the ruled lines along it (a rule is
// crossed straight over, never followed along), or to the picture's edge
// where the box is clipped.
bool frame_ink_runs_to_cell_edge(const RgbImage& image, const CellLattice& lattice, std::uint32_t col,
                                 std::uint32_t row);
// True when the cell's ink reaches its inset frame (two pixels or more) and
// runs on from there to the cell's edge. A symbol printed in the cell stands
// clear of that frame, or, drawn large (as web pattern makers draw them),
// touches it and may meet the cell's last pixel line or the grid rule there,
// but goes no further; ink that runs from the frame on past the cell comes
// from outside it: a part stitch's diagonal, a
// back stitch or a knot drawn over the grid, or a neighbour's fill where the
// lattice sits off.
bool ink_reaches_in_from_outside(const RgbImage& image, const CellLattice& lattice, std::uint32_t col,
                                 std::uint32_t row);

// Every cell of the lattice whose inset box is not empty, rows top to bottom;
// with `wanted` (a flag per cell, row by row), only the flagged ones. The
// only error is Timeout.
Result<std::vector<CellMark>, ImageImportError> reread_lattice_cells(const RgbImage& image, std::uint32_t cols,
                                                                     std::uint32_t rows, const CellLattice& lattice,
                                                                     const Deadline& deadline,
                                                                     const std::vector<bool>* wanted = nullptr);

// The marked cells of reread_lattice_cells, order kept.
Result<std::vector<MarkedCell>, ImageImportError> reread_marked_cells(const RgbImage& image, std::uint32_t cols,
                                                                      std::uint32_t rows, const CellLattice& lattice,
                                                                      const Deadline& deadline);

// The marked cells of a user-placed grid, read through each cell's inset
// corners.
Result<std::vector<MarkedCell>, ImageImportError> reread_user_grid_cells(const RgbImage& image, std::uint32_t cols,
                                                                         std::uint32_t rows, const UserGrid& grid,
                                                                         const Deadline& deadline);

// The same on a decoded picture in any layout.
Result<std::vector<MarkedCell>, ImageImportError> reread_user_grid_cells(const DecodedImage& image, std::uint32_t cols,
                                                                         std::uint32_t rows, const UserGrid& grid,
                                                                         const Deadline& deadline);

struct MarkMatch {
  std::uint32_t matched = 0;  // 1 when a neighbour's mark looks the same
  std::uint32_t label = 0;    // that neighbour's label; meaningful only when matched
  bool operator==(const MarkMatch&) const = default;
};

// Cell (col, row) → label, ordered.
using CellLabelMap = std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t>;

// A cell read as cloth that holds ink after all, with its colour as read.
struct MarkCandidate {
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  Rgb colour;

  bool operator==(const MarkCandidate&) const = default;
};

// For each query cell, the label of the nearest-looking labelled cell within
// two cells of it whose label is carried by more cells than there are
// queries. One result per query, in query order. The only error is
// Timeout.
Result<std::vector<MarkMatch>, ImageImportError> match_recovered_marks(const RgbImage& image,
                                                                       const std::vector<MarkCandidate>& queries,
                                                                       const CellLabelMap& labels,
                                                                       const CellLattice& lattice,
                                                                       const Deadline& deadline);

}  // namespace velmorin::image
