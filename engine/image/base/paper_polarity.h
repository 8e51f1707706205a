#pragma once
// Whether a chart picture is dark ink on light paper (the usual case) or light
// ink on a dark ground. Every stage that counts ink on a grey image asks this
// first: on light paper ink is grey < 128, on dark paper grey ≥ 128.

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/image/base/pixels.h"

namespace velmorin::image {

// False only when the modal brightness (16 bins of 16 greys, the brighter bin
// winning ties) is dark (below 96), holds at least 35% of the pixels, and at
// least 5% of the pixels are bright (128 or more). An empty image is light.
bool is_light_paper(const GreyImage& grey);

// Adds the counts of the `n` greys per 16 greys (bin g / 16) to `bins`:
// thirty-two greys a step in AVX2 registers where the processor runs AVX2
// (detail::processor_runs_avx2()), the rest as add_grey_bins_plain does.
void add_grey_bins(const std::uint8_t* greys, std::size_t n, std::array<std::uint64_t, 16>& bins);

// The same counts grey by grey.
void add_grey_bins_plain(const std::uint8_t* greys, std::size_t n, std::array<std::uint64_t, 16>& bins);

// is_light_paper of the pixels whose counts per 16 greys are `bins`.
bool is_light_paper(const std::array<std::uint64_t, 16>& bins);

// The ink test that goes with the paper.
inline bool is_ink_grey(std::uint8_t grey, bool light_paper) { return light_paper ? grey < 128 : grey >= 128; }

}  // namespace velmorin::image
