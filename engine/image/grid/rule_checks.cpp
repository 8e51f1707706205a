/*
 * Tests grid frames against the ruled lines of a picture and grows them where a thick outline was
 * left out. The checks work on different data: some read ready-made column and row profiles at the
 * positions a lattice predicts, others go back to the grey pixels. The search for thick rules
 * measures the width of even tone around each pixel of a line, then groups neighbouring lines into
 * one rule. Nothing is kept between calls.
 */
#include "engine/image/grid/rule_checks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/image/base/numeric.h"
#include "engine/image/base/trace.h"
#include "engine/image/grid/rule_lattice.h"
#include "engine/image/grid/rule_profiles.h"

namespace velmorin::image {

namespace detail {

// Returns the first step whose tone differs from the starting pixel by 16 or more, or 0 when none
// does within the limit. The border counts as such a step: on flat paper at x = 2, going left,
// room is 2, so limit 5 gives 3 and limit 2 gives 0. The start must lie inside the picture, and
// one of dx and dy must be 1 or -1, the other 0.
std::uint32_t tone_run_extent_plain(const GreyImage& grey, std::uint32_t x, std::uint32_t y, int dx, int dy,
                                    std::uint32_t limit) {
  const std::uint8_t* from = grey.pixels.data() + static_cast<std::size_t>(y) * grey.width + x;
  const int here = *from;
  // The pixels there are before the border; the step after them is the
  // border's, so that no step needs a test of the picture's edge.
  const std::uint32_t room = dx > 0   ? grey.width - 1 - x
                             : dx < 0 ? x
                             : dy > 0 ? grey.height - 1 - y
                                      : y;
  const std::ptrdiff_t step = dx != 0 ? dx : static_cast<std::ptrdiff_t>(dy) * grey.width;
  const std::uint32_t inside = std::min(limit, room);
  for (std::uint32_t c = 1; c <= inside; ++c) {
    if (std::abs(from[static_cast<std::ptrdiff_t>(c) * step] - here) >= 16) return c;
  }
  return room < limit ? room + 1 : 0;
}

// Must give the same results as tone_run_extent_plain, which still handles the vertical steps,
// whose pixels lie a row apart in memory.
std::uint32_t tone_run_extent(const GreyImage& grey, std::uint32_t x, std::uint32_t y, int dx, int dy,
                              std::uint32_t limit) {
#if defined(__SSE2__)
  if (dx != 0) {
    const std::uint8_t* from = grey.pixels.data() + static_cast<std::size_t>(y) * grey.width + x;
    const std::uint32_t room = dx > 0 ? grey.width - 1 - x : x;
    const std::uint32_t inside = std::min(limit, room);
    // Along a row the steps are bytes side by side: sixteen compared at
    // once, the nearest that differs by 16 or more found in the mask.
    const __m128i here = _mm_set1_epi8(static_cast<char>(*from));
    const __m128i within = _mm_set1_epi8(15);
    const __m128i zero = _mm_setzero_si128();
    std::uint32_t c = 1;
    // A block is loaded when all sixteen of its steps are inside both the row and the limit, so no
    // byte beyond the row is read.
    for (; c + 15 <= inside; c += 16) {
      const std::uint8_t* at = dx > 0 ? from + c : from - c - 15;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      // Saturating subtraction gives 0 in the direction that would go negative, so the OR of both
      // is the absolute difference.
      const __m128i apart = _mm_or_si128(_mm_subs_epu8(v, here), _mm_subs_epu8(here, v));
      // Taking 15 off with saturation leaves 0 for differences up to 15, so a set bit is a pixel
      // still in the run; a difference of 16 leaves 1 and a clear bit.
      const auto near = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(apart, within), zero)));
      // The inversion also sets the upper sixteen bits; unmasked, they would keep far from being 0
      // and mislead the leftward search for the highest bit.
      const std::uint32_t far = ~near & 0xFFFFu;
      // With c = 1, a nearest differing step of 4 is bit 3 rightwards (1 + 3) and bit 12 leftwards
      // (1 + 15 - 12), hence the lowest bit one way and the highest the other.
      if (far != 0) {
        // Rightwards byte k is step c + k; leftwards byte k is step c + 15 - k.
        return dx > 0 ? c + static_cast<std::uint32_t>(__builtin_ctz(far))
                      : c + 15 - (31 - static_cast<std::uint32_t>(__builtin_clz(far)));
      }
    }
    for (; c <= inside; ++c) {
      if (std::abs(from[static_cast<std::ptrdiff_t>(c) * dx] - int{*from}) >= 16) return c;
    }
    return room < limit ? room + 1 : 0;
  }
