#pragma once
// Checks that the rule frame search applies to a frame found from thin rules
// alone, and the completion of such a frame by a bold outer border that the
// thin-rule pass cannot see.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/image/base/deadline.h"
#include "engine/image/base/pixels.h"
#include "engine/image/grid/grid_frame.h"

namespace velmorin::image {

// Rule rows and rule columns when ink is judged against the paper's own grey
// (the most frequent grey, ties to the brighter).
std::pair<std::uint64_t, std::uint64_t> paper_relative_rule_counts(const GreyImage& grey, bool light_paper);

// The strongest profile value within 3 of each lattice line first + i·pitch
// for i in [first_index, last_index] that falls on the profile.
std::vector<std::uint32_t> lattice_line_maxima(std::span<const std::uint32_t> profile, float first, float pitch,
                                               std::uint32_t first_index, std::uint32_t last_index);

// When the autocorrelation lattice `wider` reaches beyond the rule frame:
// true when the bands beyond the frame hold no rules on its lattice (so the
// frame is the whole chart).
bool rule_frame_stands_alone(const GridFrame& frame, const GridFrame& wider, std::span<const std::uint32_t> col_profile,
                             std::span<const std::uint32_t> row_profile, bool debug);

// The frame grown by one cell on each side where a bold border rule lies
// one pitch beyond its outer line.
Result<GridFrame, ImageImportError> extend_bold_outline(const GreyImage& grey, const GridFrame& frame, bool debug,
                                                        const Deadline& deadline);

namespace detail {

// The steps from (x, y) along (dx, dy) (one of them ±1, the other 0) to the
// first pixel whose grey differs from its own by 16 or more, within `limit`
// steps; the step onto the picture's border counts as one; 0 when every
// pixel within the limit is near its grey. tone_run_extent compares sixteen
// pixels at once along a row where the processor has vector registers;
// tone_run_extent_plain pixel by pixel. Both give the same steps.
std::uint32_t tone_run_extent(const GreyImage& grey, std::uint32_t x, std::uint32_t y, int dx, int dy,
                              std::uint32_t limit);
std::uint32_t tone_run_extent_plain(const GreyImage& grey, std::uint32_t x, std::uint32_t y, int dx, int dy,
                                    std::uint32_t limit);

}  // namespace detail

}  // namespace velmorin::image
