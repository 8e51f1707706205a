/*
 * Finds the pixel pitch and extent of a printed grid from one-dimensional profiles of a grey
 * picture: ink counts per row and column, or summed brightness steps between neighbouring pixels.
 * A profile is centred on its mean, its autocorrelation is searched for the first strong lag, and
 * that lag can be sharpened at its multiples. estimate_pitch_autocorr joins pitch and extent of
 * both axes into a frame, using gradients as its mode asks, while ink_extent_grid tests the ink's
 * extent against cell counts given by the caller. Finding no grid is a successful result holding
 * an empty optional; errors come from the deadline checks or the gradient callback.
 */
#include "engine/image/grid/autocorr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "engine/image/base/numeric.h"
#include "engine/image/base/paper_polarity.h"
#include "engine/image/base/trace.h"

namespace velmorin::image {

namespace {

constexpr std::uint32_t kMinSide = 80;
constexpr std::size_t kMinProfile = 32;
constexpr std::size_t kFirstLag = 6;
constexpr std::size_t kLastLagCap = 60;
// A share of the profile's variance, since autocorr divides by it; a profile that repeats exactly
// scores about 1 at its period.
constexpr float kPeakFloor = 0.35f;
constexpr float kMinPeriod = 6.0f;

// At a quarter of the length, three quarters of the samples still overlap their shifted copy. 80
// entries allow lags up to 20, 400 entries stop at the cap of 60. The shortest profile accepted,
// 32 entries, gives 8, so the search from lag 6 has room and the minus one in
// refine_lag_by_multiples cannot wrap.
std::size_t largest_lag(std::size_t n) { return std::min(n / 4, kLastLagCap); }

// Strict on the left and not on the right, so a flat top counts once, at its first lag. Needs k of
// at least 1.
bool is_peak(const CentredProfile& c, std::size_t k) {
  const float a = c.autocorr(k);
  return a >= kPeakFloor && a > c.autocorr(k - 1) && a >= c.autocorr(k + 1);
}

using IndexSpan = std::optional<std::pair<std::size_t, std::size_t>>;

// The first and last index whose value reaches the threshold.
IndexSpan first_and_last_reaching(std::span<const std::uint32_t> profile, float threshold) {
  // Values below the threshold between the two ends do not split the span. A single hit gives
  // first equal to last, and callers decide whether that is enough.
  IndexSpan span;
  for (std::size_t i = 0; i < profile.size(); ++i) {
    if (static_cast<float>(profile[i]) < threshold) continue;
    if (!span) span = std::pair{i, i};
    span->second = i;
  }
  return span;
}

bool ratio_in_range(float px, float py) {
  const float ratio = px / py;
  return ratio >= 0.6f && ratio <= 1.7f;  // NaN fails both
}

}  // namespace

// Divides by the number of overlapping pairs rather than by n, so long lags are not marked down
// for having fewer pairs. Lags 0 and n or more yield 0, which lets callers probe k - 1 and k + 1
// without their own bounds checks.
float CentredProfile::autocorr(std::size_t k) const {
  const std::size_t n = values.size();
  if (k < 1 || k >= n) return 0.0f;
  float sum = 0.0f;
  for (std::size_t j = 0; j + k < n; ++j) sum += values[j] * values[j + k];
  return sum / static_cast<float>(n - k) / variance;
}

std::optional<CentredProfile> centred_profile(std::span<const std::uint32_t> profile) {
  if (profile.empty()) return std::nullopt;
  const float n = static_cast<float>(profile.size());
  float sum = 0.0f;
  for (const std::uint32_t v : profile) sum += static_cast<float>(v);
  const float mean = sum / n;
  CentredProfile centred;
  centred.values.reserve(profile.size());
  float squares = 0.0f;
  for (const std::uint32_t v : profile) {
    const float c = static_cast<float>(v) - mean;
    centred.values.push_back(c);
    squares += c * c;
  }
  centred.variance = squares / n;
  // A flat profile has no period, and its variance would be the divisor in autocorr. The negated
  // comparison also turns away NaN.
  if (!(centred.variance > 1.1920929e-7f)) return std::nullopt;
  return centred;
}

float refine_autocorr_peak(const CentredProfile& profile, std::size_t k) {
  const float a = k == 1 ? 0.0f : profile.autocorr(k - 1);
  const float b = profile.autocorr(k);
  const float c = profile.autocorr(k + 1);
  const float e = a - 2.0f * b + c;
  const float lag = static_cast<float>(k);
  // Three values nearly on a line have no usable vertex, and the division would blow up, so the
  // whole lag stands.
  if (std::fabs(e) > 1e-6f) return lag + (a - c) * 0.5f / e;
  return lag;
}

std::optional<float> first_autocorr_peak(std::span<const std::uint32_t> profile) {
  if (profile.size() < kMinProfile) return std::nullopt;
  const auto centred = centred_profile(profile);
  if (!centred) return std::nullopt;
  const std::size_t last = largest_lag(profile.size());
  for (std::size_t k = kFirstLag; k <= last; ++k) {
    // The first peak wins, not the highest, because multiples of the true period can score as well
    // or better. Refining lag 6 can land just below 6, hence the clamp, which also keeps the
    // result acceptable to refine_lag_by_multiples.
    if (is_peak(*centred, k)) return std::max(refine_autocorr_peak(*centred, k), kMinPeriod);
  }
  return std::nullopt;
}

// Measures the peak near t times the lag and divides by t, so an error in the peak's position
// shrinks by the same factor. Whenever no multiple confirms it, the lag comes back unchanged.
float refine_lag_by_multiples(std::span<const std::uint32_t> profile, float lag) {
  if (profile.size() < kMinProfile || lag < kMinPeriod) return lag;
  const auto centred = centred_profile(profile);
  if (!centred) return lag;
  // One below the largest lag, so that the right-hand neighbour read by is_peak stays within the
  // searched range.
  const std::size_t top = largest_lag(profile.size()) - 1;
  const std::uint32_t most = saturate_u32(std::floor(static_cast<float>(top) / lag));
  // Largest multiple first, as it divides the error most. With 400 entries top is 59, so a lag of
  // 12.3 starts at t = 4; below two multiples the loop does not run.
  for (std::uint32_t t = most; t >= 2; --t) {
    const std::uint32_t guess = round_to_u32(static_cast<float>(t) * lag);
    // The window of t pixels either way stands for one pixel of pitch either way. For lag 12.3 and
    // t = 4 the guess is 49 and lags 45 to 53 are searched.
    const std::size_t lo = std::max<std::size_t>(saturating_sub(guess, t), 7);
    const std::size_t hi = std::min<std::size_t>(std::size_t{guess} + t, top);
    std::optional<std::size_t> best;
    float best_value = 0.0f;
    for (std::size_t k = lo; k <= hi; ++k) {
      if (!is_peak(*centred, k)) continue;
      const float value = centred->autocorr(k);
      if (!best || value > best_value) {
        best = k;
        best_value = value;
      }
    }
    if (best) {
      const float q = refine_autocorr_peak(*centred, *best) / static_cast<float>(t);
      // A peak refined to 49.8 at t = 4 gives 12.45, close enough to 12.3 to be taken. A result
      // more than half a pixel off probably belongs to another pattern, so the next smaller
      // multiple is tried.
      if (std::fabs(q - lag) <= 0.5f) return std::max(q, kMinPeriod);
    }
  }
  return lag;
}

std::optional<float> profile_pitch(std::span<const std::uint32_t> profile) {
  const auto lag = first_autocorr_peak(profile);
  if (!lag) return std::nullopt;
  return refine_lag_by_multiples(profile, *lag);
}

std::optional<std::pair<std::size_t, std::size_t>> profile_extent(std::span<const std::uint32_t> profile) {
  if (profile.empty()) return std::nullopt;
  std::uint64_t sum = 0;
  for (const std::uint32_t v : profile) sum += v;
  const float n = static_cast<float>(profile.size());
  const float mean = static_cast<float>(sum) / n;
  float squares = 0.0f;
  for (const std::uint32_t v : profile) {
    const float d = static_cast<float>(v) - mean;
    squares += d * d;
  }
  const float sigma = std::sqrt(squares / n);
  // The second bound rules when the spread is under 0.4 of the mean: mean 100 with sigma 20 gives
  // 120, not 110, while sigma 60 gives 130. Small ripples in an even profile therefore do not mark
  // an extent.
  const auto reached = first_and_last_reaching(profile, std::max(mean + 0.5f * sigma, 1.2f * mean));
  // The last index is inclusive, and one lone line has no length to measure.
  if (!reached || reached->second <= reached->first) return std::nullopt;
  return reached;
}

Result<InkProfiles, ImageImportError> ink_profiles(const GreyImage& grey, bool light_paper, const Deadline& deadline) {
  InkProfiles profiles;
  profiles.row_ink.assign(grey.height, 0);
  profiles.col_ink.assign(grey.width, 0);
  std::uint32_t* cols = profiles.col_ink.data();
  const std::uint32_t width = grey.width;
  // is_ink_grey as the grey's top bit, turned over on light paper: the
  // compiler then counts many pixels at once.
  const std::uint32_t light = light_paper ? 1u : 0u;
  for (std::uint32_t y = 0; y < grey.height; ++y) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    const std::uint8_t* row = grey.pixels.data() + static_cast<std::size_t>(y) * width;
    std::uint32_t count = 0;
    for (std::uint32_t x = 0; x < width; ++x) {
      // On light paper grey 50 gives 0 ^ 1, ink, and grey 200 gives 1 ^ 1, paper; on dark paper
      // the two swap.
      const std::uint32_t ink = (std::uint32_t{row[x]} >> 7) ^ light;
      count += ink;
      cols[x] += ink;
    }
    profiles.row_ink[y] = count;
  }
  return profiles;
}

