#include "engine/image/grid/bold_frame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/image/base/numeric.h"
#include "engine/image/base/paper_polarity.h"
#include "engine/image/base/pixels.h"
#include "engine/image/base/trace.h"
#include "engine/image/grid/autocorr.h"
#include "engine/image/grid/rule_profiles.h"
#include "engine/image/grid/thin_runs.h"

namespace velmorin::image {

namespace {

// A frame's cells must be this large before they are tried for finer cells
// of at least 6 px inside them.
constexpr float kMinDividedPitch = 12.0f;

// The strongest count of a profile within `half` px of `at`, and where it
// lies; none outside the profile.
std::optional<std::pair<std::uint32_t, float>> peak_near(std::span<const std::uint32_t> profile, float at,
                                                         float half) {
  const float lo = std::max(0.0f, std::ceil(at - half));
  const float hi = std::min(static_cast<float>(profile.size()) - 1.0f, std::floor(at + half));
  std::optional<std::pair<std::uint32_t, float>> best;
  for (float i = lo; i <= hi; i += 1.0f) {
    const std::uint32_t v = profile[static_cast<std::size_t>(i)];
    if (!best || v > best->first) best = std::pair{v, i};
  }
  return best;
}

std::uint32_t count_near(std::span<const std::uint32_t> profile, float at, float half) {
  const auto peak = peak_near(profile, at, half);
  return peak ? peak->first : 0;
}

float window_of(float pitch) { return std::max(1.0f, 0.2f * pitch); }

// Where a rule near `at` lies: the mean position of the counts within
// `half` px that reach half the strongest, weighted by count (a rule two or
// three pixels wide has no one strongest pixel).
std::optional<float> rule_centre(std::span<const std::uint32_t> profile, float at, float half) {
  const auto peak = peak_near(profile, at, half);
  if (!peak || peak->first == 0) return std::nullopt;
  const float lo = std::max(0.0f, std::ceil(at - half));
  const float hi = std::min(static_cast<float>(profile.size()) - 1.0f, std::floor(at + half));
  double sum = 0, weight = 0;
  for (float i = lo; i <= hi; i += 1.0f) {
    const std::uint32_t v = profile[static_cast<std::size_t>(i)];
    if (2 * std::uint64_t{v} < peak->first) continue;
    sum += static_cast<double>(v) * i;
    weight += v;
  }
  return static_cast<float>(sum / weight);
}

// Whether a rule runs at `at` on a lattice of pitch `pitch`: the profile
// peaks there, well above the middles of the cells on either side (symbols
// fill the middles of a busy chart's rows with short strokes, never as
// densely as a rule that crosses the whole chart).
bool rule_at(std::span<const std::uint32_t> profile, float at, float pitch, std::uint32_t least) {
  const float half = window_of(pitch);
  const std::uint32_t line = count_near(profile, at, half);
  const std::uint32_t middle =
      std::max(count_near(profile, at - 0.5f * pitch, half), count_near(profile, at + 0.5f * pitch, half));
  return line >= least && static_cast<float>(line) >= 1.25f * static_cast<float>(middle);
}

// Pixels on thin lines, per row and per column, told by colour (a pale grey
// rule over a fill of the same grey still differs from it in hue), of the
// picture's rows [y, y + h) with columns [x, x + w) as a picture of their
// own, read in place; only the counts `axes` names.
Result<detail::ThinRunCounts, ImageImportError> area_thin_colour_runs(const RgbImage& rgb, std::uint32_t x,
                                                                      std::uint32_t y, std::uint32_t w,
                                                                      std::uint32_t h, detail::ThinRunAxes axes,
                                                                      const Deadline& deadline) {
  const std::size_t line = std::size_t{rgb.width} * 3;
  const std::uint8_t* origin = rgb.pixels.data() + std::size_t{y} * line + std::size_t{x} * 3;
  return detail::count_thin_colour_runs_of_rows(
      w, h, [origin, line](std::uint32_t j) { return origin + std::size_t{j} * line; }, axes, deadline);
}
// One axis of the search area: the thin-rule and ink counts per position,
// the frame's first line and pitch in area coordinates and its cells.
struct AxisEvidence {
  std::span<const std::uint32_t> thin;
  std::span<const std::uint32_t> ink;
  std::uint32_t across = 0;  // the area's extent across the axis
  float first = 0;           // in area coordinates
  float pitch = 0;
  std::uint32_t cells = 0;
  float offset = 0;  // where the area starts along the axis, in picture pixels

