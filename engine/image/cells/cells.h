#pragma once
// Reading a chart lattice's cells from the picture: one CellRead per cell
// (the modal colour of each cell's central half, or, for an ink lattice, the
// colour of its ink grouped by direction away from the paper), and the
// per-cell colour probes the assembly runs on top of the cell list (ring
// colour, colour near or far from a reference).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/colour.h"
#include "engine/image/base/deadline.h"
#include "engine/image/base/pixels.h"
#include "engine/image/grid/grid_frame.h"

namespace velmorin::image {

// A 15-bit colour: five bits a channel. Decoded as the lower corner of its
// 8×8×8 bucket, so every channel of a decoded key is a multiple of 8.
using ColourKey = std::uint16_t;

inline ColourKey colour_key(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<ColourKey>((std::uint32_t{r} >> 3) << 10 | (std::uint32_t{g} >> 3) << 5 | (std::uint32_t{b} >> 3));
}
inline Rgb decode_colour_key(ColourKey key) {
  return Rgb{static_cast<std::uint8_t>(((key >> 10) & 31) * 8), static_cast<std::uint8_t>(((key >> 5) & 31) * 8),
             static_cast<std::uint8_t>((key & 31) * 8)};
}

// Six upper-case hexadecimal digits, red, green, blue.
std::string colour_text(Rgb colour);
// The colour of a six-character text of three hexadecimal pairs (either
// case; a pair may also be "+" and one digit); none for any other text.
std::optional<Rgb> parse_colour_text(std::string_view text);

// Euclidean distance of two colours' channels, in f32.
float rgb_distance(Rgb a, Rgb b);

// Each channel rounded half away from zero and clamped to 0..255; NaN gives 0.
Rgb round_colour(float r, float g, float b);

// The lattice a cell reader walks: cell (0, 0) has its top-left corner at
// (x0, y0); x1, y1 are carried along for the callers.
struct CellLattice {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  float pitch_x = 0;
  float pitch_y = 0;
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
};

// A shifted origin and another pitch for the same cols × rows.
struct LatticeOverride {
  float offset_x = 0;
  float offset_y = 0;
  float pitch_x = 0;
  float pitch_y = 0;
};

// The smaller of two pitch components; the first when they do not compare
// (NaN).
inline float smaller_pitch(float x, float y) { return y < x ? y : x; }

// The smaller component of the pitch cells are read by: the override's when
// there is one, else the lattice's.
inline float reading_pitch_of(const CellLattice& lattice, const std::optional<LatticeOverride>& override_geometry) {
  return override_geometry ? smaller_pitch(override_geometry->pitch_x, override_geometry->pitch_y)
                           : smaller_pitch(lattice.pitch_x, lattice.pitch_y);
}

struct CellRead {
  // Share of the sampled pixels off the modal key; only the ordinary reader
  // sets it.
  std::optional<float> off_mode_share;
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  std::uint16_t shape_signature = 0;  // 4×4 luma-contrast bits, 0 when not computed
  std::uint8_t glyph_read = 0;        // 1 once a glyph re-read rewrote the colour
  Rgb colour;
  // False for a cell whose sampled box lies wholly outside the picture (a
  // lattice overhanging the edge): it was not read, and is left unstitched.
  bool inside = true;