Result<InkProfiles, ImageImportError> area_ink_profiles(const GreyImage& grey, std::uint32_t x, std::uint32_t y,
                                                        std::uint32_t w, std::uint32_t h, const Deadline& deadline) {
  // The area is clipped to the picture, with the ends added in 64 bits so a huge w or h cannot
  // wrap. In a picture 100 wide, x = 90 and w = 20 leave 10 columns; an area wholly outside leaves
  // empty profiles. Indices in the result count from the clipped corner.
  const std::uint32_t x0 = std::min(x, grey.width), y0 = std::min(y, grey.height);
  const auto cw = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{x0} + w, grey.width) - x0);
  const auto ch = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{y0} + h, grey.height) - y0);
  InkProfiles counts;
  counts.row_ink.assign(ch, 0);
  counts.col_ink.assign(cw, 0);
  // The greys of 128 or more per row and column and the counts per 16
  // greys in one pass; on light paper the ink is the rest of the pixels.
  std::uint32_t* cols = counts.col_ink.data();
  std::array<std::uint64_t, 16> bins{};
  for (std::uint32_t j = 0; j < ch; ++j) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    const std::uint8_t* row = grey.pixels.data() + (std::size_t{y0} + j) * grey.width + x0;
    add_grey_bins(row, cw, bins);
    std::uint32_t dark = 0;
    for (std::uint32_t i = 0; i < cw; ++i) {
      const std::uint32_t top = std::uint32_t{row[i]} >> 7;
      dark += top;
      cols[i] += top;
    }
    counts.row_ink[j] = dark;
  }
  // Polarity is judged from the area's own greys, so it is known only after the pass. In a row of
  // 10 pixels with 7 at 128 or more, light paper turns the 7 into 3 ink pixels.
  if (is_light_paper(bins)) {
    for (std::uint32_t& v : counts.row_ink) v = cw - v;
    for (std::uint32_t& v : counts.col_ink) v = ch - v;
  }
  return counts;
}