  std::uint32_t least() const { return std::max<std::uint32_t>(4, across / 10); }
};

// How strongly the frame's own lines show: the median over them of their
// thin-rule or ink count, whichever is larger.
std::uint32_t frame_line_strength(const AxisEvidence& e) {
  const float half = window_of(e.pitch);
  std::vector<float> strengths;
  for (std::uint32_t k = 0; k <= e.cells; ++k) {
    const float at = e.first + static_cast<float>(k) * e.pitch;
    strengths.push_back(static_cast<float>(std::max(count_near(e.thin, at, half), count_near(e.ink, at, half))));
  }
  std::nth_element(strengths.begin(), strengths.begin() + static_cast<std::ptrdiff_t>(strengths.size() / 2),
                   strengths.end());
  return static_cast<std::uint32_t>(strengths[strengths.size() / 2]);
}

// How strongly the lines midway between the frame's own lines show, as
// frame_line_strength measures them.
std::uint32_t midline_strength(const AxisEvidence& e) {
  AxisEvidence midlines = e;
  midlines.first = e.first + 0.5f * e.pitch;
  midlines.cells = e.cells - 1;
  return frame_line_strength(midlines);
}

// The frame moved half a cell on, one cell fewer, where the lines midway
// between its own are the stronger rules by far: a frame fitted to the ink
// of symbols printed in every cell (stacked in the middles of the cells,
// row after row) lies half a cell off the chart's rules, which the frame
// would otherwise take for a division of its cells in two.
bool onto_rules(AxisEvidence& e) {
  if (e.cells < 2) return false;
  if (static_cast<float>(midline_strength(e)) <= 1.25f * static_cast<float>(frame_line_strength(e))) return false;
  e.first += 0.5f * e.pitch;
  e.cells -= 1;
  return true;
}

// Whether the thin lines of the frame's cells divided into n show as rules
// at nearly every predicted place (70 % of them), each about as long as the
// frame's own lines (six tenths of their strength): a symbol in the middle
// of every cell makes short strokes there, broken from cell to cell. The
// fine pitch is searched within 5 % of the frame's pitch divided by n (a
// frame fitted to a few bold rules can be that far off over many thin
// ones); the pitch at which most places show is answered.
std::optional<float> division_shows(const AxisEvidence& e, std::uint32_t n, std::uint32_t strength) {
  const std::uint32_t lines = e.cells * n;
  const std::uint32_t least = std::max(e.least(), static_cast<std::uint32_t>(0.6f * static_cast<float>(strength)));
  // The places k in 1..lines-1 off the frame's own lines (k not a multiple of n).
  const std::uint32_t thin_places = lines == 0 ? 0 : (lines - 1) - (lines - 1) / n;
  const float needed = 0.7f * static_cast<float>(thin_places);
  std::optional<float> best;
  std::uint32_t best_seen = 0;
  int best_step = 0;
  for (int step = -20; step <= 20; ++step) {
    const float pitch = e.pitch / static_cast<float>(n) * (1.0f + 0.0025f * static_cast<float>(step));
    // A pitch is left as soon as the places still to look at cannot bring
    // it to 70 %, or past the best so far (ties going to the nearer pitch).
    const auto hopeless = [&](std::uint32_t reachable) {
      return static_cast<float>(reachable) < needed ||
             (best && (reachable < best_seen || (reachable == best_seen && std::abs(step) >= std::abs(best_step))));
    };
    std::uint32_t seen = 0, missed = 0;
    for (std::uint32_t k = 1; k < lines; ++k) {
      if (k % n == 0) continue;
      if (rule_at(e.thin, e.first + static_cast<float>(k) * pitch, pitch, least)) {
        ++seen;
        continue;
      }
      ++missed;
      if (hopeless(thin_places - missed)) break;
    }
    if (hopeless(thin_places - missed)) continue;
    if (thin_places == 0 || !(static_cast<float>(seen) >= needed)) continue;
    // The unchanged pitch wins ties, then the nearer one.
    if (!best || seen > best_seen || (seen == best_seen && std::abs(step) < std::abs(best_step))) {
      best = pitch;
      best_seen = seen;
      best_step = step;
    }
  }
  return best;
}

// The whole divisions (12 down to 2) of the frame's cells whose thin lines
// show, each with its fine pitch.
std::vector<std::pair<std::uint32_t, float>> shown_divisions(const AxisEvidence& e) {
  std::vector<std::pair<std::uint32_t, float>> shown;
  const std::uint32_t strength = frame_line_strength(e);
  for (std::uint32_t n = 12; n >= 2; --n) {
    if (const auto pitch = division_shows(e, n, strength)) shown.push_back({n, *pitch});
  }
  return shown;
}

// The lattice lines of one axis: positions first + k·pitch for k from
// `before` cells ahead of the first line to `after` cells past the last.
struct AxisLines {
  float first = 0;
  float pitch = 0;
  std::uint32_t cells = 0;
  std::uint32_t before = 0, after = 0;

