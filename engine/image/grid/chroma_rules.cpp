/*
 * Counts thin colour runs along every row and column, builds a frame from the two profiles and
 * chooses between it and the grey frame passed in.
 */
#include "engine/image/grid/chroma_rules.h"

#include <string>
#include <vector>

#include "engine/image/base/pixels.h"
#include "engine/image/base/trace.h"
#include "engine/image/grid/rule_profiles.h"
#include "engine/image/grid/thin_runs.h"

namespace velmorin::image {

Result<GridFrame, ImageImportError> find_chroma_rule_frame(const DecodedImage& image, const GridFrame& rule_width,
                                                           bool debug, const Deadline& deadline) {
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  // Pictures already in 8-bit RGB are read in place.
  RgbImage converted;
  // Points into the caller's image or into `converted`, which is declared outside the branch so
  // that its buffer lives as long as the pointer.
  const std::uint8_t* pixels = image.pixels.data();
  if (image.layout != PixelLayout::Rgb8) {
    converted = to_rgb8(image);
    pixels = converted.pixels.data();
  }
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  auto counts = detail::count_thin_colour_runs_on(detail::widest_thin_run_vectors(), pixels, image.width,
                                                  image.height, deadline);
  if (!counts) return fail(std::move(counts).error());
  const std::vector<std::uint32_t>& rows = counts->rows;
  const std::vector<std::uint32_t>& cols = counts->cols;
  const auto chroma = frame_from_rule_profiles(rows, cols, image.width, image.height, "rule-chroma", debug, true);
  // No frame in the colour profiles is not an error: the grey frame stands.
  if (!chroma) return rule_width;
  const auto f = [](std::uint32_t v) { return static_cast<float>(v); };
  // Against a frame of 40 × 40, one of 50 × 40 wins, since 50 reaches 1.25 × 40. One of 60 × 39
  // loses, because neither axis may have fewer cells.
  const bool larger = chroma->cols >= rule_width.cols && chroma->rows >= rule_width.rows &&
                      (f(chroma->cols) >= 1.25f * f(rule_width.cols) || f(chroma->rows) >= 1.25f * f(rule_width.rows));
  if (!larger) return rule_width;
  if (debug) {
    write_trace("[grid] " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                " chroma rule frame adopted: " + std::to_string(chroma->cols) + "x" + std::to_string(chroma->rows) +
                " over " + std::to_string(rule_width.cols) + "x" + std::to_string(rule_width.rows));
  }
  return *chroma;
}

}  // namespace velmorin::image