#endif
  return tone_run_extent_plain(grey, x, y, dx, dy, limit);
}

}  // namespace detail

namespace {

// For an even count this is the upper of the two middle values: 2, 4, 6, 8 gives 6. The list must
// not be empty.
std::uint32_t median_of(std::vector<std::uint32_t> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Measured against the larger pitch, so the order does not matter: 20 and 21 differ by 1, within
// 1.05, and agree.
bool pitches_agree(float a, float b) { return a > 0 && b > 0 && std::fabs(a - b) <= 0.05f * std::max(a, b); }

// One axis of the stands-alone test: true passes, false fails, none when the
// wider lattice has no band beyond the frame.
std::optional<bool> band_free_of_rules(std::span<const std::uint32_t> profile, float first, float last, float pitch,
                                       std::uint32_t cells, float near_edge, float far_edge, bool debug) {
  const auto on_lattice = lattice_line_maxima(profile, first, pitch, 0, cells);
  if (on_lattice.empty()) return false;
  const std::uint32_t strength = median_of(on_lattice);
  std::vector<std::uint32_t> band;
  // A position off the profile counts as 0 and still takes part in the median, unlike in
  // lattice_line_maxima, which leaves it out.
  const auto value_at = [&](float position) {
    const std::int64_t r = round_to_i64(position);
    if (r < 0 || r >= static_cast<std::int64_t>(profile.size())) return std::uint32_t{0};
    const std::int64_t lo = std::max<std::int64_t>(r - 3, 0);
    const std::int64_t hi = std::min<std::int64_t>(r + 3, static_cast<std::int64_t>(profile.size()) - 1);
    return *std::max_element(profile.begin() + lo, profile.begin() + hi + 1);
  };
  // Starting at k = 1 keeps the frame's own last line out of the band. The walk ends because the
  // pitch is positive, which rule_frame_stands_alone has checked through pitches_agree.
  for (std::uint32_t k = 1;; ++k) {
    const float position = last + static_cast<float>(k) * pitch;
    if (!(position <= far_edge)) break;
    band.push_back(value_at(position));
  }
  for (std::uint32_t k = 1;; ++k) {
    const float position = first - static_cast<float>(k) * pitch;
    if (!(position >= near_edge)) break;
    band.push_back(value_at(position));
  }
  if (band.empty()) return std::nullopt;
  const std::uint32_t band_median = median_of(band);
  if (debug) {
    write_trace("[grid] autocorr band on pitch " + trace_fixed2(pitch) + ": " + std::to_string(band.size()) +
                " positions, median " + std::to_string(band_median) + " of " + std::to_string(strength));
  }
  // With a strength of 200 the limit is about 30, so a band median of 20 passes and 40 fails. A
  // strength of 0 fails, as no median is below it.
  return static_cast<float>(band_median) < 0.15f * static_cast<float>(strength);
}

// Whether column (vertical) or row `index` is a bold rule: its longest run of
// pixels lying in a tone run 5..limit px wide reaches the threshold.
bool is_bold_rule_line(const GreyImage& grey, bool vertical, std::uint32_t index, std::uint32_t limit,
                       std::uint32_t threshold) {
  const std::uint32_t length = vertical ? grey.height : grey.width;
  std::optional<std::uint32_t> run_first, previous;
  std::uint32_t longest = 0;
  for (std::uint32_t i = 0; i < length; ++i) {
    const std::uint32_t x = vertical ? index : i, y = vertical ? i : index;
    const int dx = vertical ? 1 : 0, dy = vertical ? 0 : 1;
    const std::uint32_t t = detail::tone_run_extent(grey, x, y, -dx, -dy, limit);
    // A 0 means the run already exceeds the limit on this side. Otherwise t is at most limit, so
    // limit + 1 - t below is at least 1 and cannot wrap.
    if (t == 0) continue;
    // A run wider than the limit fails whatever lies farther on, so the walk
    // the other way stops where the run would grow past it.
    const std::uint32_t u = detail::tone_run_extent(grey, x, y, dx, dy, limit + 1 - t);
    // t and u are the distances to the first differing pixel on either side, so the run is t + u -
    // 1 wide: the third pixel of a 6 px rule has t = 3 and u = 4. Dark and light runs both
    // qualify, as the tone itself is not tested.
    if (!(u > 0 && t + u - 1 >= 5 && t + u - 1 <= limit)) continue;
    // Up to four failing pixels in a row are bridged and counted in the length: hits at 0 to 9 and
    // 14 to 20 make one run of 21, since 14 - 9 = 5.
    if (!previous || i - *previous >= 6) run_first = i;
    previous = i;
    longest = std::max(longest, i - *run_first + 1);
  }
  return longest >= threshold && longest > 0;
}

// The bold rule nearest to target within tol, searched within tol + limit.
// Each line walked costs up to 2·limit steps a pixel on flat paper, so the
// deadline is checked before every line.
Result<std::optional<float>, ImageImportError> find_bold_rule(const GreyImage& grey, bool vertical, float target,
                                                              float tol, std::uint32_t limit, std::uint32_t threshold,
                                                              const Deadline& deadline) {
  const std::int64_t extent = vertical ? grey.width : grey.height;
  // Reaching past tol by limit lets a thick rule near the edge of the tolerance be seen whole, so
  // that its centre comes out right. A target far outside the picture leaves lo above hi and the
  // loop empty.
  const std::int64_t lo = std::max<std::int64_t>(0, saturate_i64(std::floor(target - tol - static_cast<float>(limit))));
  const std::int64_t hi = std::min<std::int64_t>(extent - 1, saturate_i64(std::ceil(target + tol + static_cast<float>(limit))));
  std::vector<std::uint32_t> indices;
  for (std::int64_t i = lo; i <= hi; ++i) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    if (is_bold_rule_line(grey, vertical, static_cast<std::uint32_t>(i), limit, threshold)) {
      indices.push_back(static_cast<std::uint32_t>(i));
    }
  }
  std::optional<float> found;
  std::size_t i = 0;
  // Indices less than 4 apart form one rule: 97, 98 and 101 have their centre at 99. Of two rules
  // equally near the target, the first is kept.
  while (i < indices.size()) {
    std::size_t j = i + 1;
    while (j < indices.size() && indices[j] - indices[j - 1] < 4) ++j;
    const float centre = (static_cast<float>(indices[i]) + static_cast<float>(indices[j - 1])) / 2.0f;
    if (std::fabs(centre - target) <= tol && (!found || std::fabs(centre - target) < std::fabs(*found - target))) {
      found = centre;
    }
    i = j;
  }
  return std::optional<float>(found);
}

std::string found_text(const std::optional<float>& v) { return trace_optional(v); }

}  // namespace

