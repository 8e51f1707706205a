#pragma once
// Thin rules found by colour: a pixel lies on a thin line when any channel
// changes by 16 or more within four pixels on both sides. The coloured-rule
// frame replaces the grey rule-width frame only when it is clearly larger.

#include "engine/image/base/deadline.h"
#include "engine/image/grid/grid_frame.h"

namespace velmorin::image {

// The coloured-rule frame when it has at least as many columns and rows as
// `rule_width` and 25% more on one axis; else `rule_width` itself.
Result<GridFrame, ImageImportError> find_chroma_rule_frame(const DecodedImage& image, const GridFrame& rule_width,
                                                           bool debug, const Deadline& deadline);

}  // namespace velmorin::image
