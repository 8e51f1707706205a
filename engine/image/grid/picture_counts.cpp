/*
 * Keeps one picture's grey and the counts taken from it, filling the memos as they are first asked
 * for. Requests run down a chain, from autocorr to ink, light_paper, windows and grey, while
 * gradient goes to the grey directly. An error from a counting step is returned before its memo is
 * written, so a later call tries again. The pointers handed out lead into the memos, so they last
 * no longer than this object.
 */
#include "engine/image/grid/picture_counts.h"

#include <utility>

#include "engine/image/base/paper_polarity.h"

namespace velmorin::image {

PictureCounts::PictureCounts(const DecodedImage& image, std::vector<PixelRect> windows,
                             std::optional<GreyImage> made_grey)
    : m_image(image), m_windows(std::move(windows)), m_grey(std::move(made_grey)) {
  // The whole picture goes in as one more window, which is what lets light_paper, ink and thin ask
  // the shared counts about whole().
  m_windows.push_back(whole());
}

// The reference holds until release_grey drops the grey; a call after that converts the picture
// again.
const GreyImage& PictureCounts::grey() {
  if (!m_grey) m_grey = to_grey(m_image);
  return *m_grey;
}

Result<const WindowProfiles*, ImageImportError> PictureCounts::windows(const Deadline& deadline) {
  if (!m_counts) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    auto counted = WindowProfiles::count(grey(), m_windows, deadline);
    if (!counted) return fail(std::move(counted).error());
    m_counts = std::move(*counted);
  }
  return &*m_counts;
}

Result<bool, ImageImportError> PictureCounts::light_paper(const Deadline& deadline) {
  if (!m_light) {
    auto counts = windows(deadline);
    if (!counts) return fail(std::move(counts).error());
    // Counted apart only for a grey the windows' counts leave out.
    const std::optional<bool> light = (*counts)->light_paper(whole());
    m_light = light ? *light : is_light_paper(grey());
  }
  return *m_light;
}

Result<const InkProfiles*, ImageImportError> PictureCounts::ink(const Deadline& deadline) {
  if (!m_ink) {
    auto light = light_paper(deadline);
    if (!light) return fail(std::move(light).error());
    // m_counts can be read directly: m_light is set after windows() has succeeded, and nothing
    // empties m_counts afterwards.
    std::optional<InkProfiles> shared = m_counts->ink(whole(), *light);
    if (!shared) {
      auto own = ink_profiles(grey(), *light, deadline);
      if (!own) return fail(std::move(own).error());
      shared = std::move(*own);
    }
    m_ink = std::move(*shared);
  }
  return &*m_ink;
}

Result<ThinRuleProfiles, ImageImportError> PictureCounts::thin(const Deadline& deadline) {
  auto counts = windows(deadline);
  if (!counts) return fail(std::move(counts).error());
  return (*counts)->thin(grey(), whole(), deadline);
}

Result<InkProfiles, ImageImportError> PictureCounts::area_ink(const PixelRect& area, const Deadline& deadline) {
  auto counts = windows(deadline);
  if (!counts) return fail(std::move(counts).error());
  return (*counts)->area_ink(grey(), area, deadline);
}

Result<const GradientProfiles*, ImageImportError> PictureCounts::gradient(const Deadline& deadline) {
  if (!m_gradient) {
    auto counted = gradient_profiles(grey(), deadline);
    if (!counted) return fail(std::move(counted).error());
    m_gradient = std::move(*counted);
  }
  return &*m_gradient;
}

Result<std::optional<AutocorrFrame>, ImageImportError> PictureCounts::autocorr(AutocorrMode mode,
                                                                               const Deadline& deadline) {
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  auto ink_counts = ink(deadline);
  if (!ink_counts) return fail(std::move(ink_counts).error());
  // The gradient goes in as a callable, so its count is made when the estimator calls for it and
  // otherwise not at all.
  return estimate_pitch_autocorr(
      m_image.width, m_image.height, **ink_counts, [&] { return gradient(deadline); }, mode);
}

}  // namespace velmorin::image
