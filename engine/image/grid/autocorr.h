#pragma once
// Cell pitch from the periodicity of ink: a printed chart repeats every cell,
// so the ink pixels per row and per column rise and fall with the pitch. The
// first strong peak of each profile's normalised autocorrelation is the
// period; higher multiples can refine it, and brightness-gradient profiles
// stand in where ink gives none.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/core/quad_grid.h"
#include "engine/image/base/deadline.h"
#include "engine/image/base/pixels.h"
#include "engine/image/base/pixels.h"
#include "engine/image/grid/grid_frame.h"
#include "engine/import/image_recogniser.h"

namespace velmorin::image {

// A profile's values minus their mean, with their variance.
struct CentredProfile {
  std::vector<float> values;
  float variance = 0;

  std::size_t size() const { return values.size(); }
  // The normalised autocorrelation at lag k; 0 outside 1..size−1.
  float autocorr(std::size_t k) const;
};

enum class AutocorrMode : std::uint8_t {
  Ink = 0,       // ink profiles only
  Refined = 1,   // ink refined by multiples, gradient fallback per missing axis
  Gradient = 2,  // gradient profiles on both axes (as is any larger value)
};

struct AutocorrFrame {
  GridFrame frame;
  bool rows_from_gradient = false;
  bool cols_from_gradient = false;
  bool operator==(const AutocorrFrame&) const = default;
};

// Ink pixels per pixel row and per pixel column.
struct InkProfiles {
  std::vector<std::uint32_t> row_ink;
  std::vector<std::uint32_t> col_ink;
};

// Summed absolute grey steps to the next row (per row) and to the next column
// (per column); the last entry of each is 0. Sums saturate.
struct GradientProfiles {
  std::vector<std::uint32_t> row_grad;
  std::vector<std::uint32_t> col_grad;
};

// The lattice whose periods are the two profiles' autocorrelation pitches,
// spanning the inked extent. None for a picture under 80 px a side, profiles
// without a period, periods further apart than 0.6..1.7, an extent under 40 px
// or 4 cells, or a lattice over less than 15% of the picture. The only error
// is Timeout.
Result<std::optional<AutocorrFrame>, ImageImportError> estimate_pitch_autocorr(const DecodedImage& image,
                                                                               AutocorrMode mode,
                                                                               const Deadline& deadline);

// estimate_pitch_autocorr on the image's grey (to_grey of it).
Result<std::optional<AutocorrFrame>, ImageImportError> estimate_pitch_autocorr(const GreyImage& grey,
                                                                               AutocorrMode mode,
                                                                               const Deadline& deadline);

// estimate_pitch_autocorr of a width × height grey from its counts, made by
// the caller once for several runs: `ink` is ink_profiles of the grey on its
// own paper (is_light_paper), and `gradient` gives gradient_profiles of it,
// asked for only by the modes that read them.
Result<std::optional<AutocorrFrame>, ImageImportError> estimate_pitch_autocorr(
    std::uint32_t width, std::uint32_t height, const InkProfiles& ink,
    const std::function<Result<const GradientProfiles*, ImageImportError>()>& gradient, AutocorrMode mode);

// Whether an autocorrelation lattice of cols × rows cells covers the inked
// area within 8% per axis; the grid over that area when it does.
Result<std::optional<UserGrid>, ImageImportError> ink_extent_grid(const DecodedImage& image, std::uint32_t cols,
                                                                  std::uint32_t rows, const Deadline& deadline);

// Ink profiles of a grey image on the given paper; deadline checked before
// every pixel row.
Result<InkProfiles, ImageImportError> ink_profiles(const GreyImage& grey, bool light_paper, const Deadline& deadline);

// ink_profiles of the rectangle of a grey image (clipped to it) on the
// rectangle's own paper (is_light_paper of it): those of its crop, counted
// in place. Deadline checked before every pixel row.
Result<InkProfiles, ImageImportError> area_ink_profiles(const GreyImage& grey, std::uint32_t x, std::uint32_t y,
                                                        std::uint32_t w, std::uint32_t h, const Deadline& deadline);

// Deadline checked before every pixel row. On AVX2 where the processor runs
// it; gradient_profiles_baseline on the x86-64 baseline's registers alone.
// Both give the same sums.
Result<GradientProfiles, ImageImportError> gradient_profiles(const GreyImage& grey, const Deadline& deadline);
Result<GradientProfiles, ImageImportError> gradient_profiles_baseline(const GreyImage& grey, const Deadline& deadline);

// The first lag from 6 to min(n/4, 60) whose autocorrelation is at least 0.35
// and a local peak, refined by a parabola and at least 6. None for fewer than
// 32 values, a flat profile or no such lag.
std::optional<float> first_autocorr_peak(std::span<const std::uint32_t> profile);

// first_autocorr_peak, then refine_lag_by_multiples.
std::optional<float> profile_pitch(std::span<const std::uint32_t> profile);

// The lag re-measured from the strongest peak near its highest multiple that
// agrees within 0.5 px; the lag itself when none does.
float refine_lag_by_multiples(std::span<const std::uint32_t> profile, float lag);

// The peak position by parabolic interpolation around integer lag k.
float refine_autocorr_peak(const CentredProfile& profile, std::size_t k);

// None for a flat profile (variance 2^−23 or less).
std::optional<CentredProfile> centred_profile(std::span<const std::uint32_t> profile);

// First and last index whose value reaches max(mean + σ/2, 1.2·mean); none
// when no value does or they coincide.
std::optional<std::pair<std::size_t, std::size_t>> profile_extent(std::span<const std::uint32_t> profile);

}  // namespace velmorin::image