std::pair<std::uint64_t, std::uint64_t> paper_relative_rule_counts(const GreyImage& grey, bool light_paper) {
  std::array<std::uint64_t, 256> histogram{};
  for (const std::uint8_t v : grey.pixels) ++histogram[v];
  int paper = 0;
  // The paper is the commonest tone; equal counts go to the brighter one.
  for (int v = 1; v < 256; ++v) {
    if (histogram[static_cast<std::size_t>(v)] >= histogram[static_cast<std::size_t>(paper)]) paper = v;
  }
  // The ink limit follows the paper: light paper at 240 makes 224 and below ink, dark paper at 30
  // makes 46 and above. Where the commonest tone is too near mid-grey or on its other side, the
  // fixed limits 127 and 128 take over.
  const auto is_ink = [&](int g) {
    if (light_paper) return paper >= 144 ? g <= paper - 16 : g <= 127;
    return g >= std::min(paper + 16, 128);
  };
  std::vector<std::uint32_t> rows(grey.height, 0), cols(grey.width, 0);
  for (std::uint32_t y = 0; y < grey.height; ++y) {
    for (std::uint32_t x = 0; x < grey.width; ++x) {
      if (!is_ink(grey.at(x, y))) continue;
      ++rows[y];
      ++cols[x];
    }
  }
  const std::uint32_t row_threshold = rule_threshold(grey.width), col_threshold = rule_threshold(grey.height);
  const auto count = [](const std::vector<std::uint32_t>& p, std::uint32_t t) {
    return static_cast<std::uint64_t>(std::count_if(p.begin(), p.end(), [&](std::uint32_t v) { return v >= t; }));
  };
  return {count(rows, row_threshold), count(cols, col_threshold)};
}

