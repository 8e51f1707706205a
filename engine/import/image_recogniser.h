#pragma once
// The image recogniser's contract: the options of one recognition call (its
// errors are the importers' ImportError), the decoded-image model, and the one
// interface through which the chart API and the PDF importer's raster
// fallback reach the recogniser. The recogniser implements ImageRecogniser
// and is installed with set_image_recogniser; until then the built-in
// stand-in refuses every call as not built yet.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/chart.h"
#include "engine/core/quad_grid.h"
#include "engine/core/result.h"
#include "engine/core/source_kind.h"
#include "engine/import/import_deadline.h"
#include "engine/import/import_error.h"

namespace velmorin {

// The settings of one recognition call.
struct ImageImportOptions {
  std::optional<std::uint64_t> max_pixels = 72'000'000;  // largest width * height; absent = no pixel cap
  std::string brand = "DMC";                              // thread brand the chart's palette is matched to
  std::optional<std::uint32_t> max_side = 30'000;         // largest width and height; absent = no side cap
  std::optional<std::chrono::nanoseconds> time_budget = std::chrono::seconds(300);  // absent = no deadline
  // The assembly's cell reader records a 4x4 shape signature per cell and
  // skips the refold step.
  bool shape_signatures = false;
  // Cells on a user-supplied grid are read with the alternative (Lab) reader.
  bool lab_user_grid_cells = false;
};

// The recogniser's defaults (the member defaults above).
ImageImportOptions default_image_import_options();

// Cells a user grid on an image may hold.
inline constexpr std::uint64_t kImageUserGridCellCap = 4'000'000;

// The options' time budget from now, or no deadline.
ImportDeadline image_deadline(const ImageImportOptions& options);

// The pixel layouts a decoder may produce; 16-bit and float samples are
// stored in the machine's byte order.
enum class PixelLayout { Grey8, GreyAlpha8, Rgb8, Rgba8, Grey16, GreyAlpha16, Rgb16, Rgba16, RgbF32, RgbaF32 };

// Bytes per pixel of a layout: 1, 2, 3, 4, 2, 4, 6, 8, 12, 16 in the order above.
std::size_t bytes_per_pixel(PixelLayout layout);

// A decoded raster: rows top to bottom, no padding, in the decoder's layout.
struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelLayout layout = PixelLayout::Rgb8;
  std::vector<std::uint8_t> pixels;
};

// An encoding the caller names instead of letting the decoder guess it.
enum class ImageFormat { Png, Jpeg, Jpeg2000, Webp, Gif, Bmp, Tiff };

// The recogniser as the chart API and the PDF importer reach it. Every call
// runs on the calling thread and keeps no state between calls; the caller
// owns the bytes or the image it passes in.
class ImageRecogniser {
 public:
  virtual ~ImageRecogniser() = default;

  // Decodes bytes of the given format (guessed from the content when none)
  // under the pixel and side caps.
  virtual Result<DecodedImage, ImageImportError> decode_image_bytes(std::string_view bytes,
                                                                    std::optional<ImageFormat> format,
                                                                    std::optional<std::uint64_t> max_pixels,
                                                                    std::optional<std::uint32_t> max_side) = 0;

  // decode_image_bytes with the format guessed and the options' caps.
  virtual Result<DecodedImage, ImageImportError> decode_image_with_options(std::string_view bytes,
                                                                           const ImageImportOptions& options) = 0;

  // The whole automatic import of encoded bytes; the chart carries its
  // diagnostics record.
  virtual Result<ParsedChart, ImageImportError> import_image_bytes(std::string_view bytes,
                                                                   const ImageImportOptions& options) = 0;

  // import_image_bytes' chart alone, without diagnostics record.
  virtual Result<Chart, ImageImportError> import_image_bytes_chart_only(std::string_view bytes,
                                                                        const ImageImportOptions& options) = 0;

  // The automatic import of a raster the caller decoded (size caps checked
  // first); the chart carries its diagnostics record.
  virtual Result<ParsedChart, ImageImportError> import_decoded_image(const DecodedImage& image,
                                                                     const ImageImportOptions& options) = 0;

  // Finds the chart grid on a decoded image and reads the chart under the
  // caller's deadline (no diagnostics record).
  virtual Result<Chart, ImageImportError> adopt_grid_on_pixels(const DecodedImage& image,
                                                               const ImageImportOptions& options,
                                                               const ImportDeadline& deadline) = 0;

  // Reads the chart cell by cell on the user's grid of a decoded image under
  // the caller's deadline (no diagnostics record).
  virtual Result<Chart, ImageImportError> assemble_on_user_grid(const DecodedImage& image, const UserGrid& grid,
                                                                const ImageImportOptions& options,
                                                                const ImportDeadline& deadline) = 0;

  // The full user-grid import of encoded bytes (a grid above the cell cap is
  // refused before decoding); the chart carries its diagnostics record.
  virtual Result<ParsedChart, ImageImportError> import_image_with_user_grid(std::string_view bytes,
                                                                            const UserGrid& grid,
                                                                            const ImageImportOptions& options) = 0;

  // A grid of cols x rows cells over the inked area when the image's own
  // periods agree with that design size; nothing otherwise or when either
  // count is 0.
  virtual Result<std::optional<UserGrid>, ImageImportError> estimate_image_pitch(
      std::string_view bytes, std::uint32_t cols, std::uint32_t rows, const ImageImportOptions& options) = 0;

  // The chart of the fine-lattice reader with its report, or nothing when the
  // reader declines.
  virtual Result<std::optional<ParsedChart>, ImageImportError> read_fine_lattice_image(
      std::string_view bytes, const ImageImportOptions& options) = 0;
};

// The recogniser in use: the installed one, else the built-in stand-in that
// answers every call with Unsupported "image import is not built yet".
std::shared_ptr<ImageRecogniser> image_recogniser();

// Installs a recogniser (nullptr restores the stand-in); returns the previous.
std::shared_ptr<ImageRecogniser> set_image_recogniser(std::shared_ptr<ImageRecogniser> recogniser);

}  // namespace velmorin