namespace {

// Entry y of row_grad holds the steps between rows y and y + 1, and col_grad likewise for columns.
// The last entry of each stays 0, which keeps the profiles as long as the ink profiles and their
// indices comparable.
inline Result<GradientProfiles, ImageImportError> sum_gradient_profiles(const GreyImage& grey, const Deadline& deadline) {
  const std::uint32_t w = grey.width;
  const std::uint32_t h = grey.height;
  // Steps of at most 255 are summed in 32 bits, which the compiler adds many
  // at once, over runs short enough never to overflow, and the runs' sums in
  // 64 bits: along a row in runs of kRun pixels, down the columns in runs of
  // kRun rows.
  constexpr std::uint32_t kRun = UINT32_MAX / 255;
  const auto step = [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint32_t>(std::abs(a - b)); };
  std::vector<std::uint64_t> columns(w, 0);
  std::vector<std::uint32_t> run(w, 0);
  GradientProfiles profiles;
  profiles.row_grad.assign(h, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    const std::uint8_t* row = grey.pixels.data() + static_cast<std::size_t>(y) * w;
    if (y + 1 < h) {
      const std::uint8_t* next = row + w;
      std::uint64_t sum = 0;
      // Advancing by the rest of the row at most makes x0 land exactly on w, with no chance of
      // wrapping past it.
      for (std::uint32_t x0 = 0; x0 < w; x0 += std::min(kRun, w - x0)) {
        const std::uint32_t x1 = x0 + std::min(kRun, w - x0);
        std::uint32_t part = 0;
        for (std::uint32_t x = x0; x < x1; ++x) part += step(next[x], row[x]);
        sum += part;
      }
      profiles.row_grad[y] = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, UINT32_MAX));
    }
    std::uint32_t* across = run.data();
    for (std::uint32_t x = 0; x + 1 < w; ++x) across[x] += step(row[x + 1], row[x]);
    // Flushing also on the last row picks up a run that is not full; the exchange empties each sum
    // for the next run.
    if ((y + 1) % kRun == 0 || y + 1 == h) {
      for (std::uint32_t x = 0; x < w; ++x) columns[x] += std::exchange(across[x], 0);
    }
  }
  profiles.col_grad.resize(w);
  for (std::uint32_t x = 0; x < w; ++x) {
    // Sums too big for the 32-bit profile stick at its maximum instead of wrapping to a small
    // value.
    profiles.col_grad[x] = static_cast<std::uint32_t>(std::min<std::uint64_t>(columns[x], UINT32_MAX));
  }
  return profiles;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELMORIN_GRADIENTS_AVX2 1
