#pragma once
// The recogniser's entry points: the ordinary import of picture bytes or of
// a decoded raster, the import on a user-placed grid, the declared-size
// pitch check and the fine-lattice reading; and the recogniser as the
// importers' contract sees it, with the call that installs it.

#include <memory>
#include <optional>
#include <string_view>

#include "engine/core/quad_grid.h"
#include "engine/image/base/deadline.h"

namespace velmorin::image {

// Decodes under the options' caps and reads the chart; the clock starts
// before decoding. The chart carries its diagnostics record.
Result<ParsedChart, ImageImportError> import_image_bytes(std::string_view bytes, const ImageImportOptions& options);

// import_image_bytes' chart without its diagnostics record.
Result<Chart, ImageImportError> import_image_bytes_chart_only(std::string_view bytes,
                                                              const ImageImportOptions& options);

// The import of a raster the caller decoded; ImageTooLarge above the
// options' side or pixel cap, before any grid search.
Result<ParsedChart, ImageImportError> import_decoded_image(const DecodedImage& image,
                                                           const ImageImportOptions& options);

// Grid adoption under the caller's deadline, then the report turned into the
// chart's diagnostics record.
Result<ParsedChart, ImageImportError> finish_image_import(const DecodedImage& image, const ImageImportOptions& options,
                                                          const Deadline& deadline);

// The adopted chart alone, as the assembly built it.
Result<Chart, ImageImportError> adopt_grid_on_pixels(const DecodedImage& image, const ImageImportOptions& options,
                                                     const Deadline& deadline);

// Refuses a grid with a corner that is not a finite number.
Result<void, ImageImportError> check_user_grid_corners(const UserGrid& grid);

// The chart on the user's grid with its report. A grid over the cell cap or
// with a corner that is not finite is refused before decoding; the clock
// starts after decoding.
Result<ParsedChart, ImageImportError> import_image_with_user_grid(std::string_view bytes, const UserGrid& grid,
                                                                  const ImageImportOptions& options);

// A grid of cols × rows cells over the inked area when the picture's own
// periods agree with that design size; none when they do not or a count is 0.
Result<std::optional<UserGrid>, ImageImportError> estimate_image_pitch(std::string_view bytes, std::uint32_t cols,
                                                                       std::uint32_t rows,
                                                                       const ImageImportOptions& options);

// The chart of the fine-lattice reader with its report; none when it declines.
Result<std::optional<ParsedChart>, ImageImportError> read_fine_lattice_image(std::string_view bytes,
                                                                             const ImageImportOptions& options);

// The recogniser behind the importers' contract.
std::shared_ptr<ImageRecogniser> make_image_recogniser();

// Installs the recogniser for the chart API and the PDF importer.
void install_image_recogniser();

}  // namespace velmorin::image
