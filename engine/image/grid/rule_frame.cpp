/*
 * Picks one grid frame for a picture or a window of it, or none. The entry points check the
 * deadline and the 40-pixel minimum, then hand the grey to one template, search_rule_frame, which
 * builds a frame from ink profiles and another from thin-rule profiles and chooses between them.
 * Its Counts parameter supplies paper polarity, profiles and autocorrelation: one type counts
 * afresh, one reads shared window profiles and falls back to fresh counting, one reads the counts
 * kept for the whole picture. These objects hold references to the image, the counts and the
 * deadline, so they must not outlive the call that makes them. An empty optional means no frame
 * was accepted, while an error means a step failed or ran late.
 */
#include "engine/image/grid/rule_frame.h"

#include <algorithm>
#include <string>

#include "engine/image/base/paper_polarity.h"
#include "engine/image/base/pixels.h"
#include "engine/image/base/trace.h"
#include "engine/image/grid/autocorr.h"
#include "engine/image/grid/chroma_rules.h"
#include "engine/image/grid/continuation.h"
#include "engine/image/grid/rule_checks.h"
#include "engine/image/grid/rule_profiles.h"

namespace velmorin::image {

namespace {

// The threshold is inclusive: for the profile 3, 8, 9 and a threshold of 8 the count is 2.
std::uint64_t count_reaching(const std::vector<std::uint32_t>& profile, std::uint32_t threshold) {
  return static_cast<std::uint64_t>(
      std::count_if(profile.begin(), profile.end(), [&](std::uint32_t v) { return v >= threshold; }));
}

// B clearly finer than A: at least as many cells each way, 1.5 times on one.
bool clearly_more_cells(const GridFrame& b, const GridFrame& a) {
  const auto f = [](std::uint32_t v) { return static_cast<float>(v); };
  // Against a 20x20 frame, 30x20 passes because 30 reaches 1.5 times 20, but 40x19 fails because
  // it loses a row.
  return b.cols >= a.cols && b.rows >= a.rows && (f(b.cols) >= 1.5f * f(a.cols) || f(b.rows) >= 1.5f * f(a.rows));
}

// Keeps "nothing found" as an empty optional, so the three count types return the same type from
// autocorr() and errors stay separate.
std::optional<GridFrame> frame_of(const std::optional<AutocorrFrame>& found) {
  if (!found) return std::nullopt;
  return found->frame;
}

// What the search counts on the grey, counted on it.
struct GreyCounts {
  // Both members are borrowed, so the grey and the deadline must stay alive while the search runs.
  const GreyImage& grey;
  const Deadline& deadline;
  bool light_paper() const { return is_light_paper(grey); }
  Result<InkProfiles, ImageImportError> ink(bool light) const { return ink_profiles(grey, light, deadline); }
  Result<ThinRuleProfiles, ImageImportError> thin() const { return thin_rule_profiles(grey, deadline); }
  // The autocorrelation lattice of the grey (ink profiles only).
  Result<std::optional<GridFrame>, ImageImportError> autocorr() const {
    auto found = estimate_pitch_autocorr(grey, AutocorrMode::Ink, deadline);
    if (!found) return fail(std::move(found).error());
    return frame_of(*found);
  }
};

// The same counts of a window of a picture, read from counts made over the
// picture (`grey`) where they were made, else counted on the window's grey.
struct WindowCounts {
  // This is the whole picture's grey, which goes to the shared thin-rule count together with the
  // window; the window's own grey is own.grey. Swapping the two would apply the window's offset to
  // pixels that are already cut out.
  const GreyImage& grey;
  const PixelRect& window;
  const WindowProfiles& shared;
  GreyCounts own;
  bool light_paper() const {
    // An empty answer means the shared counts cannot tell the polarity for this window, so it is
    // judged on the window's pixels.
    const std::optional<bool> light = shared.light_paper(window);
    return light ? *light : own.light_paper();
  }
  Result<InkProfiles, ImageImportError> ink(bool light) const {
    // The shared read below takes no deadline, so the time is checked here first.
    if (auto late = own.deadline.check(); !late) return fail(std::move(late).error());
    std::optional<InkProfiles> ink = shared.ink(window, light);
    if (!ink) return own.ink(light);
    return std::move(*ink);
  }
  Result<ThinRuleProfiles, ImageImportError> thin() const { return shared.thin(grey, window, own.deadline); }
  Result<std::optional<GridFrame>, ImageImportError> autocorr() const {
    if (auto late = own.deadline.check(); !late) return fail(std::move(late).error());
    // The shared ink profiles are asked for by polarity, so without a shared polarity they cannot
    // be read and the whole estimate falls back to the window's grey.
    const std::optional<bool> light = shared.light_paper(window);
    std::optional<InkProfiles> ink = light ? shared.ink(window, *light) : std::nullopt;
    if (!ink) return own.autocorr();
    // The Ink mode reads no gradient profiles.
    const auto no_gradient = []() -> Result<const GradientProfiles*, ImageImportError> {
      return static_cast<const GradientProfiles*>(nullptr);
    };
    // Width and height are the window's, to match profiles that cover the window and not the
    // picture.
    auto found = estimate_pitch_autocorr(own.grey.width, own.grey.height, *ink, no_gradient, AutocorrMode::Ink);
    if (!found) return fail(std::move(found).error());
    return frame_of(*found);
  }
};

// The same counts of the whole picture, read from the counts made once over
// it for the detection.
struct PictureCountsOf {
  PictureCounts& picture;
  // Fetched before the search starts, because reading it from the picture's counts can fail and
  // light_paper() has no way to report an error.
  bool light;
  const Deadline& deadline;
  bool light_paper() const { return light; }
  // The polarity argument is ignored, as the picture's counts take none when asked for ink.
  Result<InkProfiles, ImageImportError> ink(bool) const {
    auto ink = picture.ink(deadline);
    if (!ink) return fail(std::move(ink).error());
    return **ink;
  }
  Result<ThinRuleProfiles, ImageImportError> thin() const { return picture.thin(deadline); }
  Result<std::optional<GridFrame>, ImageImportError> autocorr() const {
    auto found = picture.autocorr(AutocorrMode::Ink, deadline);
    if (!found) return fail(std::move(found).error());
    return frame_of(*found);
  }
};

// The search on the image's grey; `colour()` gives the image itself, asked
// for only by the steps that read colour, and `counts` the grey's paper,
// ink profiles and thin-rule profiles.
template <class Colour, class Counts>
Result<std::optional<GridFrame>, ImageImportError> search_rule_frame(const GreyImage& grey, Colour&& colour,
                                                                     const Counts& counts, RuleSearchMode mode,
                                                                     const Deadline& deadline) {
  using Found = std::optional<GridFrame>;
  const bool debug = debug_switch_on(kDebugGrid);
  const std::uint32_t W = grey.width, H = grey.height;
  // The polarity must be known before the ink is counted, since it is an input to that count.
  const bool light = counts.light_paper();
  auto ink = counts.ink(light);
  if (!ink) return fail(std::move(ink).error());
  // The ink counts show each rule as a dark run, whose centres every line
  // of the lattice is fitted to; the thin-run counts lean towards the fills
  // beside a rule, so that frame keeps its outer lines.
  const Found a = frame_from_rule_profiles(ink->row_ink, ink->col_ink, W, H, "ink-threshold", debug, false,
                                           LatticeFit::EveryLine);
  // A row is measured against the width and a column against the height, because those are the
  // lengths a full rule would cover. Both counts serve the saturation test further down.
  const std::uint64_t rule_rows = count_reaching(ink->row_ink, rule_threshold(W));
  const std::uint64_t rule_cols = count_reaching(ink->col_ink, rule_threshold(H));
  auto thin = counts.thin();
  if (!thin) return fail(std::move(thin).error());
  Found b = frame_from_rule_profiles(thin->rows, thin->cols, W, H, "rule-width", debug, true);
  // Colour is read just for a whole picture that already has a thin-rule frame, so window searches
  // never trigger the lazy colour crop. The result replaces the thin-rule frame before the choice
  // is made.
  if (mode == RuleSearchMode::WholeImage && b) {
    auto chroma = find_chroma_rule_frame(colour(), *b, debug, deadline);
    if (!chroma) return fail(std::move(chroma).error());
    b = *chroma;
  }

  // Applied to thin-rule frames when they are chosen; an ink frame is kept as it was found. The
  // step can fail, so each use passes its error on.
  const auto bold = [&](const GridFrame& frame) { return extend_bold_outline(grey, frame, debug, deadline); };
  Found chosen;
  if (a) {
    // The ink frame wins unless the thin rules show a clearly finer grid. With 20x20 from ink, a
    // thin frame of 25x25 is passed over and one of 30x30 is taken.
    if (b && clearly_more_cells(*b, *a)) {
      auto grown = bold(*b);
      if (!grown) return fail(std::move(grown).error());
      chosen = *grown;
    } else {
      chosen = a;
    }
  } else if (b) {
    // Saturated means that at least a fifth of the columns and a fifth of the rows count as ink
    // rules. In a 400x300 image that takes 80 columns and 60 rows. The thin-rule frame is then
    // accepted without the further checks below.
    const bool saturated = static_cast<float>(rule_cols) >= 0.2f * static_cast<float>(W) &&
                           static_cast<float>(rule_rows) >= 0.2f * static_cast<float>(H);
    bool alone = saturated;
    if (!saturated) {
      // A window whose picture already has an autocorrelation lattice gets no unsaturated
      // thin-rule frame at all.
      if (mode == RuleSearchMode::WindowWithAutocorr) return Found{};
      if (mode == RuleSearchMode::WindowWithoutAutocorr) {
        const float lo = std::min(b->pitch_x, b->pitch_y), hi = std::max(b->pitch_x, b->pitch_y);
        // Cells must be nearly square: pitches 20 and 22 give 1.1 and pass, 20 and 24 give 1.2 and
        // fail. The negated comparisons also turn away a zero or NaN pitch.
        if (!(lo > 0.0f) || !(hi / lo <= 1.15f)) return Found{};
      }
      // The paper-relative count takes no deadline, so the time is checked before it starts.
      if (auto late = deadline.check(); !late) return fail(std::move(late).error());
      const auto [r, c] = paper_relative_rule_counts(grey, light);
      // At least four rule rows and four rule columns must also show when ink is judged against
      // the paper's own grey. This comes before the autocorrelation, which is then skipped for
      // images that fail.
      if (r < 4 || c < 4) return Found{};
      auto wider = counts.autocorr();
      if (!wider) return fail(std::move(wider).error());
      // A lattice found here counts against the thin-rule frame. A window gives up at once, while
      // a whole picture keeps its frame if the bands beyond it hold no rules on that lattice. No
      // lattice means nothing speaks against the frame.
      if (*wider) {
        if (mode == RuleSearchMode::WindowWithoutAutocorr) return Found{};
        if (mode == RuleSearchMode::WholeImage && !rule_frame_stands_alone(*b, **wider, thin->cols, thin->rows, debug)) {
          return Found{};
        }
      }
      if (debug) {
        write_trace("[grid] " + std::to_string(W) + "x" + std::to_string(H) +
                    " rule frame alone: unsaturated, no autocorr extent");
      }
      // Reached when none of the checks above has returned, so the frame is accepted just as a
      // saturated one is.
      alone = true;
    }
    if (alone) {
      auto grown = bold(*b);
      if (!grown) return fail(std::move(grown).error());
      chosen = *grown;
    }
  }
  // Empty here when neither the ink nor the thin rules gave a frame.
  if (!chosen) return Found{};
  if (debug) {
    write_trace("[grid] " + std::to_string(W) + "x" + std::to_string(H) + " chose cells=" +
                std::to_string(chosen->cols) + "x" + std::to_string(chosen->rows));
  }
  return chosen;
}

}  // namespace

Result<std::optional<GridFrame>, ImageImportError> find_rule_frame(const DecodedImage& image, RuleSearchMode mode,
                                                                   const Deadline& deadline) {
  using Found = std::optional<GridFrame>;
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  // Tested on the image before to_grey runs, so a picture that is too small costs no conversion.
  if (image.width < 40 || image.height < 40) return Found{};
  return find_rule_frame(image, to_grey(image), mode, deadline);
}

Result<std::optional<GridFrame>, ImageImportError> find_rule_frame(const DecodedImage& image, const GreyImage& grey,
                                                                   RuleSearchMode mode, const Deadline& deadline) {
  using Found = std::optional<GridFrame>;
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  if (grey.width < 40 || grey.height < 40) return Found{};
  // The lambda returns a reference, so handing over the colour image copies no pixels. The grey
  // must match the image, since the frame is measured on the grey and then refined on the colour.
  return search_rule_frame(grey, [&]() -> const DecodedImage& { return image; }, GreyCounts{grey, deadline}, mode,
                           deadline);
}

Result<std::optional<GridFrame>, ImageImportError> find_rule_frame(PictureCounts& picture, const Deadline& deadline) {
  using Found = std::optional<GridFrame>;
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  const DecodedImage& image = picture.image();
  if (image.width < 40 || image.height < 40) return Found{};
  // Asked for up front, so that a failure is returned here and the search can treat the polarity
  // as a plain value.
  auto light = picture.light_paper(deadline);
  if (!light) return fail(std::move(light).error());
  return search_rule_frame(picture.grey(), [&]() -> const DecodedImage& { return image; },
                           PictureCountsOf{picture, *light, deadline}, RuleSearchMode::WholeImage, deadline);
}

namespace {

// find_rule_frame_in_window, the window's thin-rule profiles read from
// `shared` when given.
Result<std::optional<GridFrame>, ImageImportError> search_window(const DecodedImage& image, const GreyImage& grey,
                                                                 const PixelRect& window, RuleSearchMode mode,
                                                                 const WindowProfiles* shared, GreyImage& scratch,
                                                                 const Deadline& deadline) {
  using Found = std::optional<GridFrame>;
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  // Overwrites whatever the last window left in the scratch image. The search reads its grey from
  // there, so nothing else may use the scratch image until this call returns.
  crop_grey_into(grey, window.x, window.y, window.w, window.h, scratch);
  const GreyImage& window_grey = scratch;
  // The size is tested after the cut because clipping can shrink the window: one 100 wide that
  // starts 30 pixels before the right edge keeps 30 columns and yields no frame.
  if (window_grey.width < 40 || window_grey.height < 40) return Found{};
  std::optional<DecodedImage> crop;
  const auto colour = [&]() -> const DecodedImage& {
    // Cut on the first request and kept, so repeated requests return the same crop. The reference
    // stays valid for the whole search because the crop lives in this function.
    if (!crop) crop = crop_image(image, window.x, window.y, window.w, window.h);
    return *crop;
  };
  // Used directly when there are no shared profiles, and otherwise carried inside WindowCounts as
  // its fallback.
  const GreyCounts own{window_grey, deadline};
  if (!shared) return search_rule_frame(window_grey, colour, own, mode, deadline);
  return search_rule_frame(window_grey, colour, WindowCounts{grey, window, *shared, own}, mode, deadline);
}

}  // namespace

Result<std::optional<GridFrame>, ImageImportError> find_rule_frame_in_window(const DecodedImage& image,
                                                                             const GreyImage& grey,
                                                                             const PixelRect& window,
                                                                             RuleSearchMode mode, GreyImage& scratch,
                                                                             const Deadline& deadline) {
  // The null pointer makes the search count every profile on the window's own grey.
  return search_window(image, grey, window, mode, nullptr, scratch, deadline);
}

Result<std::optional<GridFrame>, ImageImportError> find_rule_frame_in_window(const DecodedImage& image,
                                                                             const GreyImage& grey,
                                                                             const PixelRect& window,
                                                                             RuleSearchMode mode,
                                                                             const WindowProfiles& thin,
                                                                             GreyImage& scratch,
                                                                             const Deadline& deadline) {
  return search_window(image, grey, window, mode, &thin, scratch, deadline);
}

}  // namespace velmorin::image
