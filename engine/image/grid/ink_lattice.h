#pragma once
// The last-resort lattice search: the dominant paper colour, the pixels
// inked against it, bold rules at least 40 px apart taken as every tenth
// chart line, and a square cell lattice over the largest connected area of
// strong ink, read against the paper colour.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "engine/image/base/deadline.h"
#include "engine/image/base/pixels.h"
#include "engine/image/grid/grid_frame.h"

namespace velmorin::image {

using PaperColour = std::array<float, 3>;

// The mean colour of the modal 12-bit colour bucket (ties to the brighter,
// then the larger key), or none when it holds less than min_share of the
// pixels or the image is empty. Deadline checked before every row of both
// passes.
Result<std::optional<PaperColour>, ImageImportError> estimate_paper_colour(const RgbImage& rgb, float min_share,
                                                                          const Deadline& deadline);

// The modal bucket of 4096 counts, ties to the brighter, then the larger key.
std::uint32_t pick_modal_bucket(const std::array<std::uint64_t, 4096>& counts);

// The ink lattice of the image with its ink reference (ink distance 100),
// or none. The frame has origin (0, 0) and square cells.
Result<std::optional<std::pair<InkReference, GridFrame>>, ImageImportError> find_ink_lattice(
    const DecodedImage& image, const Deadline& deadline);

}  // namespace velmorin::image