// The line at last_index is included. Lines off the profile are skipped, so the list may be
// shorter than the index range and an entry's place is not its line number.
std::vector<std::uint32_t> lattice_line_maxima(std::span<const std::uint32_t> profile, float first, float pitch,
                                               std::uint32_t first_index, std::uint32_t last_index) {
  std::vector<std::uint32_t> maxima;
  const std::int64_t n = static_cast<std::int64_t>(profile.size());
  // The 64-bit counter can pass the largest 32-bit last_index; a 32-bit one would wrap and loop
  // for ever.
  for (std::uint64_t i = first_index; i <= last_index; ++i) {
    const std::int64_t r = round_to_i64(first + static_cast<float>(i) * pitch);
    if (r < 0 || r >= n) continue;
    const std::int64_t lo = std::max<std::int64_t>(r - 3, 0), hi = std::min<std::int64_t>(r + 3, n - 1);
    maxima.push_back(*std::max_element(profile.begin() + lo, profile.begin() + hi + 1));
  }
  return maxima;
}

// True when the wider lattice adds nothing but unruled space around the frame. A ruled band on one
// axis settles it as false; an axis without a band leaves the answer to the other, and with no
// band on either there is no evidence, so the answer is false.
bool rule_frame_stands_alone(const GridFrame& frame, const GridFrame& wider, std::span<const std::uint32_t> col_profile,
                             std::span<const std::uint32_t> row_profile, bool debug) {
  if (!pitches_agree(frame.pitch_x, wider.pitch_x) || !pitches_agree(frame.pitch_y, wider.pitch_y)) return false;
  const auto f = [](std::uint32_t v) { return static_cast<float>(v); };
  // One pitch of slack is allowed on each side: a frame at x = 100 with pitch 20 still counts as
  // contained when the wider one starts at 120.
  const bool contains = f(frame.x) + frame.pitch_x >= f(wider.x) && f(frame.y) + frame.pitch_y >= f(wider.y) &&
                        f(wider.x) + f(wider.w) + frame.pitch_x >= f(frame.x) + f(frame.w) &&
                        f(wider.y) + f(wider.h) + frame.pitch_y >= f(frame.y) + f(frame.h);
  const std::string sizes = std::to_string(wider.cols) + "x" + std::to_string(wider.rows);
  const std::string frame_size = std::to_string(frame.cols) + "x" + std::to_string(frame.rows);
  if (!contains) {
    if (debug) write_trace("[grid] autocorr " + sizes + " does not contain the rule frame " + frame_size + "; arm defers");
    return false;
  }
  const float first_x = f(frame.x) + frame.origin_x, first_y = f(frame.y) + frame.origin_y;
  const auto x_axis = band_free_of_rules(col_profile, first_x, first_x + f(frame.cols) * frame.pitch_x, frame.pitch_x,
                                         frame.cols, f(wider.x), f(wider.x) + f(wider.w), debug);
  if (x_axis == std::optional<bool>(false)) return false;
  const auto y_axis = band_free_of_rules(row_profile, first_y, first_y + f(frame.rows) * frame.pitch_y, frame.pitch_y,
                                         frame.rows, f(wider.y), f(wider.y) + f(wider.h), debug);
  if (y_axis == std::optional<bool>(false)) return false;
  if (!x_axis && !y_axis) return false;
  if (debug) {
    write_trace("[grid] autocorr " + sizes + " extends the rule frame " + frame_size +
                " over a band with no rules on the lattice");
  }
  return true;
}

