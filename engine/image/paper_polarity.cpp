/*
 * Decides from a 16-bin grey histogram whether the paper is light, calling it dark only when a
 * dark peak and some bright pixels occur together.
 */
#include "engine/image/paper_polarity.h"

#include <array>
#include <cstdint>

namespace velmorin::image {

bool is_light_paper(const GreyImage& grey) {
  std::array<std::uint64_t, 16> bins{};
  for (const std::uint8_t v : grey.pixels) ++bins[v / 16];
  const std::uint64_t total = grey.pixels.size();
  if (total == 0) return true;
  std::size_t modal = 0;
  for (std::size_t i = 1; i < bins.size(); ++i) {
    if (bins[i] >= bins[modal]) modal = i;  // ties go to the brighter bin
  }
  // Bins 0 to 5 hold greys 0 to 95; an all-black picture lacks bright pixels and counts as light.
  const bool dark_ground = modal <= 5 && bins[modal] * 100 >= total * 35;
  std::uint64_t bright = 0;
  for (std::size_t i = 8; i < bins.size(); ++i) bright += bins[i];
  const bool bright_present = bright * 100 >= total * 5;
  return !(dark_ground && bright_present);
}

}  // namespace velmorin::image