  std::uint32_t all_cells() const { return before + cells + after; }
  float line(std::int64_t k) const { return first + static_cast<float>(k) * pitch; }
  float start() const { return line(-std::int64_t{before}); }
  float end() const { return line(std::int64_t{cells} + after); }
  std::vector<float> interior() const {
    std::vector<float> out;
    for (std::uint32_t k = 0; k <= cells; ++k) out.push_back(line(k));
    return out;
  }
};

// Whether the band between two lines across one axis is a row (or column)
// of the chart: the other axis's lattice lines run on through its middle as
// thin lines, at 60 % of them at least. Past the chart's outer rule they
// stop, so a ruler, a legend or a footer line beyond is never taken in.
Result<bool, ImageImportError> band_continues(const RgbImage& rgb, bool rows, float from, float to,
                                              std::span<const float> across, float across_pitch,
                                              const Deadline& deadline) {
  const float lo = std::min(from, to), hi = std::max(from, to);
  const float extent = static_cast<float>(rows ? rgb.height : rgb.width);
  const float a = std::max(0.0f, std::round(lo + 0.2f * (hi - lo)));
  const float b = std::min(extent, std::round(lo + 0.8f * (hi - lo)));
  if (!(b - a >= 2.0f) || across.empty()) return false;
  const auto start = static_cast<std::uint32_t>(a), length = static_cast<std::uint32_t>(b - a);
  // A row band's vertical lines, a column band's horizontal ones.
  auto runs = rows ? area_thin_colour_runs(rgb, 0, start, rgb.width, length, detail::ThinRunAxes::ColsOnly, deadline)
                   : area_thin_colour_runs(rgb, start, 0, length, rgb.height, detail::ThinRunAxes::RowsOnly, deadline);
  if (!runs) return fail(std::move(runs).error());
  const std::vector<std::uint32_t>& counts = rows ? runs->cols : runs->rows;
  const float half = window_of(across_pitch);
  std::size_t through = 0;
  for (const float line : across) {
    if (static_cast<float>(count_near(counts, line, half)) >= 0.5f * static_cast<float>(length)) ++through;
  }
  return static_cast<float>(through) >= 0.6f * static_cast<float>(across.size());
}

// Grows the lattice of one axis past its outer lines one cell at a time
// while the next band is a band of the chart.
Result<void, ImageImportError> grow_axis(const RgbImage& rgb, bool rows, AxisLines& axis,
                                         std::span<const float> across, float across_pitch,
                                         const Deadline& deadline) {
  for (;;) {
    const float from = axis.start(), to = from - axis.pitch;
    if (to < 0.0f) break;
    auto band = band_continues(rgb, rows, from, to, across, across_pitch, deadline);
    if (!band) return fail(std::move(band).error());
    if (!*band) break;
    ++axis.before;
  }
  const float extent = static_cast<float>(rows ? rgb.height : rgb.width);
  for (;;) {
    const float from = axis.end(), to = from + axis.pitch;
    if (to > extent - 1.0f) break;
    auto band = band_continues(rgb, rows, from, to, across, across_pitch, deadline);
    if (!band) return fail(std::move(band).error());
    if (!*band) break;
    ++axis.after;
  }
  return {};
}

// The lattice lines refitted to where the rules actually peak (thin rules,
// and the ink of bold ones), which keeps a pitch measured over a few bold
// cells from drifting across many thin ones.
std::vector<float> refitted_lines(const AxisEvidence& e, const AxisLines& axis) {
  const float half = window_of(axis.pitch);
  std::vector<float> measured, index;
  for (std::int64_t k = -std::int64_t{axis.before}; k <= std::int64_t{axis.cells} + axis.after; ++k) {
    const float at = axis.line(k) - e.offset;
    std::optional<float> centre;
    if (rule_at(e.thin, at, axis.pitch, e.least())) {
      centre = rule_centre(e.thin, at, half);
    } else if (rule_at(e.ink, at, axis.pitch, rule_threshold(e.across))) {
      centre = rule_centre(e.ink, at, half);
    }
    if (centre) {
      measured.push_back(*centre + e.offset);
      index.push_back(static_cast<float>(k));
    }
  }
  std::vector<float> lines;
  float slope = axis.pitch, offset = axis.first;

  if (measured.size() >= 4) {
    // Least squares of position against line index.
    double mi = 0, mp = 0;
    for (std::size_t i = 0; i < measured.size(); ++i) mi += index[i], mp += measured[i];
    mi /= static_cast<double>(measured.size());
    mp /= static_cast<double>(measured.size());
    double num = 0, den = 0;
    for (std::size_t i = 0; i < measured.size(); ++i) {
      num += (index[i] - mi) * (measured[i] - mp);
      den += (index[i] - mi) * (index[i] - mi);
    }
    const double fitted = den > 0 ? num / den : 0;
    if (fitted > 0 && std::fabs(fitted - axis.pitch) <= 0.05 * axis.pitch) {
      slope = static_cast<float>(fitted);
      offset = static_cast<float>(mp - fitted * mi);
    }
  }
  for (std::int64_t k = -std::int64_t{axis.before}; k <= std::int64_t{axis.cells} + axis.after; ++k) {
    lines.push_back(offset + static_cast<float>(k) * slope);
  }
  return lines;
}

// Start, extent, origin, pitch and cells of a lattice axis inside an area
// `size` px long: the rectangle lies 2 px inside the outer lines.
struct AxisSpan {
  std::uint32_t start = 0, length = 0;
  float origin = 0, pitch = 0;
  std::uint32_t cells = 0;
};

AxisSpan axis_span(const std::vector<float>& lines, std::uint32_t size) {
  const auto clamp = [&](std::int64_t v) { return std::clamp<std::int64_t>(v, 0, std::int64_t{size} - 1); };
  const std::int64_t first = saturate_u32(lines.front()), last = saturate_u32(lines.back());
  const std::int64_t start = clamp(first + 2), end = clamp(last - 2);
  AxisSpan span;
  span.start = static_cast<std::uint32_t>(start);
  span.length = end > start ? static_cast<std::uint32_t>(end - start) : 0;
  span.origin = lines.front() - static_cast<float>(start);
  span.pitch = (lines.back() - lines.front()) / static_cast<float>(lines.size() - 1);
  span.cells = static_cast<std::uint32_t>(lines.size() - 1);
  return span;
}

// refine_bold_frame with the ink profiles of the search area from
// `area_ink(x, y, w, h)`.
template <class AreaInk>
Result<std::optional<GridFrame>, ImageImportError> refine_with(const DecodedImage& image, const GridFrame& bold,
                                                               AreaInk&& area_ink, const Deadline& deadline) {
  using Found = std::optional<GridFrame>;
  if (bold.cols == 0 || bold.rows == 0 || !(bold.pitch_x > 0.0f) || !(bold.pitch_y > 0.0f)) return Found{};
  const float first_x = bold.vertical_line(0), first_y = bold.horizontal_line(0);
  const float last_x = bold.vertical_line(bold.cols), last_y = bold.horizontal_line(bold.rows);
  // The search area: the frame grown by two of its cells, and by a tenth of
  // its size at least, on every side.
  const float grow_x = std::max(2.0f * bold.pitch_x, 0.1f * (last_x - first_x));
  const float grow_y = std::max(2.0f * bold.pitch_y, 0.1f * (last_y - first_y));
  const auto low = [](float v) { return static_cast<std::uint32_t>(std::max(0.0f, std::floor(v))); };
  const std::uint32_t x0 = low(first_x - grow_x), y0 = low(first_y - grow_y);
  const std::uint32_t x1 = std::min(image.width, saturate_u32(std::ceil(last_x + grow_x)) + 1);
  const std::uint32_t y1 = std::min(image.height, saturate_u32(std::ceil(last_y + grow_y)) + 1);
  if (x1 < x0 + 40 || y1 < y0 + 40) return Found{};

  const RgbImage picture = rgb8_view(image);
  const std::uint32_t area_w = x1 - x0, area_h = y1 - y0;
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  auto ink = area_ink(x0, y0, area_w, area_h);
  if (!ink) return fail(std::move(ink).error());
  // Rules run whole across the area: every few rows and columns show them
  // as well as all, at a fraction of the work on a large picture.
  const std::uint32_t stride = std::clamp<std::uint32_t>(std::max(area_w, area_h) / 400, 1, 8);
  auto thin = detail::count_sampled_thin_colour_runs(picture.pixels.data(), image.width, x0, y0, area_w, area_h,
                                                     stride, deadline);
  if (!thin) return fail(std::move(thin).error());

  const auto fx = static_cast<float>(x0), fy = static_cast<float>(y0);
  const std::uint32_t sampled_h = (area_h + stride - 1) / stride, sampled_w = (area_w + stride - 1) / stride;
  // The ink counts on the sampled scale, so that both profiles compare.
  std::vector<std::uint32_t> col_ink = ink->col_ink, row_ink = ink->row_ink;
  for (std::uint32_t& v : col_ink) v /= stride;
  for (std::uint32_t& v : row_ink) v /= stride;
  AxisEvidence across{thin->cols, col_ink, sampled_h, first_x - fx, bold.pitch_x, bold.cols, fx};
  AxisEvidence down{thin->rows, row_ink, sampled_w, first_y - fy, bold.pitch_y, bold.rows, fy};
  const bool moved_across = onto_rules(across);
  const bool moved_down = onto_rules(down);
  const bool moved = moved_across || moved_down;
  if (moved && debug_switch_on(kDebugGrid)) {
    write_trace("[grid] frame " + std::to_string(bold.cols) + "x" + std::to_string(bold.rows) +
                " lies half a cell off the rules: moved" + (moved_across ? " across" : "") + (moved_down ? " down" : ""));
  }
  // The finest pair of divisions whose cells are square, as a chart's are.
  std::pair<std::uint32_t, std::uint32_t> division{1, 1};
  float fine_x = bold.pitch_x, fine_y = bold.pitch_y;
  if (std::min(bold.pitch_x, bold.pitch_y) >= kMinDividedPitch) {
    auto nx = shown_divisions(across), ny = shown_divisions(down);
    if (debug_switch_on(kDebugGrid)) {
      const auto list = [](const std::vector<std::pair<std::uint32_t, float>>& v) {
        std::string text;
        for (const auto& [n, pitch] : v) text += (text.empty() ? "" : ",") + std::to_string(n);
        return "[" + text + "]";
      };
      write_trace("[grid] frame " + std::to_string(bold.cols) + "x" + std::to_string(bold.rows) +
                  " shows divisions " + list(nx) + " across, " + list(ny) + " down");
    }
    nx.push_back({1, bold.pitch_x});
    ny.push_back({1, bold.pitch_y});
    for (const auto& [n, px] : nx) {
      for (const auto& [m, py] : ny) {
        if (std::max(px, py) > 1.15f * std::min(px, py)) continue;
        if (n * m > division.first * division.second) {
          division = {n, m};
          fine_x = px;
          fine_y = py;
        }
      }
    }
  }
  AxisLines columns{across.first + fx, fine_x, across.cells * division.first};
  AxisLines rows{down.first + fy, fine_y, down.cells * division.second};
  const bool divided = division != std::pair<std::uint32_t, std::uint32_t>{1, 1};
  const bool square = std::max(columns.pitch, rows.pitch) <= 1.15f * std::min(columns.pitch, rows.pitch);
  if (!divided && !square) return Found{};
  const std::vector<float> column_lines = columns.interior(), row_lines = rows.interior();
  if (auto grown = grow_axis(picture, true, rows, column_lines, columns.pitch, deadline); !grown) {
    return fail(std::move(grown).error());
  }
  if (auto grown = grow_axis(picture, false, columns, row_lines, rows.pitch, deadline); !grown) {
    return fail(std::move(grown).error());
  }
  if (!divided && !moved && columns.before + columns.after + rows.before + rows.after == 0) return Found{};

  across.pitch = columns.pitch;
  down.pitch = rows.pitch;
  const AxisSpan x_span = axis_span(refitted_lines(across, columns), image.width);
  const AxisSpan y_span = axis_span(refitted_lines(down, rows), image.height);
  if (x_span.length == 0 || y_span.length == 0) return Found{};
  GridFrame fine;
  fine.x = x_span.start;
  fine.w = x_span.length;
  fine.origin_x = x_span.origin;
  fine.pitch_x = x_span.pitch;
  fine.cols = x_span.cells;
  fine.y = y_span.start;
  fine.h = y_span.length;
  fine.origin_y = y_span.origin;
  fine.pitch_y = y_span.pitch;
  fine.rows = y_span.cells;
  return Found{fine};
}

}  // namespace

Result<std::optional<GridFrame>, ImageImportError> refine_bold_frame(const DecodedImage& image,
                                                                    const GridFrame& frame,
                                                                    const Deadline& deadline) {
  const auto area_ink = [&](std::uint32_t x, std::uint32_t y, std::uint32_t w,
                            std::uint32_t h) -> Result<InkProfiles, ImageImportError> {
    const GreyImage area = to_grey(image, x, y, w, h);
    return ink_profiles(area, is_light_paper(area), deadline);
  };
  return refine_with(image, frame, area_ink, deadline);
}

Result<std::optional<GridFrame>, ImageImportError> refine_bold_frame(PictureCounts& picture, const GridFrame& frame,
                                                                    const Deadline& deadline) {
  const auto area_ink = [&](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    return picture.area_ink(PixelRect{x, y, w, h}, deadline);
  };
  return refine_with(picture.image(), frame, area_ink, deadline);
}

}  // namespace velmorin::image

