/*
 * Chooses at run time between two builds of the header's thin-run counts, one for the baseline and
 * one for AVX2. Each `_on` function asks runs_avx2, which agrees only when the caller wants AVX2
 * and widest_thin_run_vectors finds it; otherwise control falls through to the baseline call. Both
 * paths run the same templates and so give the same counts. Where the AVX2 copies are not built,
 * the `vectors` argument is ignored.
 */
#include "engine/image/grid/thin_runs.h"

#include <utility>

namespace velmorin::image::detail {

namespace {

// The byte comparison of grey thin runs: a jump of 16 or more.
auto grey_jumps(const std::uint8_t* grey) {
  // Symmetric in i and j, as row_bits_of needs: 100 against 116 differs, 100 against 115 does not.
  // Only the pointer is captured, so the picture must outlive the count.
  return [grey](std::size_t i, std::size_t j) { return bytes_far_apart(grey[i], grey[j]); };
}

Result<BandedThinRunCounts, ImageImportError> grey_bands_baseline(const std::uint8_t* grey, std::uint32_t width,
                                                                  std::uint32_t height,
                                                                  std::vector<std::uint32_t> x_edges,
                                                                  std::vector<std::uint32_t> y_edges,
                                                                  const Deadline& deadline) {
  // Each edge list needs at least two entries, since the count takes size() - 1 as its number of
  // bands: {0, 50, 120} makes two.
  return count_thin_runs_in_bands(width, height, std::move(x_edges), std::move(y_edges),
                                  row_bits_of(width, height, grey_jumps(grey)), deadline);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELMORIN_THIN_RUNS_AVX2 1

// The same templates compiled again for AVX2: every call the count makes is
// inlined into these (flatten), so that its loops take the wider registers;
// the copies the rest of the library calls keep the baseline's.
__attribute__((target("avx2"), flatten)) Result<ThinRunCounts, ImageImportError> colour_runs_avx2(
    const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height, const Deadline& deadline) {
  return count_thin_colour_runs(rgb, width, height, deadline);
}

// Must be reached only through runs_avx2: a processor without AVX2 would fault on these
// instructions.
__attribute__((target("avx2"), flatten)) Result<BandedThinRunCounts, ImageImportError> grey_bands_avx2(
    const std::uint8_t* grey, std::uint32_t width, std::uint32_t height, std::vector<std::uint32_t> x_edges,
    std::vector<std::uint32_t> y_edges, const Deadline& deadline) {
  return count_thin_runs_in_bands(width, height, std::move(x_edges), std::move(y_edges),
                                  row_bits_of(width, height, grey_jumps(grey)), deadline);
}

__attribute__((target("avx2"), flatten)) Result<ThinRunCounts, ImageImportError> sampled_colour_runs_avx2(
    const std::uint8_t* rgb, std::uint32_t picture_width, std::uint32_t x, std::uint32_t y, std::uint32_t w,
    std::uint32_t h, std::uint32_t stride, const Deadline& deadline) {
  // The plain form is called because count_sampled_thin_colour_runs would dispatch straight back
  // here, without end.
  return count_sampled_thin_colour_runs_plain(rgb, picture_width, x, y, w, h, stride, deadline);
}
#endif

bool runs_avx2(ThinRunVectors vectors) {
  return vectors == ThinRunVectors::Avx2 && widest_thin_run_vectors() == ThinRunVectors::Avx2;
}

}  // namespace

ThinRunVectors widest_thin_run_vectors() {
#ifdef VELMORIN_THIN_RUNS_AVX2
  // The processor is asked once, on the first call; the static's initialisation is thread-safe.
  static const ThinRunVectors widest =
      __builtin_cpu_supports("avx2") ? ThinRunVectors::Avx2 : ThinRunVectors::Baseline;
  return widest;
#else
  return ThinRunVectors::Baseline;
#endif
}

Result<ThinRunCounts, ImageImportError> count_thin_colour_runs_on(ThinRunVectors vectors, const std::uint8_t* rgb,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  const Deadline& deadline) {
#ifdef VELMORIN_THIN_RUNS_AVX2
  if (runs_avx2(vectors)) return colour_runs_avx2(rgb, width, height, deadline);
#else
  (void)vectors;
#endif
  return count_thin_colour_runs(rgb, width, height, deadline);
}

// Only the counted pixels are thinned, not the results: a 100 by 60 area at stride 4 gives 60 row
// counts of at most 25 and 100 column counts of at most 15.
Result<ThinRunCounts, ImageImportError> count_sampled_thin_colour_runs_on(
    ThinRunVectors vectors, const std::uint8_t* rgb, std::uint32_t picture_width, std::uint32_t x, std::uint32_t y,
    std::uint32_t w, std::uint32_t h, std::uint32_t stride, const Deadline& deadline) {
#ifdef VELMORIN_THIN_RUNS_AVX2
  if (runs_avx2(vectors)) return sampled_colour_runs_avx2(rgb, picture_width, x, y, w, h, stride, deadline);
#else
  (void)vectors;
#endif
  return count_sampled_thin_colour_runs_plain(rgb, picture_width, x, y, w, h, stride, deadline);
}

Result<BandedThinRunCounts, ImageImportError> count_grey_thin_runs_in_bands_on(
    ThinRunVectors vectors, const std::uint8_t* grey, std::uint32_t width, std::uint32_t height,
    std::vector<std::uint32_t> x_edges, std::vector<std::uint32_t> y_edges, const Deadline& deadline) {
#ifdef VELMORIN_THIN_RUNS_AVX2
  // The edges are moved only when this branch returns, so the baseline call below still receives
  // them whole.
  if (runs_avx2(vectors)) return grey_bands_avx2(grey, width, height, std::move(x_edges), std::move(y_edges), deadline);
#else
  (void)vectors;
#endif
  return grey_bands_baseline(grey, width, height, std::move(x_edges), std::move(y_edges), deadline);
}

}  // namespace velmorin::image::detail
