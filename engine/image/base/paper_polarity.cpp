#include "engine/image/base/paper_polarity.h"

#include <array>
#include <cstdint>

namespace velmorin::image {

void add_grey_bins(const std::uint8_t* greys, std::size_t n, std::array<std::uint64_t, 16>& bins) {
  // Four histograms over alternate pixels, summed after: one alone makes
  // each count wait on the one before.
  std::array<std::array<std::uint64_t, 16>, 4> part{};
  const std::uint8_t* p = greys;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++part[0][p[i] / 16];
    ++part[1][p[i + 1] / 16];
    ++part[2][p[i + 2] / 16];
    ++part[3][p[i + 3] / 16];
  }
  for (; i < n; ++i) ++part[0][p[i] / 16];
  for (std::size_t b = 0; b < bins.size(); ++b) bins[b] += part[0][b] + part[1][b] + part[2][b] + part[3][b];
}

bool is_light_paper(const GreyImage& grey) {
  std::array<std::uint64_t, 16> bins{};
  add_grey_bins(grey.pixels.data(), grey.pixels.size(), bins);
  return is_light_paper(bins);
}

bool is_light_paper(const std::array<std::uint64_t, 16>& bins) {
  std::uint64_t total = 0;
  for (const std::uint64_t n : bins) total += n;
  if (total == 0) return true;
  std::size_t modal = 0;
  for (std::size_t i = 1; i < bins.size(); ++i) {
    if (bins[i] >= bins[modal]) modal = i;  // ties go to the brighter bin
  }
  const bool dark_ground = modal <= 5 && bins[modal] * 100 >= total * 35;
  std::uint64_t bright = 0;
  for (std::size_t i = 8; i < bins.size(); ++i) bright += bins[i];
  const bool bright_present = bright * 100 >= total * 5;
  return !(dark_ground && bright_present);
}

}  // namespace velmorin::image
