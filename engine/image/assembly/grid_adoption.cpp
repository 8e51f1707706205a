/*
 * Finds the lattice a picture's cells lie on and reads a chart from it, always pairing the chart
 * with a report. Control enters at adopt_grid, which tries the straightened picture first and then
 * the picture as it stands; both go through adopt_level_grid. There a detected frame is tested,
 * perhaps replaced by one retry or rescued, and then read by adopt_frame, while a picture without
 * a candidate goes to adopt_line_pairs. The descriptions of refused frames are collected along the
 * way and moved into the report. One deadline is shared by all stages.
 */
#include "engine/image/assembly/grid_adoption.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/image/assembly/assemble.h"
#include "engine/image/assembly/user_grid_assembly.h"
#include "engine/image/base/numeric.h"
#include "engine/image/base/pixels.h"
#include "engine/image/base/trace.h"
#include "engine/image/cells/colour_stats.h"
#include "engine/image/grid/autocorr.h"
#include "engine/image/grid/chart_scores.h"
#include "engine/image/grid/classifier.h"
#include "engine/image/grid/classifier.h"
#include "engine/image/grid/grid_detection.h"
#include "engine/image/grid/straighten.h"

namespace velmorin::image {

namespace {

// Separates running out of time, which adopt_level_grid can absorb once a frame has been refused,
// from the other errors, which it passes on.
bool is_time_budget(const ImageImportError& error) { return error.kind == ImageImportError::Kind::Timeout; }

// Whether the retry's pitch is a whole multiple n of the refused pitch on
// one axis; n when it is.
std::optional<float> harmonic(float retry_extent, std::uint32_t retry_count, float refused_extent,
                              std::uint32_t refused_count) {
  const float p = retry_extent / static_cast<float>(retry_count);
  const float q = refused_extent / static_cast<float>(std::max<std::uint32_t>(refused_count, 1));
  // The ratio of the pitches: a refused 400 px over 20 columns against a retry of 400 px over 40
  // gives 20 / 10 = 2.
  const float t = q / p;
  const float n = round_half_away(t);
  // The tolerance is relative to n: a ratio of 2.08 is off by 0.04 and passes as 2, while 2.15 is
  // off by 0.075 and fails. The tests are written negated so that a NaN from a degenerate extent
  // or count also ends in none.
  if (!(p > 0) || !(n >= 1) || !(std::fabs(t - n) / n <= 0.05f)) return std::nullopt;
  return n;
}

// Whether the refused frame's lattice lines fall on the retry's (same pitch).
bool on_same_lattice(float refused_start, float retry_start, float pitch) {
  // The distance between the two starts in cells; only its fraction matters, as the frames may
  // start on different lines. At pitch 10, starts 32 and 10 give 2.2 and pass, 33 and 10 give 2.3
  // and fail.
  const float k = (refused_start - retry_start) / pitch;
  return !(std::fabs(k - round_half_away(k)) > 0.25f);
}

// The frame's rectangle of the picture, in the picture's own layout.
DecodedImage frame_crop(const DecodedImage& image, const GridFrame& frame) {
  return crop_image(image, frame.x, frame.y, frame.w, frame.h);
}

AdoptedChart no_grid_result(const DecodedImage& image, const std::vector<DetectedLine>& lines,
                            const ImageImportOptions& options, std::vector<std::string> refused) {
  Chart chart = describe_unread_image(image.width, image.height, lines);
  // The report is built from the chart, so this has to come before the chart is moved into the
  // result.
  ImageImportReport report = build_unadopted_report(chart, options, std::move(refused));
  return {std::move(chart), std::move(report)};
}

// The common tail of every adopted frame: its cells are read on the frame's
// own lattice inside the crop.
Result<AdoptedChart, ImageImportError> adopt_frame(const DecodedImage& crop, const GridCandidate& candidate,
                                                   const ImageImportOptions& options, const Deadline& deadline,
                                                   std::vector<std::string> refused, std::optional<Rgb> surround) {
  const GridFrame& r = candidate.frame;
  // A timeout here or in the assembly below is returned as an error even when frames were refused
  // earlier; only the stages before adoption turn it into the no-grid chart.
  auto score = chart_likelihood_score(crop, r.cols, r.rows, deadline);
  if (!score) return fail(std::move(score).error());
  // In crop coordinates, with the crop divided evenly. The measured origin and pitch go along
  // separately in geometry, because the two can differ: 403 px over 40 columns is 10.075 px a
  // cell, which is 3 px away from a measured pitch of 10 by the last column.
  const CellLattice lattice{0.0f,
                            0.0f,
                            static_cast<float>(r.w),
                            static_cast<float>(r.h),
                            static_cast<float>(r.w) / static_cast<float>(r.cols),
                            static_cast<float>(r.h) / static_cast<float>(r.rows),
                            r.cols,
                            r.rows};
  const LatticeOverride geometry{r.origin_x, r.origin_y, r.pitch_x, r.pitch_y};
  auto assembled =
      assemble_chart(crop, lattice, options, deadline, candidate.kind, candidate.ink_reference, geometry, surround);
  if (!assembled) return fail(std::move(assembled).error());
  // Only the bindings are moved out here; the chart is just read, so it is still whole for the
  // next line.
  ImageImportReport report =
      build_image_report(assembled->chart, *score, std::move(assembled->bindings), options, std::move(refused));
  return AdoptedChart{std::move(assembled->chart), std::move(report)};
}

Result<AdoptedChart, ImageImportError> adopt_line_pairs(const DecodedImage& image, const ImageImportOptions& options,
                                                        const Deadline& deadline) {
  LineDetectParams params;
  params.vote_threshold = line_vote_threshold(image.width, image.height);
  auto lines = detect_lines(image, params, deadline);
  if (!lines) return fail(std::move(lines).error());
  const std::optional<LinePairGrid> g = line_pair_grid(*lines);
  // The lines found are still handed on for the description of the unread picture. The refused
  // list stays empty, here and for cells that are not square, so the report's note says that no
  // grid was detected.
  if (!g) return no_grid_result(image, *lines, options, {});
  if (!line_pair_cells_square(*g)) {
    trace_if(kDebugGrid, "[grid] line-pair grid " + std::to_string(g->cols) + "x" + std::to_string(g->rows) + " at " +
                             trace_fixed2(g->pitch_x) + "x" + trace_fixed2(g->pitch_y) +
                             " px refused: cells not square");
    return no_grid_result(image, *lines, options, {});
  }
  auto score = chart_likelihood_score(image, g->cols, g->rows, deadline);
  if (!score) return fail(std::move(score).error());
  // The lattice's rectangle is rounded outward to whole pixels, with one more on the right and
  // bottom: 10.4 to 210.4 becomes 10 to 212.
  const std::optional<Rgb> surround =
      frame_surround_colour(rgb8_view(image), saturate_i64(std::floor(g->first_x)), saturate_i64(std::floor(g->first_y)),
                            saturate_i64(std::ceil(g->last_x)) + 1, saturate_i64(std::ceil(g->last_y)) + 1, 2);
  const CellLattice lattice{g->first_x, g->first_y, g->last_x, g->last_y, g->pitch_x, g->pitch_y, g->cols, g->rows};
  // The whole picture is read, not a crop, and the lattice already holds the measured lines and
  // pitches, so no separate geometry is passed.
  auto assembled = assemble_chart(image, lattice, options, deadline, GridCandidateKind::Frame, std::nullopt,
                                  std::nullopt, surround);
  if (!assembled) return fail(std::move(assembled).error());
  ImageImportReport report = build_image_report(assembled->chart, *score, std::move(assembled->bindings), options, {});
  return AdoptedChart{std::move(assembled->chart), std::move(report)};
}

}  // namespace

std::string describe_frame(const GridFrame& frame) {
  return std::to_string(frame.cols) + "x" + std::to_string(frame.rows) + " at (" + std::to_string(frame.x) + "," +
         std::to_string(frame.y) + ") " + std::to_string(frame.w) + "x" + std::to_string(frame.h);
}

std::optional<Rgb> candidate_surround_colour(const RgbImage& image, const GridFrame& frame) {
  // The edges come from the lattice, not from the frame's width and height: x 100 with origin 3
  // and 40 columns of 10 px spans 103 to 503.
  const float left = static_cast<float>(frame.x) + frame.origin_x;
  const float top = static_cast<float>(frame.y) + frame.origin_y;
  const float right = static_cast<float>(frame.cols) * frame.pitch_x + left;
  const float bottom = static_cast<float>(frame.rows) * frame.pitch_y + top;
  const std::int64_t x0 = saturate_i64(std::floor(left)), y0 = saturate_i64(std::floor(top));
  const std::int64_t x1 = saturate_i64(std::ceil(right)), y1 = saturate_i64(std::ceil(bottom));
  if (auto margin = frame_surround_colour(image, x0, y0, x1, y1, 2)) return margin;
  // Right outside a bold outline the band falls on the outline and shows no
  // clear colour: the margin beyond it, a quarter of a cell farther out.
  const float beyond = std::ceil(0.25f * std::min(frame.pitch_x, frame.pitch_y)) + 2.0f;
  // A pitch of 12 gives 3 + 2 = 5 and passes. A zero pitch gives just 2 and a NaN fails both
  // comparisons; the upper bound stops a huge or infinite pitch before it is converted to an
  // integer.
  if (!(beyond > 2.0f && beyond < 1e6f)) return std::nullopt;
  return frame_surround_colour(image, x0, y0, x1, y1, saturate_i64(beyond));
}

// Here f is the retry and r the refused frame. The tests run in order and the first that fails
// names the reason; the minimum side comes before the pitch tests, so the retry's counts are known
// to be non-zero when they divide.
std::optional<std::string> retry_rejection(const GridFrame& f, const GridFrame& r) {
  static const std::string not_harmonic = "pitch is not a whole harmonic of the refused frame";
  if (!(f.cells() > r.cells())) return "not finer than the refused frame";
  if (f.cols < 10 || f.rows < 10) return "under the classifier's minimum side";
  const auto across = harmonic(static_cast<float>(f.w), f.cols, static_cast<float>(r.w), r.cols);
  const auto down = harmonic(static_cast<float>(f.h), f.rows, static_cast<float>(r.h), r.rows);
  if (!across || !down) return not_harmonic;
  // The axes may have different multiples, so 2 across and 3 down passes, but 1 across and 2 down
  // fits neither case. The values are whole numbers, so below 1.5 means exactly 1.
  const bool multiples = *across >= 2 && *across <= 4 && *down >= 2 && *down <= 4;
  const bool same_pitch = *across < 1.5f && *down < 1.5f;
  if (!multiples && !same_pitch) return not_harmonic;
  if (same_pitch) {
    // At an equal pitch the retry gains only by covering more cells, so its lines must continue
    // those of the refused frame; a lattice shifted by half a cell would cut through the cells.
    const float p_across = static_cast<float>(f.w) / static_cast<float>(f.cols);
    const float p_down = static_cast<float>(f.h) / static_cast<float>(f.rows);
    if (!on_same_lattice(static_cast<float>(r.x) + r.origin_x, static_cast<float>(f.x) + f.origin_x, p_across) ||
        !on_same_lattice(static_cast<float>(r.y) + r.origin_y, static_cast<float>(f.y) + f.origin_y, p_down)) {
      return "same pitch, but off the refused frame's lattice";
    }
  }
  // Shared edges count as contained. The sums are made in 64 bits so that a start plus an extent
  // cannot wrap.
  const bool contains = f.x <= r.x && f.y <= r.y && std::uint64_t{f.x} + f.w >= std::uint64_t{r.x} + r.w &&
                        std::uint64_t{f.y} + f.h >= std::uint64_t{r.y} + r.h;
  if (!contains) return "does not contain the refused frame";
  return std::nullopt;
}

bool flat_render_rescues(std::uint64_t colours, float off_palette, float second_share) {
  return (colours >= 5 && off_palette <= 0.15f) || (second_share >= 0.01f && off_palette <= 0.005f);
}

std::uint32_t line_vote_threshold(std::uint32_t width, std::uint32_t height) {
  // Scaled by the shorter side: 1000 x 800 gives 240. A side of 90 would give 27 and is raised to
  // 30.
  const float v = 0.3f * static_cast<float>(std::min(width, height));
  return std::max<std::uint32_t>(30, round_to_u32(v));
}

bool line_pair_cells_square(const LinePairGrid& grid) {
  // Zero, negative and NaN pitches are turned away before the division. Below, 12 by 10.5 gives
  // 1.14 and passes, 12 by 10 gives 1.2 and does not.
  if (!(grid.pitch_x > 0) || !(grid.pitch_y > 0)) return false;
  const float ratio = std::max(grid.pitch_x, grid.pitch_y) / std::min(grid.pitch_x, grid.pitch_y);
  return !(ratio > 1.15f);
}

namespace {

// Adoption on a picture whose chart stands level.
// `grey`: the picture's grey when made already.
Result<AdoptedChart, ImageImportError> adopt_level_grid(const DecodedImage& image, const ImageImportOptions& options,
                                                        const Deadline& deadline,
                                                        std::optional<GreyImage> grey = std::nullopt) {
  auto detected = detect_grid(image, std::move(grey), deadline);
  if (!detected) return fail(std::move(detected).error());
  if (!*detected) return adopt_line_pairs(image, options, deadline);

  // The picture as 8-bit RGB, made once for the surround colours.
  std::optional<RgbImage> rgb;
  // Converts the picture on the first call and keeps it; a picture whose frames are all refused
  // never needs the conversion.
  const auto surround_of = [&](const GridFrame& frame) {
    if (!rgb) rgb = rgb8_view(image);
    return candidate_surround_colour(*rgb, frame);
  };

  GridCandidate current = **detected;
  // Kept apart from current because the two can differ: when the gate runs out of time on the
  // retry, current is the untested retry while this is still the frame that was really refused.
  GridCandidate last_refused = current;
  std::vector<std::string> refused;
  bool retried = false;
  // Runs at most twice: once for the detected frame and once for the retry.
  for (;;) {
    const DecodedImage crop = frame_crop(image, current.frame);
    auto admitted = admits_chart_shape(crop, current.frame.cols, current.frame.rows, deadline);
    if (!admitted) {
      // Can only apply on the second pass, since the list is empty on the first; there a timeout
      // is returned as an error.
      if (is_time_budget(admitted.error()) && !refused.empty()) break;
      return fail(std::move(admitted).error());
    }
    if (*admitted) return adopt_frame(crop, current, options, deadline, std::move(refused), surround_of(current.frame));
    refused.push_back(describe_frame(current.frame));
    last_refused = current;
    if (deadline.has_passed() || retried) break;

    // Estimated on the whole picture, not on the crop, so the retry can reach beyond the refused
    // frame, as retry_rejection demands that it contain it.
    auto autocorr = estimate_pitch_autocorr(image, AutocorrMode::Ink, deadline);
    if (!autocorr) {
      if (is_time_budget(autocorr.error())) break;
      return fail(std::move(autocorr).error());
    }
    if (!*autocorr) break;
    retried = true;
    const GridFrame& retry = (*autocorr)->frame;
    if (const auto reason = retry_rejection(retry, current.frame)) {
      trace_if(kDebugRaster, "[adopt] retry candidate " + describe_frame(retry) + " rejected: " + *reason);
      break;
    }
    trace_if(kDebugRaster, "[adopt] retrying with " + describe_frame(retry));
    // Built from the frame alone, so the first candidate's kind and ink reference are not carried
    // over to the retry.
    current = GridCandidate::of_frame(retry);
  }

  static const std::vector<DetectedLine> no_lines;
  // Without time left the rescue is not tried; the refused frames still go into the report.
  if (deadline.has_passed()) return no_grid_result(image, no_lines, options, std::move(refused));
  const GridFrame& r = last_refused.frame;
  const DecodedImage crop = frame_crop(image, r);
  auto reading = read_flat_render(crop, r.cols, r.rows, deadline);
  if (!reading) {
    if (is_time_budget(reading.error())) return no_grid_result(image, no_lines, options, std::move(refused));
    return fail(std::move(reading).error());
  }
  const bool rescue = flat_render_rescues(reading->colours, reading->off_palette, reading->second_share);
  trace_if(kDebugRaster, "[adopt] flat-render reading " + describe_frame(r) +
                             ": colours=" + std::to_string(reading->colours) +
                             " off_palette=" + trace_fixed(reading->off_palette, 4) +
                             " second_share=" + trace_fixed(reading->second_share, 4) + " -> " +
                             (rescue ? "true" : "false"));
  if (!rescue) return no_grid_result(image, no_lines, options, std::move(refused));
  // The rescued frame is now the adopted one, so it leaves the refused list. It is the last entry
  // because last_refused is set together with each push; an earlier refusal stays listed.
  refused.pop_back();
  return adopt_frame(crop, last_refused, options, deadline, std::move(refused), surround_of(r));
}

// The cells of the straightened border read as a grid placed on it, the
// way a grid the user places is read; the chart and its report name the
// grid as the recogniser's own.
Result<AdoptedChart, ImageImportError> adopt_border_grid(const StraightenedChart& upright, std::uint32_t cols,
                                                         std::uint32_t rows, const ImageImportOptions& options,
                                                         const Deadline& deadline) {
  UserGrid grid;
  grid.corners = upright.border.corners;
  grid.cols = cols;
  grid.rows = rows;
  auto assembled = assemble_on_user_grid(upright.picture, grid, options, GridPlacer::Recogniser, deadline);
  if (!assembled) return fail(std::move(assembled).error());
  const float score = user_grid_likelihood_score(upright.picture, grid);
  // Uses the plain image report, not the one for user grids, so the page role stays "raster".
  // Frames refused inside the border are not listed.
  ImageImportReport report = build_image_report(assembled->chart, score, std::move(assembled->bindings), options, {});
  return AdoptedChart{std::move(assembled->chart), std::move(report)};
}

}  // namespace

Result<AdoptedChart, ImageImportError> adopt_grid(const DecodedImage& image, const ImageImportOptions& options,
                                                  const Deadline& deadline) {
  // A turned or photographed chart is read upright; when no chart comes of
  // the straightened picture, the picture is read as it is.
  std::optional<GreyImage> level_grey;
  // May leave the picture's grey version in level_grey, which the level reading at the end takes
  // over instead of making it again.
  auto straight = straighten_chart(image, deadline, level_grey);
  if (!straight) return fail(std::move(straight).error());
  if (*straight) {
    const StraightenedChart& upright = **straight;
    // The grey version belongs to the unstraightened picture and is not passed here. An error ends
    // the import; only an empty chart leads on to the picture as it is.
    auto adopted = adopt_level_grid(upright.picture, options, deadline);
    if (!adopted) return adopted;
    // The border's own cell counts overrule a grid found inside it that
    // covers only part of the chart (soft rules in a photo drop out).
    auto counts = border_cell_counts(upright.picture, upright.border, deadline);
    if (!counts) return fail(std::move(counts).error());
    const auto& props = adopted->chart.properties;
    // An empty chart differs from the counts too, so the border's grid also steps in when nothing
    // was adopted inside it.
    if (*counts && (props.chartwidth != (*counts)->first || props.chartheight != (*counts)->second)) {
      trace_if(kDebugGrid, "[grid] reading the straightened border's " + std::to_string((*counts)->first) + "x" +
                               std::to_string((*counts)->second) + " cells instead of " +
                               std::to_string(props.chartwidth) + "x" + std::to_string(props.chartheight));
      return adopt_border_grid(upright, (*counts)->first, (*counts)->second, options, deadline);
    }
    // Reached when the border gave no counts or they agree with the chart; a width of zero falls
    // through to the level reading.
    if (props.chartwidth > 0) return adopted;
  }
  return adopt_level_grid(image, options, deadline, std::move(level_grey));
}

}  // namespace velmorin::image
