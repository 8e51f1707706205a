// Fuzzes picture decoding and the grid stages: arbitrary bytes are decoded
// under small caps; a decoded picture goes through the paper test, the
// autocorrelation pitch in every mode, the frame from its ink profiles and,
// for small pictures, the whole grid detection. The same bytes, read as
// rule positions, feed the lattice fit. Errors are fine; crashes, hangs and
// broken invariants are not.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/image/base/paper_polarity.h"
#include "engine/image/decode/decode.h"
#include "engine/image/grid/autocorr.h"
#include "engine/image/grid/grid_detection.h"
#include "engine/image/grid/rule_lattice.h"
#include "engine/image/grid/rule_profiles.h"

namespace {

using namespace velmorin;
using namespace velmorin::image;

void check_frame(const GridFrame& frame, std::uint32_t width, std::uint32_t height) {
  if (frame.x > width || frame.y > height || frame.cols == 0 || frame.rows == 0) std::abort();
  if (!(frame.pitch_x > 0) || !(frame.pitch_y > 0)) std::abort();
}

void run_grid_stages(const DecodedImage& image) {
  const Deadline deadline = bounded_deadline(std::chrono::steady_clock::now() + std::chrono::seconds(10));
  for (const auto mode : {AutocorrMode::Ink, AutocorrMode::Refined, AutocorrMode::Gradient}) {
    auto found = estimate_pitch_autocorr(image, mode, deadline);
    if (!found) return;
    if (*found) check_frame((*found)->frame, image.width, image.height);
  }
  const GreyImage grey = to_grey(image);
  auto ink = ink_profiles(grey, is_light_paper(grey), deadline);
  if (!ink) return;
  if (const auto frame = frame_from_rule_profiles(ink->row_ink, ink->col_ink, image.width, image.height,
                                                  "ink-threshold", false, true)) {
    check_frame(*frame, image.width, image.height);
  }
  (void)ink_extent_grid(image, 10, 10, deadline);
  // The whole detection on small pictures only, to keep each run short.
  if (std::uint64_t{image.width} * image.height <= 256 * 256) {
    auto candidate = detect_grid(image, deadline);
    if (candidate && *candidate) check_frame((*candidate)->frame, image.width, image.height);
  }
}

void run_lattice_fit(const std::uint8_t* data, std::size_t size) {
  std::vector<float> rules;
  for (std::size_t i = 0; i + 1 < size && rules.size() < 600; i += 2) {
    rules.push_back(static_cast<float>(data[i] | (data[i + 1] << 8)) / 4.0f);
  }
  std::sort(rules.begin(), rules.end());
  const std::vector<float> faint(rules.begin(), rules.begin() + static_cast<std::ptrdiff_t>(rules.size() / 3));
  const auto lattice = fit_rule_lattice(rules, faint);
  if (lattice.size() > rules.size() * 4 + 8) std::abort();
  (void)split_double_pitch(rules, lattice);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto image = decode_image_bytes(bytes, std::nullopt, std::uint64_t{1} << 20, 2048);
  if (image) {
    const std::uint64_t expected = std::uint64_t{image->width} * image->height * bytes_per_pixel(image->layout);
    if (image->pixels.size() != expected) std::abort();
    run_grid_stages(*image);
  } else if (image.error().to_string().empty()) {
    std::abort();
  }
  run_lattice_fit(data, size);
  return 0;
}
