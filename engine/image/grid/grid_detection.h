#pragma once
// Grid detection: the order in which the grid searches run over the whole
// picture and its detection windows, and the one candidate handed to grid
// adoption.

#include <optional>
#include <vector>

#include "engine/image/base/deadline.h"
#include "engine/image/base/pixels.h"
#include "engine/image/grid/continuation.h"
#include "engine/image/grid/grid_frame.h"

namespace velmorin::image {

// The detection windows of a W × H picture in search order: halves,
// quadrants, then (from 3 px a side) nine two-thirds windows.
std::vector<PixelRect> detection_windows(std::uint32_t width, std::uint32_t height);

// Whether the frame covers at least 70% of a W × H picture.
bool frame_covers_image(const GridFrame& frame, std::uint32_t width, std::uint32_t height);

// At most one grid candidate for the picture. Errors: Timeout, or an
// error of a search it calls.
Result<std::optional<GridCandidate>, ImageImportError> detect_grid(const DecodedImage& image,
                                                                   const Deadline& deadline);

// detect_grid with the picture's grey when the caller has made it already
// (to_grey of the picture, or empty); it is dropped once the search over the
// whole picture is done.
Result<std::optional<GridCandidate>, ImageImportError> detect_grid(const DecodedImage& image,
                                                                   std::optional<GreyImage> made_grey,
                                                                   const Deadline& deadline);

}  // namespace velmorin::image