Result<GridFrame, ImageImportError> extend_bold_outline(const GreyImage& grey, const GridFrame& frame, bool debug,
                                                        const Deadline& deadline) {
  const std::uint32_t W = grey.width, H = grey.height;
  struct Axis {
    bool vertical;
    float first, pitch;
    std::uint32_t cells;
    std::optional<float> before, after;
  };
  Axis axes[2] = {
      {true, static_cast<float>(frame.x) + frame.origin_x, frame.pitch_x, frame.cols, {}, {}},
      {false, static_cast<float>(frame.y) + frame.origin_y, frame.pitch_y, frame.rows, {}, {}},
  };
  for (Axis& axis : axes) {
    const float p = axis.pitch;
    const std::uint32_t limit = saturate_u32(std::floor(p / 3.0f));
    // A rule must be at least 5 px wide to qualify, so a pitch below 15 leaves no possible width.
    // A skipped axis keeps its edges and cell count.
    if (limit < 5 || limit > 255) continue;
    const float tol = pitch_tolerance(p);
    const std::uint32_t threshold = rule_threshold(axis.vertical ? H : W);
    const float last = axis.first + static_cast<float>(axis.cells) * p;
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    auto before = find_bold_rule(grey, axis.vertical, axis.first - p, tol, limit, threshold, deadline);
    if (!before) return fail(std::move(before).error());
    axis.before = *before;
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    auto after = find_bold_rule(grey, axis.vertical, last + p, tol, limit, threshold, deadline);
    if (!after) return fail(std::move(after).error());
    axis.after = *after;
  }
  const Axis& across = axes[0];
  const Axis& down = axes[1];
  if (!across.before && !across.after && !down.before && !down.after) return frame;
  // Shifts the edge from the rule's centre towards the cells and keeps it in the picture. A found
  // rule implies an extent of at least 1, so the clamp's bounds are in order.
  const auto inner = [](float found, std::int64_t shift, std::uint32_t extent) {
    return std::clamp<std::int64_t>(saturate_i64(std::floor(found)) + shift, 0, std::int64_t{extent} - 1);
  };
  const std::int64_t x0 = across.before ? inner(*across.before, 2, W) : frame.x;
  const std::int64_t y0 = down.before ? inner(*down.before, 2, H) : frame.y;
  const std::int64_t x1 = across.after ? inner(*across.after, -2, W) : std::int64_t{frame.x} + frame.w;
  const std::int64_t y1 = down.after ? inner(*down.after, -2, H) : std::int64_t{frame.y} + frame.h;
  // The unsigned casts below need positive sizes, so edges that meet or cross leave the frame as
  // it was.
  if (x1 <= x0 || y1 <= y0) return frame;
  GridFrame grown = frame;
  grown.x = static_cast<std::uint32_t>(x0);
  grown.y = static_cast<std::uint32_t>(y0);
  grown.w = static_cast<std::uint32_t>(x1 - x0);
  grown.h = static_cast<std::uint32_t>(y1 - y0);
  grown.cols = frame.cols + (across.before ? 1 : 0) + (across.after ? 1 : 0);
  grown.rows = frame.rows + (down.before ? 1 : 0) + (down.after ? 1 : 0);
  // The origin follows the lattice and not the found rule, and may be negative: with the first
  // line at 100, pitch 30 and a rule at 69.5, x0 is 69 + 2 = 71 and the origin 70 - 71 = -1.
  grown.origin_x = (across.before ? across.first - frame.pitch_x : across.first) - static_cast<float>(x0);
  grown.origin_y = (down.before ? down.first - frame.pitch_y : down.first) - static_cast<float>(y0);
  if (debug) {
    write_trace("[grid] bold outline on " + std::to_string(W) + "x" + std::to_string(H) + ": " +
                std::to_string(frame.cols) + "x" + std::to_string(frame.rows) + " -> " + std::to_string(grown.cols) +
                "x" + std::to_string(grown.rows) + " (left " + found_text(across.before) + " right " +
                found_text(across.after) + " top " + found_text(down.before) + " bottom " + found_text(down.after) + ")");
  }
  return grown;
}

}  // namespace velmorin::image
