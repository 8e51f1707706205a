#pragma once
// The rule frame search: the chart's ruling in one image (the whole picture
// or a detection window), found by ink pixels, by thin strokes and (whole
// picture only) by coloured strokes, and the choice among them.

#include <cstdint>
#include <optional>

#include "engine/image/base/deadline.h"
#include "engine/image/base/pixels.h"
#include "engine/image/grid/continuation.h"
#include "engine/image/grid/grid_frame.h"
#include "engine/image/grid/picture_counts.h"

namespace velmorin::image {

enum class RuleSearchMode : std::uint8_t {
  WindowWithAutocorr = 0,     // a window; the whole-picture autocorrelation found a lattice
  WindowWithoutAutocorr = 1,  // a window; it found none
  WholeImage = 2,
};

// The chart frame of the image, or none. Errors: Timeout, or an error of
// a step it calls.
Result<std::optional<GridFrame>, ImageImportError> find_rule_frame(const DecodedImage& image, RuleSearchMode mode,
                                                                   const Deadline& deadline);

// find_rule_frame with the image's grey (to_grey of it) made by the caller.
Result<std::optional<GridFrame>, ImageImportError> find_rule_frame(const DecodedImage& image, const GreyImage& grey,
                                                                   RuleSearchMode mode, const Deadline& deadline);

// find_rule_frame of the whole picture (RuleSearchMode::WholeImage), read from
// and counted into the detection's counts of it.
Result<std::optional<GridFrame>, ImageImportError> find_rule_frame(PictureCounts& picture, const Deadline& deadline);

// find_rule_frame on the window of the image (clipped as crop_image clips
// it), its frame in the window's coordinates: the window's grey is cut from
// the picture's `grey` into `scratch` (kept for the next window), its colour
// pixels only when a step reads them.
Result<std::optional<GridFrame>, ImageImportError> find_rule_frame_in_window(const DecodedImage& image,
                                                                             const GreyImage& grey,
                                                                             const PixelRect& window,
                                                                             RuleSearchMode mode, GreyImage& scratch,
                                                                             const Deadline& deadline);

// find_rule_frame_in_window with the window's thin-rule profiles read from
// `thin`, counted over `grey` for the windows searched.
Result<std::optional<GridFrame>, ImageImportError> find_rule_frame_in_window(const DecodedImage& image,
                                                                             const GreyImage& grey,
                                                                             const PixelRect& window,
                                                                             RuleSearchMode mode,
                                                                             const WindowProfiles& thin,
                                                                             GreyImage& scratch,
                                                                             const Deadline& deadline);

}  // namespace velmorin::image
