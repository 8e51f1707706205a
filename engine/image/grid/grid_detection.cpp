/*
 * Finds the grid of a chart in a decoded picture by trying searches in turn and stopping at the
 * first that yields an answer. A rule frame is sought over the whole picture first, then, unless
 * that frame or its rescue covers enough of the image, in overlapping windows. CandidateChoice
 * keeps the frame with the most cells, which is then rescued, or, if it came from a window, grown
 * past the window and refined. Only when no frame turns up do the autocorrelation lattice and
 * finally the ink lattice get their chance. The searches share one PictureCounts, and errors from
 * them end the detection at once.
 */
#include "engine/image/grid/grid_detection.h"

#include <cmath>
#include <string>

#include "engine/image/base/numeric.h"
#include "engine/image/base/pixels.h"
#include "engine/image/base/trace.h"
#include "engine/image/grid/autocorr.h"
#include "engine/image/grid/bold_frame.h"
#include "engine/image/grid/chart_scores.h"
#include "engine/image/grid/ink_lattice.h"
#include "engine/image/grid/picture_counts.h"
#include "engine/image/grid/rescue.h"
#include "engine/image/grid/rule_frame.h"

namespace velmorin::image {

namespace {

// Windows with either side below this many pixels are not searched. In a 150x150 picture the
// halves and quarters drop out (75 px), while the two-thirds windows (100 px) stay.
constexpr std::uint32_t kMinWindowSide = 80;

// The areas are multiplied in 64 bits, since the product of two 32-bit sides can overflow.
double coverage_percent(const GridFrame& f, std::uint32_t w, std::uint32_t h) {
  return 100.0 * static_cast<double>(std::uint64_t{f.w} * f.h) / static_cast<double>(std::uint64_t{w} * h);
}

// True when the whole frame's pitch is close to a multiple, 2 to 12, of the candidate's, with the
// ratio within 5% of that multiple. For 30 against 10.2 the ratio is 2.94, n is 3 and the error
// 0.02, so it matches; 25 against 10 gives 2.5, which rounds to 3 with an error of 0.17, so it
// does not. Equal pitches give n = 1 and never match. Zero, negative and non-finite pitches are
// turned away before the division.
bool is_sub_harmonic_axis(float whole, float cand) {
  if (!(std::isfinite(whole) && whole > 0.0f && std::isfinite(cand) && cand > 0.0f)) return false;
  const float r = whole / cand;
  const float n = round_half_away(r);
  return n >= 2.0f && n <= 12.0f && std::fabs(r - n) / n <= 0.05f;
}

// The running choice among candidate frames.
class CandidateChoice {
 public:
  explicit CandidateChoice(bool debug) : m_debug(debug) {}

  void set_whole(const GridFrame& whole) { m_whole = whole; }

  // Takes the candidate if it has more cells than the best so far. Frames must be in picture
  // coordinates, because they are compared with the whole-image frame.
  void consider(const GridFrame& cand, const std::optional<PixelRect>& window) {
    if (m_debug) {
      write_trace("[grid] candidate rect=(" + std::to_string(cand.x) + "," + std::to_string(cand.y) + ") " +
                  std::to_string(cand.w) + "x" + std::to_string(cand.h) + " cells=" + std::to_string(cand.cols) + "x" +
                  std::to_string(cand.rows));
    }
    // A finer frame inside the whole-image frame would win on cell count just by splitting its
    // cells, so it is dropped here. Both axes must match; a multiple on one axis alone is not
    // enough. The whole-image frame itself passes, as its pitch ratio is 1.
    if (m_whole && inside_whole(cand) && is_sub_harmonic_axis(m_whole->pitch_x, cand.pitch_x) &&
        is_sub_harmonic_axis(m_whole->pitch_y, cand.pitch_y)) {
      if (m_debug) {
        write_trace("[grid] dropped: contained sub-harmonic of the whole-image frame " + std::to_string(m_whole->cols) +
                    "x" + std::to_string(m_whole->rows) + " (pitch " + trace_fixed2(m_whole->pitch_x) + "x" +
                    trace_fixed2(m_whole->pitch_y) + " vs " + trace_fixed2(cand.pitch_x) + "x" +
                    trace_fixed2(cand.pitch_y) + ")");
      }
      return;
    }
    // The comparison is strict, so on a tie the earlier candidate stays: the whole-image frame
    // before a window's, and an earlier window before a later one.
    if (!m_best || cand.cells() > m_best->cells()) {
      m_best = cand;
      m_window = window;
    }
  }

  const std::optional<GridFrame>& best() const { return m_best; }
  const std::optional<PixelRect>& window() const { return m_window; }

 private:
  // Reads m_whole unchecked, so the caller must test it first. Touching edges count as inside, and
  // the sums are widened to 64 bits so that x + w cannot wrap.
  bool inside_whole(const GridFrame& c) const {
    const GridFrame& w = *m_whole;
    return c.x >= w.x && c.y >= w.y && std::uint64_t{c.x} + c.w <= std::uint64_t{w.x} + w.w &&
           std::uint64_t{c.y} + c.h <= std::uint64_t{w.y} + w.h;
  }

