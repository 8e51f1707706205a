/*
 * Decides whether an autocorrelation lattice of the whole picture takes the place of a candidate
 * frame. The refined lattice is tried first, and the gradient-forced one follows when the first is
 * absent, badly related to the candidate or outscored. Cheap geometric tests come before the
 * scores and shape tests, which need crops of the picture. Both runs go through the memo, so later
 * candidates given the same memo reuse them.
 */
#include "engine/image/grid/rescue.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/image/base/numeric.h"
#include "engine/image/base/pixels.h"
#include "engine/image/base/trace.h"
#include "engine/image/grid/autocorr.h"
#include "engine/image/grid/chart_scores.h"
#include "engine/image/grid/classifier.h"

namespace velmorin::image {

namespace {

// A cell count of 0 is taken as 1, so the division is defined and the pitch becomes the whole
// extent.
float rect_pitch(std::uint32_t extent, std::uint32_t cells) {
  return static_cast<float>(extent) / static_cast<float>(std::max<std::uint32_t>(cells, 1));
}

bool same_pitch(float a, float c) { return std::fabs(a - c) / std::max(c, 1.0f) <= 0.2f; }

// With a = 10, c = 31 gives r = 3.1 and n = 3, off by 0.1 / 3 = 0.033, which passes; c = 32 is off
// by 0.067 and fails. The factor counts one way: a c much smaller than a fails, as n must be at
// least 2.
bool harmonic_axis(float a, float c) {
  if (same_pitch(a, c)) return true;
  const float r = c / a;
  const float n = round_half_away(r);
  return n >= 2.0f && n <= 12.0f && std::fabs(r - n) / n <= 0.05f;
}

bool usable_pitches(float a, float c) { return std::isfinite(a) && a > 0.0f && std::isfinite(c) && c != 0.0f; }

// The memo slot's lattice, running the autocorrelation the first time, on
// the memo's counts of the picture when it has them. Else `grey` is the
// picture's grey, made here the first time a run needs it.
Result<std::optional<GridFrame>, ImageImportError> memo_run(std::optional<std::optional<GridFrame>>& slot,
                                                            RescueMemo& memo, const DecodedImage& image,
                                                            std::optional<GreyImage>& grey, AutocorrMode mode,
                                                            const Deadline& deadline) {
  if (!slot) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    auto found = [&]() -> Result<std::optional<AutocorrFrame>, ImageImportError> {
      if (memo.picture) return memo.picture->autocorr(mode, deadline);
      if (!grey) grey = to_grey(image);
      return estimate_pitch_autocorr(*grey, mode, deadline);
    }();
    if (!found) return fail(std::move(found).error());
    // The conditional yields an optional lattice even when it is empty, so a run that found
    // nothing still fills the slot and is not repeated; a bare nullopt would mark the slot as not
    // run.
    slot = *found ? std::optional<GridFrame>((*found)->frame) : std::nullopt;
  }
  return *slot;
}

// Lets the picture's grey go before a copy of part of the picture.
void let_grey_go(std::optional<GreyImage>& grey, RescueMemo& memo) {
  grey.reset();
  if (memo.picture) memo.picture->release_grey();
}

Result<float, ImageImportError> score_of(const DecodedImage& image, const GridFrame& f, const Deadline& deadline) {
  return chart_likelihood_score(crop_image(image, f.x, f.y, f.w, f.h), f.cols, f.rows, deadline);
}

std::string rect_text(const GridFrame& f) {
  return "rect=(" + std::to_string(f.x) + "," + std::to_string(f.y) + ") " + std::to_string(f.w) + "x" +
         std::to_string(f.h) + " cells=" + std::to_string(f.cols) + "x" + std::to_string(f.rows);
}

const char* flag(bool v) { return v ? "true" : "false"; }

}  // namespace

FrameRelation relate_frames(const GridFrame& a, const GridFrame& c) {
  FrameRelation rel;
  // The far edges are summed in 64 bits, so x + w cannot wrap.
  rel.contains = a.x <= c.x && a.y <= c.y && std::uint64_t{a.x} + a.w >= std::uint64_t{c.x} + c.w &&
                 std::uint64_t{a.y} + a.h >= std::uint64_t{c.y} + c.h;
  rel.cells2x = a.cells() >= 2 * c.cells();
  const float ax = rect_pitch(a.w, a.cols), ay = rect_pitch(a.h, a.rows);
  const float cx = rect_pitch(c.w, c.cols), cy = rect_pitch(c.h, c.rows);
  rel.band = same_pitch(ax, cx) && same_pitch(ay, cy);
  // Two rectangles of zero size have pitch 0 and count as the same band, but the usable test keeps
  // them from being harmonic. Band alone is therefore not enough to adopt a lattice.
  rel.harmonic = usable_pitches(ax, cx) && usable_pitches(ay, cy) && harmonic_axis(ax, cx) && harmonic_axis(ay, cy);
  return rel;
}