  bool operator==(const CellRead&) const = default;
};

using CellList = std::vector<CellRead>;

// The modal colour key of each cell's central half (the larger key on equal
// counts). Cells with nothing of the picture under them read (0, 0, 0), with
// off_mode_share 0 and `inside` false. The only error is Timeout.
Result<CellList, ImageImportError> read_cells(const RgbImage& image, const CellLattice& lattice,
                                              const std::optional<LatticeOverride>& override_geometry,
                                              bool shape_signatures, const Deadline& deadline);

// Cells of an ink lattice: each cell's ink pixels give a direction away from
// the paper; cells are grouped by direction (within 15°, at most 32 groups)
// and each group gets one colour. Cells without enough ink read the paper.
Result<CellList, ImageImportError> measure_cells(const RgbImage& image, const CellLattice& lattice,
                                                 const InkReference& ink, const Deadline& deadline);

// Bit 4i + j is set when block (i, j) of a 4×4 cut of the box differs from
// the box's mean luma by 17 or more. 0 for an empty box.
std::uint16_t cell_shape_signature(const RgbImage& image, float x, float y, float w, float h);

// ---- Colour probes ----------------------------------------------------------

// A box in f32 pixels; clipped to the picture when read.
struct ProbeBox {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
};

struct ColourCount {
  ColourKey key = 0;
  std::uint32_t count = 0;
  bool operator==(const ColourCount&) const = default;
};

struct ColourShare {
  Rgb colour;
  float share = 0;
  bool operator==(const ColourShare&) const = default;
};

struct CellRingRead {
  std::optional<Rgb> second_colour;  // most frequent box key other than the ring's
  float ring_share = 0;              // ring pixels of the ring key / ring pixels
  float rest_share = 0;              // box pixels of neither key / box pixels
  Rgb ring_colour;                   // modal key of the ring, decoded
};

// Keys sorted ascending, equal keys counted.
std::vector<ColourCount> colour_key_histogram(std::vector<ColourKey> keys);

// The histogram of two key sets together, from theirs (both sorted by key).
std::vector<ColourCount> merged_histograms(const std::vector<ColourCount>& a, const std::vector<ColourCount>& b);

// The ring is the outer box less the inner box. Absent when it has no pixel.
Result<std::optional<CellRingRead>, ImageImportError> read_cell_ring(const RgbImage& image, const ProbeBox& outer,
                                                                     const ProbeBox& inner, const Deadline& deadline);

struct CellRingAndFar {
  CellRingRead ring;
  std::optional<ColourShare> far;  // dominant_colour_far of the outer box from the ring's colour
};

// read_cell_ring, and dominant_colour_far of the outer box from the ring's
// colour, from one reading of the box. Absent when the ring has no pixel.
Result<std::optional<CellRingAndFar>, ImageImportError> read_cell_ring_and_far(const RgbImage& image,
                                                                               const ProbeBox& outer,
                                                                               const ProbeBox& inner,
                                                                               const Deadline& deadline);

// The ring pixels whose colour (low three bits cleared) lies within 24 of
// `reference`: their share and their mean colour (low bits cleared).
std::optional<ColourShare> ring_colour_near(const RgbImage& image, const ProbeBox& outer, const ProbeBox& inner,
                                            Rgb reference);

// Of the ring's `candidates` most frequent keys (equal counts: the smaller
// key first), the one whose ring_colour_near gathers the largest share (the
// first of equal shares): the fill of a ring whose own pixels scatter over
// many keys while a glyph reaching into it keeps few. Absent for an empty
// ring.
std::optional<ColourShare> densest_ring_colour(const RgbImage& image, const ProbeBox& outer, const ProbeBox& inner,
                                               std::size_t candidates);

struct ChromaticRingFill {
  Rgb colour;                // mean of the gathered pixels, low three bits cleared
  float share = 0;           // gathered pixels / ring pixels
  float chromatic_share = 0;  // gathered pixels / the ring's chromatic pixels
};

// The fill of a ring that a symbol's black or white ink and the rules' greys
// crowd: of the ring's chromatic pixels (channels spread by more than 24,
// low three bits cleared), those within 24 of whichever of their
// `candidates` most frequent keys gathers most (equal counts: the smaller
// key first; equal gatherings: the first). Absent when the ring holds no
// chromatic pixel.
std::optional<ChromaticRingFill> densest_chromatic_ring_colour(const RgbImage& image, const ProbeBox& outer,
                                                               const ProbeBox& inner, std::size_t candidates);

// The box's most frequent key whose colour lies farther than 24 from (or
// within 24 of) `reference`, with its share of the box.
Result<std::optional<ColourShare>, ImageImportError> dominant_colour_far(const RgbImage& image, const ProbeBox& box,
                                                                         Rgb reference, const Deadline& deadline);
Result<std::optional<ColourShare>, ImageImportError> dominant_colour_near(const RgbImage& image, const ProbeBox& box,
                                                                          Rgb reference, const Deadline& deadline);

}  // namespace velmorin::image
