/*
 * Looks for grid rules by colour change and prefers the frame they give when it has clearly more
 * cells. A pixel in a narrow horizontal run of similar colour votes for its column, one in a
 * narrow vertical run for its row, and frame_from_rule_profiles turns both tallies into a frame.
 * Otherwise the caller's frame is returned unchanged; the only error raised here is the
 * deadline's.
 */
#include "engine/image/chroma_rules.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/image/pixels.h"
#include "engine/image/rule_profiles.h"
#include "engine/image/trace.h"

namespace velmorin::image {

namespace {

// Channels are compared one by one, so two colours of equal brightness can still differ.
bool colour_jump(const std::uint8_t* a, const std::uint8_t* b) {
  return std::abs(a[0] - b[0]) >= 16 || std::abs(a[1] - b[1]) >= 16 || std::abs(a[2] - b[2]) >= 16;
}

// Steps 1..4 to the first colour change along (dx, dy), the border counting
// as one; 0 when none.
std::uint32_t steps_to_change(const RgbImage& rgb, std::int64_t x, std::int64_t y, int dx, int dy) {
  const std::uint8_t* here = &rgb.pixels[(static_cast<std::size_t>(y) * rgb.width + static_cast<std::size_t>(x)) * 3];
  for (std::int64_t k = 1; k <= 4; ++k) {
    const std::int64_t nx = x + k * dx, ny = y + k * dy;
    if (nx < 0 || ny < 0 || nx >= rgb.width || ny >= rgb.height) return static_cast<std::uint32_t>(k);
    const std::uint8_t* there =
        &rgb.pixels[(static_cast<std::size_t>(ny) * rgb.width + static_cast<std::size_t>(nx)) * 3];
    // Compared with the starting pixel, not the previous one, so a soft edge adds up: a ramp of 6
    // per pixel counts as a change at step 3 (18).
    if (colour_jump(here, there)) return static_cast<std::uint32_t>(k);
  }
  return 0;
}

// Both counts include the pixel's own place, hence the minus 1: the left pixel of a 2-pixel line
// has a = 1 and b = 2. A 0 means no change was found, so it must not pass as a short distance.
bool thin_run(std::uint32_t a, std::uint32_t b) { return a > 0 && b > 0 && a + b - 1 <= 4; }

}  // namespace

Result<GridFrame, ImageImportError> find_chroma_rule_frame(const DecodedImage& image, const GridFrame& rule_width,
                                                           bool debug, const Deadline& deadline) {
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  const RgbImage rgb = to_rgb8(image);
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  std::vector<std::uint32_t> rows(rgb.height, 0), cols(rgb.width, 0);
  for (std::uint32_t y = 0; y < rgb.height; ++y) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    for (std::uint32_t x = 0; x < rgb.width; ++x) {
      if (thin_run(steps_to_change(rgb, x, y, -1, 0), steps_to_change(rgb, x, y, 1, 0))) ++cols[x];
      if (thin_run(steps_to_change(rgb, x, y, 0, -1), steps_to_change(rgb, x, y, 0, 1))) ++rows[y];
    }
  }
  const auto chroma = frame_from_rule_profiles(rows, cols, rgb.width, rgb.height, "rule-chroma", debug, true);
  if (!chroma) return rule_width;
  const auto f = [](std::uint32_t v) { return static_cast<float>(v); };
  // Neither side may shrink and one must grow by a quarter: 100x60 replaces 80x60, 99x70 does not.
  const bool larger = chroma->cols >= rule_width.cols && chroma->rows >= rule_width.rows &&
                      (f(chroma->cols) >= 1.25f * f(rule_width.cols) || f(chroma->rows) >= 1.25f * f(rule_width.rows));
  if (!larger) return rule_width;
  if (debug) {
    write_trace("[grid] " + std::to_string(rgb.width) + "x" + std::to_string(rgb.height) +
                " chroma rule frame adopted: " + std::to_string(chroma->cols) + "x" + std::to_string(chroma->rows) +
                " over " + std::to_string(rule_width.cols) + "x" + std::to_string(rule_width.rows));
  }
  return *chroma;
}

}  // namespace velmorin::image