  bool m_debug;
  std::optional<GridFrame> m_whole;
  std::optional<GridFrame> m_best;
  // Window the best frame came from; empty when the best is the whole-image frame. It is set
  // together with m_best, and detect_grid decides by it whether the frame still has to be grown.
  std::optional<PixelRect> m_window;
};

// The frame read on the chart's own cells and grown to its outer rule: a
// frame of bold rules alone divided into the cells of the pale thin rules
// between them, a frame that stops short of the chart's edge grown to it.
Result<GridFrame, ImageImportError> refine_frame(PictureCounts& picture, const GridFrame& frame,
                                                 const Deadline& deadline, bool debug) {
  auto fine = refine_bold_frame(picture, frame, deadline);
  if (!fine) return fail(std::move(fine).error());
  // An empty result is not an error: the frame is kept as it was.
  if (!*fine) return frame;
  if (debug) {
    write_trace("[grid] frame " + std::to_string(frame.cols) + "x" + std::to_string(frame.rows) +
                " read on the chart's cells: cells=" + std::to_string((*fine)->cols) + "x" +
                std::to_string((*fine)->rows) + " rect=(" + std::to_string((*fine)->x) + "," +
                std::to_string((*fine)->y) + "," + std::to_string((*fine)->w) + "," + std::to_string((*fine)->h) +
                ") pitch=" + trace_fixed2((*fine)->pitch_x) + "x" + trace_fixed2((*fine)->pitch_y) + " origin=" + trace_fixed2((*fine)->origin_x) + "," + trace_fixed2((*fine)->origin_y));
  }
  return **fine;
}

// The whole-picture autocorrelation lattice when its cells look like a chart.
Result<std::optional<GridFrame>, ImageImportError> accepted_autocorr_lattice(PictureCounts& picture,
                                                                            const Deadline& deadline) {
  using Found = std::optional<GridFrame>;
  const DecodedImage& image = picture.image();
  auto lattice = picture.autocorr(AutocorrMode::Ink, deadline);
  if (!lattice) return fail(std::move(lattice).error());
  if (!*lattice) return Found{};
  picture.release_grey();
  const GridFrame& f = (*lattice)->frame;
  const DecodedImage crop = crop_image(image, f.x, f.y, f.w, f.h);
  auto score = chart_likelihood_score(crop, f.cols, f.rows, deadline);
  if (!score) return fail(std::move(score).error());
  auto share = inked_cell_share(crop, f.cols, f.rows, deadline);
  if (!share) return fail(std::move(share).error());
  // A middling share of inked cells lets a modest score through, while a nearly empty or nearly
  // full lattice needs a strong one. A share of 0.5 with a score of 0.2 is accepted; a share of
  // 0.95 needs a score of 0.7.
  const bool accepted = (*share >= 0.1f && *share <= 0.9f && *score >= 0.15f) || *score >= 0.7f;
  return accepted ? Found{f} : Found{};
}

}  // namespace

std::vector<PixelRect> detection_windows(std::uint32_t W, std::uint32_t H) {
  // The second half takes W - W / 2, so an odd pixel is not lost: a width of 101 splits into 50
  // and 51.
  std::vector<PixelRect> windows = {
      {0, 0, W, H / 2},          {0, H / 2, W, H - H / 2},          {0, 0, W / 2, H},
      {W / 2, 0, W - W / 2, H},  {0, 0, W / 2, H / 2},              {W / 2, 0, W - W / 2, H / 2},
      {0, H / 2, W / 2, H - H / 2}, {W / 2, H / 2, W - W / 2, H - H / 2},
  };
  if (W >= 3 && H >= 3) {
    const std::uint32_t tw = 2 * W / 3, th = 2 * H / 3;
    // The clamp to W - tw keeps each window's right edge within the picture; ys does the same for
    // the bottom.
    const std::uint32_t xs[3] = {0, std::min(W - tw, W / 3), std::min(W - tw, 2 * (W / 3))};
    const std::uint32_t ys[3] = {0, std::min(H - th, H / 3), std::min(H - th, 2 * (H / 3))};
    for (const std::uint32_t y : ys) {
      for (const std::uint32_t x : xs) windows.push_back({x, y, tw, th});
    }
  }
  return windows;
}

// Tests for at least 70% of the image area in 64-bit integers, so there is no rounding at the
// limit. An 800x900 frame in a 1000x1000 image gives 7,200,000 against 7,000,000 and passes.
bool frame_covers_image(const GridFrame& f, std::uint32_t width, std::uint32_t height) {
  return std::uint64_t{f.w} * f.h * 10 >= std::uint64_t{width} * height * 7;
}

Result<std::optional<GridCandidate>, ImageImportError> detect_grid(const DecodedImage& image,
                                                                   const Deadline& deadline) {
  return detect_grid(image, std::nullopt, deadline);
}

Result<std::optional<GridCandidate>, ImageImportError> detect_grid(const DecodedImage& image,
                                                                   std::optional<GreyImage> made_grey,
                                                                   const Deadline& deadline) {
  using Found = std::optional<GridCandidate>;
  const bool debug = debug_switch_on(kDebugGrid);
  const std::uint32_t W = image.width, H = image.height;
  std::vector<PixelRect> searched;
  // The windows are filtered before PictureCounts is built, as it is given the list of those that
  // will be searched.
  for (const PixelRect& window : detection_windows(W, H)) {
    if (window.w >= kMinWindowSide && window.h >= kMinWindowSide) searched.push_back(window);
  }
  // The picture's grey and its counts, made once for all the searches below.
  PictureCounts picture(image, searched, std::move(made_grey));
  RescueMemo memo;
  // The memo points at picture, which is declared first and so outlives it. The same memo goes to
  // both rescue calls below.
  memo.picture = &picture;
  CandidateChoice choice(debug);

  auto whole = find_rule_frame(picture, deadline);
  if (!whole) return fail(std::move(whole).error());
  if (*whole) {
    auto fine = refine_frame(picture, **whole, deadline, debug);
    if (!fine) return fail(std::move(fine).error());
    *whole = *fine;
  }
  bool window_pass = true;
  if (*whole) {
    // Must be set before the window candidates are considered, or their sub-harmonics would not be
    // recognised.
    choice.set_whole(**whole);
    choice.consider(**whole, std::nullopt);
    if (frame_covers_image(**whole, W, H)) {
      if (debug) {
        write_trace("[grid] skipping the window pass: whole-image frame " + std::to_string((*whole)->w) + "x" +
                    std::to_string((*whole)->h) + " covers " + trace_fixed(coverage_percent(**whole, W, H), 1) +
                    "% of the image");
      }
      window_pass = false;
    } else {
      // The early rescue counts only if it covers the image as well. A smaller one is set aside
      // and the window pass runs, after which the best candidate gets its own rescue.
      auto early = rescue_frame(image, **whole, deadline, debug, memo);
      if (!early) return fail(std::move(early).error());
      if (*early && frame_covers_image(**early, W, H)) {
        if (debug) {
          write_trace("[grid] skipping the window pass: the early rescue framed " + std::to_string((*early)->cols) +
                      "x" + std::to_string((*early)->rows) + " over " +
                      trace_fixed(coverage_percent(**early, W, H), 1) + "% of the image");
        }
        return Found{GridCandidate::of_frame(**early)};
      }
    }
  }

  if (window_pass) {
    auto whole_lattice = picture.autocorr(AutocorrMode::Ink, deadline);
    if (!whole_lattice) return fail(std::move(whole_lattice).error());
    // Only whether a whole-picture lattice exists matters here; its frame is not used in this
    // pass.
    const RuleSearchMode mode =
        *whole_lattice ? RuleSearchMode::WindowWithAutocorr : RuleSearchMode::WindowWithoutAutocorr;
    // The windows overlap (together they cover the picture about seven
    // times): their thin-rule, paper and ink counts were made once over the
    // picture with the whole picture's.
    auto thin = picture.windows(deadline);
    if (!thin) return fail(std::move(thin).error());
    const GreyImage& grey = picture.grey();
    GreyImage window_grey;
    for (const PixelRect& window : searched) {
      if (auto late = deadline.check(); !late) return fail(std::move(late).error());
      auto found = find_rule_frame_in_window(image, grey, window, mode, **thin, window_grey, deadline);
      if (!found) return fail(std::move(found).error());
      // The frame found is relative to its window, so it is shifted into picture coordinates
      // before it is compared.
      if (*found) choice.consider((*found)->moved_from_crop(window.x, window.y), window);
    }
  }

  if (const auto& best = choice.best()) {
    auto rescued = rescue_frame(image, *best, deadline, debug, memo);
    if (!rescued) return fail(std::move(rescued).error());
    if (*rescued) return Found{GridCandidate::of_frame(**rescued)};
    // A whole-image frame was already refined above and has no window edge to grow past, so it is
    // returned as it is. A window's frame is first continued past its window and then refined, so
    // that refinement sees the grown frame.
    if (!choice.window()) return Found{GridCandidate::of_frame(*best)};
    auto grown = continue_past_window(image, picture.grey(), *best, *choice.window(), deadline, debug);
    if (!grown) return fail(std::move(grown).error());
    auto fine = refine_frame(picture, *grown, deadline, debug);
    if (!fine) return fail(std::move(fine).error());
    return Found{GridCandidate::of_frame(*fine)};
  }

  // Reached only when neither the whole picture nor a window gave a frame, since the first
  // candidate considered becomes the best.
  auto lattice = accepted_autocorr_lattice(picture, deadline);
  if (!lattice) return fail(std::move(lattice).error());
  if (*lattice) return Found{GridCandidate::of_frame(**lattice)};

  picture.release_grey();
  auto ink = find_ink_lattice(image, deadline);
  if (!ink) return fail(std::move(ink).error());
  if (*ink) return Found{GridCandidate::of_ink_lattice((*ink)->second, (*ink)->first)};
  return Found{};
}

}  // namespace velmorin::image