// The same sums compiled again for AVX2, every call inlined into it, so that
// its loops take the wider registers.
__attribute__((target("avx2"), flatten)) Result<GradientProfiles, ImageImportError> sum_gradient_profiles_avx2(
    const GreyImage& grey, const Deadline& deadline) {
  return sum_gradient_profiles(grey, deadline);
}
#endif

}  // namespace

Result<GradientProfiles, ImageImportError> gradient_profiles(const GreyImage& grey, const Deadline& deadline) {
#ifdef VELMORIN_GRADIENTS_AVX2
  // The AVX2 code must run only on processors that have it, so the choice is made at run time. The
  // sums are integers, so both paths give identical profiles.
  if (detail::processor_runs_avx2()) return sum_gradient_profiles_avx2(grey, deadline);
#endif
  return sum_gradient_profiles(grey, deadline);
}

Result<GradientProfiles, ImageImportError> gradient_profiles_baseline(const GreyImage& grey, const Deadline& deadline) {
  return sum_gradient_profiles(grey, deadline);
}

Result<std::optional<AutocorrFrame>, ImageImportError> estimate_pitch_autocorr(const DecodedImage& image,
                                                                               AutocorrMode mode,
                                                                               const Deadline& deadline) {
  using Found = std::optional<AutocorrFrame>;
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  // Tested before to_grey, so a picture too small to use costs no conversion.
  if (image.width < kMinSide || image.height < kMinSide) return Found{};
  return estimate_pitch_autocorr(to_grey(image), mode, deadline);
}

Result<std::optional<AutocorrFrame>, ImageImportError> estimate_pitch_autocorr(const GreyImage& grey,
                                                                               AutocorrMode mode,
                                                                               const Deadline& deadline) {
  using Found = std::optional<AutocorrFrame>;
  if (grey.width < kMinSide || grey.height < kMinSide) return Found{};
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  auto ink = ink_profiles(grey, is_light_paper(grey), deadline);
  if (!ink) return fail(std::move(ink).error());
  GradientProfiles gradient;
  // Gradients are computed only if the mode asks for them. The returned pointer refers to the
  // local above, which outlives the call below.
  const auto gradient_of_grey = [&]() -> Result<const GradientProfiles*, ImageImportError> {
    auto grads = gradient_profiles(grey, deadline);
    if (!grads) return fail(std::move(grads).error());
    gradient = std::move(*grads);
    return &gradient;
  };
  return estimate_pitch_autocorr(grey.width, grey.height, *ink, gradient_of_grey, mode);
}

