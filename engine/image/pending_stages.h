#pragma once
// The thin form of the one stage that grid adoption calls and whose full
// reader is still to come: the fine-lattice reader (it declines). The chart
// assembly, the flat-render reading and the user-grid mark re-read it stood
// in for beside it come from their own modules.

#include <optional>

#include "engine/image/assemble.h"
#include "engine/image/chart_build.h"
#include "engine/image/classifier.h"
#include "engine/image/deadline.h"
#include "engine/image/symbols.h"

namespace velmorin::image {

// The chart of a picture of very small cells, or none when the reader declines.
Result<std::optional<ImageChart>, ImageImportError> read_fine_lattice(const DecodedImage& image,
                                                                      const ImageImportOptions& options,
                                                                      const Deadline& deadline);

}  // namespace velmorin::image
