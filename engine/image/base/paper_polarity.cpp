#include "engine/image/base/paper_polarity.h"

#include <algorithm>
#include <array>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VELMORIN_GREY_BINS_AVX2 1
#endif

namespace velmorin::image {

namespace {

#ifdef VELMORIN_GREY_BINS_AVX2

// The counts of the first greys, thirty-two a step, added to `bins`; how
// many were counted (a whole number of steps). Each bin counts in a byte per
// lane, the lanes whose grey falls in it adding one, over at most 255 steps
// before the bytes are summed into the bins; eight bins at a time, so that
// their counts stay in registers.
__attribute__((target("avx2"))) std::size_t add_grey_bins_avx2(const std::uint8_t* greys, std::size_t n,
                                                               std::array<std::uint64_t, 16>& bins) {
  const __m256i low_four = _mm256_set1_epi8(0x0F);
  const __m256i zero = _mm256_setzero_si256();
  std::size_t i = 0;
  while (n - i >= 32) {
    const std::size_t steps = std::min<std::size_t>((n - i) / 32, 255);
    for (char first = 0; first < 16; first = static_cast<char>(first + 8)) {
      const __m256i k0 = _mm256_set1_epi8(first), k1 = _mm256_set1_epi8(static_cast<char>(first + 1));
      const __m256i k2 = _mm256_set1_epi8(static_cast<char>(first + 2));
      const __m256i k3 = _mm256_set1_epi8(static_cast<char>(first + 3));
      const __m256i k4 = _mm256_set1_epi8(static_cast<char>(first + 4));
      const __m256i k5 = _mm256_set1_epi8(static_cast<char>(first + 5));
      const __m256i k6 = _mm256_set1_epi8(static_cast<char>(first + 6));
      const __m256i k7 = _mm256_set1_epi8(static_cast<char>(first + 7));
      __m256i c0 = zero, c1 = zero, c2 = zero, c3 = zero, c4 = zero, c5 = zero, c6 = zero, c7 = zero;
      const std::uint8_t* at = greys + i;
      for (std::size_t s = 0; s < steps; ++s, at += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i bin = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_four);
        c0 = _mm256_sub_epi8(c0, _mm256_cmpeq_epi8(bin, k0));
        c1 = _mm256_sub_epi8(c1, _mm256_cmpeq_epi8(bin, k1));
        c2 = _mm256_sub_epi8(c2, _mm256_cmpeq_epi8(bin, k2));
        c3 = _mm256_sub_epi8(c3, _mm256_cmpeq_epi8(bin, k3));
        c4 = _mm256_sub_epi8(c4, _mm256_cmpeq_epi8(bin, k4));
        c5 = _mm256_sub_epi8(c5, _mm256_cmpeq_epi8(bin, k5));
        c6 = _mm256_sub_epi8(c6, _mm256_cmpeq_epi8(bin, k6));
        c7 = _mm256_sub_epi8(c7, _mm256_cmpeq_epi8(bin, k7));
      }
      const __m256i counts[8] = {c0, c1, c2, c3, c4, c5, c6, c7};
      for (std::size_t b = 0; b < 8; ++b) {
        const __m256i sums = _mm256_sad_epu8(counts[b], zero);
        bins[static_cast<std::size_t>(first) + b] += static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) +
                           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
                           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) +
                           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
      }
    }
    i += 32 * steps;
  }
  return i;
}

#endif

}  // namespace

void add_grey_bins(const std::uint8_t* greys, std::size_t n, std::array<std::uint64_t, 16>& bins) {
#ifdef VELMORIN_GREY_BINS_AVX2
  if (detail::processor_runs_avx2()) {
    const std::size_t counted = add_grey_bins_avx2(greys, n, bins);
    greys += counted;
    n -= counted;
  }
#endif
  add_grey_bins_plain(greys, n, bins);
}

void add_grey_bins_plain(const std::uint8_t* greys, std::size_t n, std::array<std::uint64_t, 16>& bins) {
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