Result<std::optional<AutocorrFrame>, ImageImportError> estimate_pitch_autocorr(
    std::uint32_t width, std::uint32_t height, const InkProfiles& ink,
    const std::function<Result<const GradientProfiles*, ImageImportError>()>& gradient_counts, AutocorrMode mode) {
  using Found = std::optional<AutocorrFrame>;
  if (width < kMinSide || height < kMinSide) return Found{};
  // The plain first peaks serve mode 0 as they are; mode 1 refines them, and modes from 2 up
  // replace them with gradient pitches.
  std::optional<float> py = first_autocorr_peak(ink.row_ink);
  std::optional<float> px = first_autocorr_peak(ink.col_ink);
  std::span<const std::uint32_t> row_profile = ink.row_ink;
  std::span<const std::uint32_t> col_profile = ink.col_ink;
  bool rows_from_gradient = false;
  bool cols_from_gradient = false;
  std::optional<std::pair<std::size_t, std::size_t>> ink_row_extent, ink_col_extent;

  const auto mode_value = static_cast<std::uint8_t>(mode);
  if (mode_value == 1) {
    const auto py_before = py, px_before = px;
    if (py) py = refine_lag_by_multiples(ink.row_ink, *py);
    if (px) px = refine_lag_by_multiples(ink.col_ink, *px);
    trace_if(kDebugGrid, "[grid] autocorr ink pitch rows " + trace_optional(py_before) + " -> " + trace_optional(py) +
                             " cols " + trace_optional(px_before) + " -> " + trace_optional(px));
    if (!py || !px) {
      auto grads = gradient_counts();
      if (!grads) return fail(std::move(grads).error());
      const GradientProfiles& gradient = **grads;
      // Each axis falls back by itself, so rows may come from gradients while columns keep their
      // ink pitch. The profile is switched together with the pitch, since the extent is later
      // measured on it.
      if (!py) {
        py = profile_pitch(gradient.row_grad);
        if (py) {
          // The span outlives grads but not the profiles it points to, so the callback's object
          // must stay alive until this function returns.
          row_profile = gradient.row_grad;
          rows_from_gradient = true;
        }
      }
      if (!px) {
        px = profile_pitch(gradient.col_grad);
        if (px) {
          col_profile = gradient.col_grad;
          cols_from_gradient = true;
        }
      }
      if (rows_from_gradient || cols_from_gradient) {
        trace_if(kDebugGrid, std::string("[grid] autocorr gradient fallback: rows=") +
                                 (rows_from_gradient ? "true" : "false") + " cols=" +
                                 (cols_from_gradient ? "true" : "false") + " row pitch " + trace_optional(py) +
                                 " col pitch " + trace_optional(px));
      }
    }
  } else if (mode_value >= 2) {
    // Kept as a stand-by for an axis whose gradient profile shows no extent; the pitch itself
    // never falls back to ink here.
    ink_row_extent = profile_extent(ink.row_ink);
    ink_col_extent = profile_extent(ink.col_ink);
    auto grads = gradient_counts();
    if (!grads) return fail(std::move(grads).error());
    const GradientProfiles& gradient = **grads;
    py = profile_pitch(gradient.row_grad);
    px = profile_pitch(gradient.col_grad);
    row_profile = gradient.row_grad;
    col_profile = gradient.col_grad;
    rows_from_gradient = cols_from_gradient = true;
    trace_if(kDebugGrid, "[grid] autocorr gradient forced: row pitch " + trace_optional(py) + " col pitch " +
                             trace_optional(px));
  }

  if (!py || !px || !ratio_in_range(*px, *py)) return Found{};
  auto rows_extent = profile_extent(row_profile);
  auto cols_extent = profile_extent(col_profile);
  if (mode_value >= 2) {
    if (!rows_extent) rows_extent = ink_row_extent;
    if (!cols_extent) cols_extent = ink_col_extent;
  }
  if (!rows_extent || !cols_extent) return Found{};
  const auto y0 = static_cast<std::uint32_t>(rows_extent->first);
  const auto x0 = static_cast<std::uint32_t>(cols_extent->first);
  // The distance from the first to the last index, so lines at 10 and 410 with a pitch of 20 make
  // 400 / 20 = 20 rows.
  const auto h = static_cast<std::uint32_t>(rows_extent->second - rows_extent->first);
  const auto w = static_cast<std::uint32_t>(cols_extent->second - cols_extent->first);
  if (w < 40 || h < 40) return Found{};
  const std::uint32_t rows = round_to_u32(static_cast<float>(h) / *py);
  const std::uint32_t cols = round_to_u32(static_cast<float>(w) / *px);
  if (rows < 4 || cols < 4) return Found{};
  // The frame must cover at least 15 % of the picture, compared in 64-bit whole numbers. In a
  // picture of 1000 × 800 that is 120000 pixels, which 400 × 300 just meets.
  if (std::uint64_t{w} * h * 100 < std::uint64_t{width} * height * 15) return Found{};
  AutocorrFrame found;
  found.frame = GridFrame{x0, y0, w, h, 0.0f, 0.0f, *px, *py, cols, rows};
  found.rows_from_gradient = rows_from_gradient;
  found.cols_from_gradient = cols_from_gradient;
  return Found{found};
}

