#pragma once
// The rule frame search: the chart's ruling in one image (the whole picture
// or a detection window), found by ink pixels, by thin strokes and (whole
// picture only) by coloured strokes, and the choice among them.

#include <cstdint>
#include <optional>

#include "engine/image/deadline.h"
#include "engine/image/grid_frame.h"

namespace velmorin::image {

enum class RuleSearchMode : std::uint8_t {
  WindowWithAutocorr = 0,     // a window; the whole-picture autocorrelation found a lattice
  WindowWithoutAutocorr = 1,  // a window; it found none
  WholeImage = 2,
};

// The chart frame of the image, or none. Errors: TimeBudget, or an error of
// a step it calls.
Result<std::optional<GridFrame>, ImageImportError> find_rule_frame(const DecodedImage& image, RuleSearchMode mode,
                                                                   const Deadline& deadline);

}  // namespace velmorin::image
