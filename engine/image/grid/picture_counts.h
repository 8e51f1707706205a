#pragma once
// What the grid searches of one detection count over the whole picture,
// counted once and shared among them: the picture's grey, its thin-rule,
// paper and ink counts split at the detection windows' edges, its ink
// profiles on its own paper and its gradient profiles, each made the first
// time a search asks for it.

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/image/base/deadline.h"
#include "engine/image/base/pixels.h"
#include "engine/image/grid/autocorr.h"
#include "engine/image/grid/continuation.h"

namespace velmorin::image {

class PictureCounts {
 public:
  // The counts of `image` (which must outlive them), split at the edges of
  // `windows`; `made_grey` is the picture's grey (to_grey of it) when the
  // caller has made it already, or empty.
  PictureCounts(const DecodedImage& image, std::vector<PixelRect> windows, std::optional<GreyImage> made_grey);

  const DecodedImage& image() const { return m_image; }

  // The picture's grey, made again when it was let go.
  const GreyImage& grey();

  // Lets the grey go before a step that copies large parts of the picture,
  // so that it never adds to the memory such a copy takes; the counts made
  // from it stay.
  void release_grey() { m_grey.reset(); }

  // The grey's counts split at the windows' edges and the picture's (so that
  // they serve the whole picture as one window too). Errors: Timeout.
  Result<const WindowProfiles*, ImageImportError> windows(const Deadline& deadline);

  // is_light_paper of the grey. Errors: Timeout.
  Result<bool, ImageImportError> light_paper(const Deadline& deadline);

  // ink_profiles of the grey on its own paper. Errors: Timeout.
  Result<const InkProfiles*, ImageImportError> ink(const Deadline& deadline);

  // thin_rule_profiles of the grey. Errors: Timeout.
  Result<ThinRuleProfiles, ImageImportError> thin(const Deadline& deadline);

  // area_ink_profiles of a rectangle of the grey. Errors: Timeout.
  Result<InkProfiles, ImageImportError> area_ink(const PixelRect& area, const Deadline& deadline);

  // gradient_profiles of the grey. Errors: Timeout.
  Result<const GradientProfiles*, ImageImportError> gradient(const Deadline& deadline);

  // estimate_pitch_autocorr of the picture. Errors: Timeout.
  Result<std::optional<AutocorrFrame>, ImageImportError> autocorr(AutocorrMode mode, const Deadline& deadline);

 private:
  PixelRect whole() const { return {0, 0, m_image.width, m_image.height}; }

  const DecodedImage& m_image;
  std::vector<PixelRect> m_windows;
  std::optional<GreyImage> m_grey;
  std::optional<WindowProfiles> m_counts;
  std::optional<bool> m_light;
  std::optional<InkProfiles> m_ink;
  std::optional<GradientProfiles> m_gradient;
};

}  // namespace velmorin::image