Result<std::optional<GridFrame>, ImageImportError> rescue_frame(const DecodedImage& image, const GridFrame& candidate,
                                                                const Deadline& deadline, bool debug,
                                                                RescueMemo& memo) {
  using Found = std::optional<GridFrame>;
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  const std::string versus =
      " vs best " + std::to_string(candidate.cols) + "x" + std::to_string(candidate.rows);

  // The picture's grey serves both lattice runs when nothing comes between
  // them; it is let go before any crop is made, so that it never adds to the
  // memory a crop takes.
  std::optional<GreyImage> grey;
  auto refined = memo_run(memo.refined, memo, image, grey, AutocorrMode::Refined, deadline);
  if (!refined) return fail(std::move(refined).error());
  if (const auto& a = *refined) {
    if (debug) write_trace("[grid] autocorr rescue candidate " + rect_text(*a) + versus);
    const FrameRelation rel = relate_frames(*a, candidate);
    if (rel.contains && rel.cells2x && rel.harmonic) {
      if (rel.band) {
        if (debug) write_trace("[grid] autocorr rescue adopted via same pitch");
        return Found{*a};
      }
      let_grey_go(grey, memo);
      auto sa = score_of(image, *a, deadline);
      if (!sa) return fail(std::move(sa).error());
      auto sc = score_of(image, candidate, deadline);
      if (!sc) return fail(std::move(sc).error());
      if (debug) {
        write_trace("[grid] harmonic rescue scores autocorr=" + trace_fixed(*sa, 3) +
                    " projection=" + trace_fixed(*sc, 3));
      }
      // A tie goes to the autocorrelation lattice. Losing here does not end the rescue, as the
      // gradient-forced run below still gets its turn.
      if (*sa >= *sc) {
        if (debug) write_trace("[grid] autocorr rescue adopted via harmonic");
        return Found{*a};
      }
    }
  }

  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  auto forced = memo_run(memo.gradient, memo, image, grey, AutocorrMode::Gradient, deadline);
  grey.reset();
  if (!forced) return fail(std::move(forced).error());
  const auto& g = *forced;
  if (!g) return Found{};
  const FrameRelation rel = relate_frames(*g, candidate);
  // Every test below but the first copies part of the picture.
  if (rel.contains && rel.cells2x && rel.harmonic) let_grey_go(grey, memo);
  // The crop is made when this is called, so the copy waits until the cheaper tests have passed.
  // The refined lattice above is adopted without this shape test.
  const auto admits = [&]() -> Result<bool, ImageImportError> {
    return admits_chart_shape(crop_image(image, g->x, g->y, g->w, g->h), g->cols, g->rows, deadline);
  };
  std::string label;
  if (!(rel.contains && rel.cells2x && rel.harmonic)) {
    label = "refused on frame";
  } else if (rel.band) {
    auto admitted = admits();
    if (!admitted) return fail(std::move(admitted).error());
    label = *admitted ? "adopted via same pitch" : "refused on shape";
  } else {
    auto sg = score_of(image, *g, deadline);
    if (!sg) return fail(std::move(sg).error());
    auto sc = score_of(image, candidate, deadline);
    if (!sc) return fail(std::move(sc).error());
    // Written as a negation so that a score that is not a number refuses the lattice.
    if (!(*sg >= *sc)) {
      label = "refused on score";
    } else {
      auto admitted = admits();
      if (!admitted) return fail(std::move(admitted).error());
      label = *admitted ? "adopted via harmonic" : "refused on shape";
    }
  }
  if (debug) {
    write_trace("[grid] gradient-forced rescue candidate " + rect_text(*g) + versus + " contains=" + flag(rel.contains) +
                " cells2x=" + flag(rel.cells2x) + " band=" + flag(rel.band) + " harmonic=" + flag(rel.harmonic) +
                ": " + label);
  }
  // The label decides the result as well as the trace: a new adopting label must begin with
  // "adopted", or the lattice is dropped.
  if (label.rfind("adopted", 0) == 0) return Found{*g};
  return Found{};
}

}  // namespace velmorin::image
