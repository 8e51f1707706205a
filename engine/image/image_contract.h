#pragma once
// The recogniser's options, its error type, the decoded-image model and the
// time budget of one recognition call.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace velmorin {

using ImportDeadline = std::optional<std::chrono::steady_clock::time_point>;

struct ImageImportOptions {
  // Largest accepted width·height; absent = no pixel cap.
  std::optional<std::uint64_t> max_pixels = 72'000'000;
  // Thread brand the chart's palette is matched to.
  std::string brand = "DMC";
  // Largest accepted width and height; absent = no side cap.
  std::optional<std::uint32_t> max_side = 30'000;
  // Wall time allowed to one call.
  std::optional<std::chrono::nanoseconds> time_budget = std::chrono::seconds(300);
  // Record a 4×4 shape signature per cell (and skip the refold step).
  bool shape_signatures = false;
  // Read cells on a user grid with the alternative (Lab) reader.
  bool lab_user_grid_cells = false;
};

// The recogniser's defaults.
ImageImportOptions default_image_import_options();

struct ImageImportError {
  enum class Kind { Decode, Io, ImageTooLarge, UserGridTooLarge, TimeBudget };

  Kind kind = Kind::Decode;
  std::string detail;        // the codec's or the I/O layer's message
  std::uint64_t amount = 0;  // pixels, or user-grid cells
  std::uint64_t cap = 0;     // the user-grid cell cap

  static ImageImportError decode(std::string detail) { return {Kind::Decode, std::move(detail), 0, 0}; }
  static ImageImportError io(std::string detail) { return {Kind::Io, std::move(detail), 0, 0}; }
  static ImageImportError image_too_large(std::uint64_t pixels) { return {Kind::ImageTooLarge, {}, pixels, 0}; }
  static ImageImportError user_grid_too_large(std::uint64_t cells, std::uint64_t cap) {
    return {Kind::UserGridTooLarge, {}, cells, cap};
  }
  static ImageImportError time_budget() { return {Kind::TimeBudget, {}, 0, 0}; }

  // "image decoding failed: {}", "I/O error: {}", "image too large: {} px
  // exceeds budget", "user grid too large: {} cells exceeds the {}-cell cap"
  // or "parse exceeded time budget".
  std::string to_string() const;
};

// How the pixels of a decoded image are laid out. 16-bit channels and floats
// are stored in the machine's byte order.
enum class PixelLayout : std::uint8_t {
  Grey8,
  GreyAlpha8,
  Rgb8,
  Rgba8,
  Grey16,
  GreyAlpha16,
  Rgb16,
  Rgba16,
  RgbF32,
  RgbaF32,
};

// 1, 2, 3, 4, 2, 4, 6, 8, 12 or 16.
std::size_t bytes_per_pixel(PixelLayout layout);

// A decoded raster in the layout its codec produced: rows top to bottom,
// width · bytes_per_pixel bytes a row, no padding.
struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelLayout layout = PixelLayout::Rgb8;
  std::vector<std::uint8_t> pixels;
};

// True for png, jpg, jpeg, webp, gif, bmp, tif and tiff (one leading dot
// allowed), ignoring ASCII case only.
bool is_supported_image_extension(std::string_view extension);

// ".png / .jpg / .jpeg / .webp / .gif / .bmp / .tif / .tiff".
std::string supported_image_extensions_text();

// Now plus the options' time budget, or no deadline when the options carry no
// budget. A budget beyond what the clock can hold gives no deadline.
ImportDeadline image_deadline(const ImageImportOptions& options);

// TimeBudget once a present deadline has been reached.
Result<void, ImageImportError> check_image_deadline(const ImportDeadline& deadline);

}  // namespace velmorin