Result<std::optional<UserGrid>, ImageImportError> ink_extent_grid(const DecodedImage& image, std::uint32_t cols,
                                                                  std::uint32_t rows, const Deadline& deadline) {
  using Found = std::optional<UserGrid>;
  // Zero counts would be divisors in the agreement test below.
  if (cols == 0 || rows == 0) return Found{};
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  if (image.width < kMinSide || image.height < kMinSide) return Found{};
  const GreyImage grey = to_grey(image);
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  auto ink = ink_profiles(grey, is_light_paper(grey), deadline);
  if (!ink) return fail(std::move(ink).error());
  const auto py = first_autocorr_peak(ink->row_ink);
  const auto px = first_autocorr_peak(ink->col_ink);
  if (!py || !px || !ratio_in_range(*px, *py)) return Found{};

  // Each axis's extent measured against its own strongest count.
  const auto extent = [](const std::vector<std::uint32_t>& profile) -> IndexSpan {
    const std::uint32_t most = profile.empty() ? 0 : *std::max_element(profile.begin(), profile.end());
    if (most == 0) return std::nullopt;
    // Far looser than profile_extent, so sparsely marked edge lines still count. The floor of 1
    // keeps lines without ink out when the strongest count is small: 2 % of 30 is only 0.6.
    return first_and_last_reaching(profile, std::max(0.02f * static_cast<float>(most), 1.0f));
  };
  const auto ys = extent(ink->row_ink);
  const auto xs = extent(ink->col_ink);
  if (!ys || !xs) return Found{};
  // The pitch only vouches for the extent and does not shape the grid. Ink from 50 to 849 spans
  // 800 px, or 40 cells at pitch 20: a count of 42 is off by 0.048 and passes, 45 is off by 0.11
  // and fails. Stray ink far outside the chart stretches the span and tends to fail here too.
  const auto agrees = [](std::size_t first, std::size_t last, float pitch, std::uint32_t count) {
    const float span = static_cast<float>(last - first + 1);
    const float expected = static_cast<float>(count);
    return std::fabs(span / pitch - expected) / expected <= 0.08f;
  };
  if (!agrees(xs->first, xs->second, *px, cols) || !agrees(ys->first, ys->second, *py, rows)) return Found{};
  // The far edges lie one past the last inked index, so the grid covers that whole pixel. Corners
  // run clockwise from the top left.
  const float left = static_cast<float>(xs->first), right = static_cast<float>(xs->second + 1);
  const float top = static_cast<float>(ys->first), bottom = static_cast<float>(ys->second + 1);
  UserGrid grid;
  grid.corners = {GridPoint{left, top}, GridPoint{right, top}, GridPoint{right, bottom}, GridPoint{left, bottom}};
  grid.cols = cols;
  grid.rows = rows;
  return Found{grid};
}

}  // namespace velmorin::image
