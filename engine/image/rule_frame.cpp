/*
 * Looks for the chart's ruling in one picture by two routes, ink counts per row and column (a) and
 * thin strokes (b), and picks one frame. The ink frame wins unless the thin one is clearly finer;
 * a thin frame on its own must pass tests that depend on the search mode. A step that fails hands
 * its error straight up, while a failed test gives success with no frame.
 */
#include "engine/image/rule_frame.h"

#include <algorithm>
#include <string>

#include "engine/image/autocorr.h"
#include "engine/image/chroma_rules.h"
#include "engine/image/continuation.h"
#include "engine/image/paper_polarity.h"
#include "engine/image/rule_checks.h"
#include "engine/image/rule_profiles.h"
#include "engine/image/trace.h"

namespace velmorin::image {

namespace {

std::uint64_t count_reaching(const std::vector<std::uint32_t>& profile, std::uint32_t threshold) {
  return static_cast<std::uint64_t>(
      std::count_if(profile.begin(), profile.end(), [&](std::uint32_t v) { return v >= threshold; }));
}

// B clearly finer than A: at least as many cells each way, 1.5 times on one.
bool clearly_more_cells(const GridFrame& b, const GridFrame& a) {
  const auto f = [](std::uint32_t v) { return static_cast<float>(v); };
  // With A at 60x40, a B of 90x40 passes, 89x40 does not, and 120x39 fails on its rows.
  return b.cols >= a.cols && b.rows >= a.rows && (f(b.cols) >= 1.5f * f(a.cols) || f(b.rows) >= 1.5f * f(a.rows));
}

}  // namespace

Result<std::optional<GridFrame>, ImageImportError> find_rule_frame(const DecodedImage& image, RuleSearchMode mode,
                                                                   const Deadline& deadline) {
  using Found = std::optional<GridFrame>;
  const bool debug = debug_switch_on(kDebugGrid);
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  const std::uint32_t W = image.width, H = image.height;
  if (W < 40 || H < 40) return Found{};
  const GreyImage grey = to_grey(image);
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  const bool light = is_light_paper(grey);
  auto ink = ink_profiles(grey, light, deadline);
  if (!ink) return fail(std::move(ink).error());
  const Found a = frame_from_rule_profiles(ink->row_ink, ink->col_ink, W, H, "ink-threshold", debug, false);
  // A row holds at most W ink pixels, so rows are measured against the threshold for W and columns
  // against the one for H.
  const std::uint64_t rule_rows = count_reaching(ink->row_ink, rule_threshold(W));
  const std::uint64_t rule_cols = count_reaching(ink->col_ink, rule_threshold(H));
  auto thin = thin_rule_profiles(grey, deadline);
  if (!thin) return fail(std::move(thin).error());
  Found b = frame_from_rule_profiles(thin->rows, thin->cols, W, H, "rule-width", debug, true);
  // The chroma search starts from b, so it runs only when thin strokes gave a frame, and its
  // answer replaces b.
  if (mode == RuleSearchMode::WholeImage && b) {
    auto chroma = find_chroma_rule_frame(image, *b, debug, deadline);
    if (!chroma) return fail(std::move(chroma).error());
    b = *chroma;
  }

  const auto bold = [&](const GridFrame& frame) { return extend_bold_outline(grey, frame, debug, deadline); };
  Found chosen;
  if (a) {
    if (b && clearly_more_cells(*b, *a)) {
      auto grown = bold(*b);
      if (!grown) return fail(std::move(grown).error());
      chosen = *grown;
    } else {
      chosen = a;
    }
  } else if (b) {
    // Saturated means many rule-like lines both ways: in a 1000x800 picture, at least 200 columns
    // and 160 rows. Such a picture skips all the tests below.
    const bool saturated = static_cast<float>(rule_cols) >= 0.2f * static_cast<float>(W) &&
                           static_cast<float>(rule_rows) >= 0.2f * static_cast<float>(H);
    bool alone = saturated;
    if (!saturated) {
      if (mode == RuleSearchMode::WindowWithAutocorr) return Found{};
      if (mode == RuleSearchMode::WindowWithoutAutocorr) {
        const float lo = std::min(b->pitch_x, b->pitch_y), hi = std::max(b->pitch_x, b->pitch_y);
        // Cells must be nearly square: pitches of 20 and 22 pass, 20 and 24 do not. Testing lo
        // first also keeps a zero pitch out of the division.
        if (!(lo > 0.0f) || !(hi / lo <= 1.15f)) return Found{};
      }
      if (auto late = deadline.check(); !late) return fail(std::move(late).error());
      const auto [r, c] = paper_relative_rule_counts(grey, light);
      if (r < 4 || c < 4) return Found{};
      auto wider = autocorr_frame(image, deadline);
      if (!wider) return fail(std::move(wider).error());
      // An autocorrelation extent counts against the thin frame: a window drops the frame, and the
      // whole picture keeps it only if rule_frame_stands_alone agrees. Without an extent the frame
      // is accepted in both modes.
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
      alone = true;
    }
    if (alone) {
      auto grown = bold(*b);
      if (!grown) return fail(std::move(grown).error());
      chosen = *grown;
    }
  }
  if (!chosen) return Found{};
  if (debug) {
    write_trace("[grid] " + std::to_string(W) + "x" + std::to_string(H) + " chose cells=" +
                std::to_string(chosen->cols) + "x" + std::to_string(chosen->rows));
  }
  return chosen;
}

}  // namespace velmorin::image
