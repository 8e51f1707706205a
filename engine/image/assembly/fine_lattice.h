#pragma once
// The reader of charts whose cells are only three to six pixels wide: the
// lattice found as a periodic signal in each axis's gradient profile, one
// mean colour per cell, cloth and ink told apart by an Otsu threshold, and
// the ink colours folded into a few groups. Where a picture does not look
// like such a chart the reader declines with a reason instead of failing.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/image/cells/chart_build.h"

namespace velmorin::image {

// The rules along one axis: their period (3.05 to 5.95 px), the strength of
// the profile's Fourier component there (0.3 to 1) and where within a
// period the rules lie (0 <= rules_at < pitch).
struct FineLattice {
  double pitch = 0;
  double strength = 0;
  double rules_at = 0;
};

// The period of the rules in a gradient profile, or none: a flat profile, a
// period outside 3.05..5.95, a weak component, or a multiple of the period
// at more than half its strength. The only error is Timeout.
Result<std::optional<FineLattice>, ImageImportError> fourier_axis_pitch(std::span<const std::uint32_t> profile,
                                                                        const Deadline& deadline);

// The phase angle of the centred profile's Fourier component at the period.
double lattice_phase(std::span<const double> centred, double period);

using ColourF = std::array<float, 3>;

// Every ink colour replaced by the rounded mean of its group: groups of
// colours within 24 of a founding colour, merged while two means are within
// 24, small groups absorbed into the nearest large one. None when more than
// 512 groups would be needed.
Result<std::optional<std::vector<Rgb>>, ImageImportError> group_ink_colours(const std::vector<ColourF>& colours,
                                                                            const Deadline& deadline);

// The cell count of an axis of `extent` px on the lattice, or why there is none.
Result<std::uint32_t, std::string> axis_cell_count(std::uint32_t extent, const FineLattice& lattice);

// The mean colour of the central pixels of every cell of a cols × rows
// lattice over the whole picture, row by row.
Result<std::vector<ColourF>, ImageImportError> read_lattice_cell_colours(const RgbImage& image, std::uint32_t cols,
                                                                         std::uint32_t rows,
                                                                         const Deadline& deadline);

// The per-channel median of the cells of the most common 12-bit colour;
// white without cells.
ColourF estimate_cloth_colour(const std::vector<ColourF>& colours);

// Otsu's threshold over the values (integer bins) and its separation, the
// between-class share of the variance; none when the values do not vary.
std::optional<std::pair<float, double>> otsu_threshold(const std::vector<float>& values);

// The chart of a picture of very small cells, or none when the reader
// declines (the reason is traced). The only error is Timeout.
Result<std::optional<ImageChart>, ImageImportError> read_fine_lattice(const DecodedImage& image,
                                                                      const ImageImportOptions& options,
                                                                      const Deadline& deadline);

}  // namespace velmorin::image
