/*
 * Carries a found frame on past the window it was found in, and serves the profiles of many
 * windows from one count of the picture. The continuation turns the frame into line positions,
 * extends them along the rules of a strip as long as the frame, cuts grown ends without marked
 * cells and turns the lines back into a rectangle. The shared count splits the picture into bands
 * at the windows' edges, so a window is a whole number of bands to be summed. Only pixels near the
 * window's own border are read again, and windows that fit no bands are cropped or left
 * unanswered.
 */
#include "engine/image/grid/continuation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/image/base/numeric.h"
#include "engine/image/base/paper_polarity.h"
#include "engine/image/base/trace.h"
#include "engine/image/grid/rule_lattice.h"
#include "engine/image/grid/rule_profiles.h"
#include "engine/image/grid/thin_runs.h"

namespace velmorin::image {

namespace {

// Copies columns x0 up to but not including x1, and rows likewise, so both ranges must lie inside
// the picture with the end not before the start. In the copy the strip's sides become picture
// borders for the run counter.
GreyImage grey_region(const GreyImage& grey, std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) {
  GreyImage out{x1 - x0, y1 - y0, {}};
  out.pixels.reserve(static_cast<std::size_t>(out.width) * out.height);
  for (std::uint32_t y = y0; y < y1; ++y) {
    const auto row = grey.pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * grey.width);
    out.pixels.insert(out.pixels.end(), row + x0, row + x1);
  }
  return out;
}

std::string ends_text(const std::optional<std::uint64_t>& start, const std::optional<std::uint64_t>& end) {
  const auto one = [](const std::optional<std::uint64_t>& v) {
    return v ? "Some(" + std::to_string(*v) + ")" : std::string("None");
  };
  return "(" + one(start) + ", " + one(end) + ")";
}

std::string list_text(const std::vector<std::uint64_t>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + std::to_string(values[i]);
  return out + "]";
}

// One axis of the trim. False when the continuation is to be dropped.
struct AxisTrim {
  const char* name;
  // Refers to the caller's list, which the trim shortens in place, while `other` is only read.
  std::vector<float>& lines;
  const std::vector<float>& other;
  bool rows;
  // The frame's outer lines before growth, in picture pixels, and its pitch on this axis.
  float old_first, old_last, pitch;
};

// Looks first at the outermost band of each grown end and counts the other bands only when one of
// those is empty. It then keeps the stretch from the first marked band to the last.
Result<bool, ImageImportError> trim_axis(const AxisTrim& axis, const RgbImage& rgb, const PaperColour& paper,
                                         const Deadline& deadline, bool debug) {
  std::vector<float>& lines = axis.lines;
  // Half a pitch of slack keeps a refitted outer line from passing for a new one: with a pitch of
  // 20 and an old first line at 100, only a first line below 90 means growth.
  const bool grown_start = lines.front() < axis.old_first - 0.5f * axis.pitch;
  const bool grown_end = lines.back() > axis.old_last + 0.5f * axis.pitch;
  // Two neighbouring lines enclose one band, so the list returned has exactly one count.
  const auto band_count = [&](std::size_t k) {
    return count_marked_per_band(rgb, paper, std::span<const float>(lines).subspan(k, 2), axis.other, axis.rows)[0];
  };
  std::optional<std::uint64_t> start_marks, end_marks;
  if (grown_start && lines.size() >= 2) start_marks = band_count(0);
  if (grown_end && lines.size() >= 2) end_marks = band_count(lines.size() - 2);
  const std::string ends = ends_text(start_marks, end_marks);
  // An end that did not grow holds no value, which differs from 0 and so passes. Only a grown end
  // with no marked cell leads to the trim.
  if (start_marks != std::optional<std::uint64_t>(0) && end_marks != std::optional<std::uint64_t>(0)) {
    if (debug) write_trace(std::string("[grid] continuation's ") + axis.name + ": marked cells on the grown ends " + ends + ", all kept");
    return true;
  }
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  const auto per_band = count_marked_per_band(rgb, paper, lines, axis.other, axis.rows);
  std::optional<std::size_t> first, last;
  // Only the outer empty bands fall away; an empty band between two marked ones stays, as the
  // lines must remain evenly spaced.
  for (std::size_t k = 0; k < per_band.size(); ++k) {
    if (per_band[k] == 0) continue;
    if (!first) first = k;
    last = k;
  }
  std::string outcome = "dropped";
  bool keep = false;
  if (first) {
    std::vector<float> kept(lines.begin() + static_cast<std::ptrdiff_t>(*first),
                            lines.begin() + static_cast<std::ptrdiff_t>(*last + 2));
    // If the cut leaves neither end beyond the old frame, nothing was gained and the caller falls
    // back to the old frame.
    const bool still_start = grown_start && kept.front() < axis.old_first - 0.5f * axis.pitch;
    const bool still_end = grown_end && kept.back() > axis.old_last + 0.5f * axis.pitch;
    if (still_start || still_end) {
      outcome = "cut to " + std::to_string(*last - *first + 1) + " bands";
      lines = std::move(kept);
      keep = true;
    }
  }
  if (debug) {
    write_trace(std::string("[grid] continuation's ") + axis.name + ": marked cells on the grown ends " + ends +
                ", per band " + list_text(per_band) + " -> " + outcome);
  }
  return keep;
}

}  // namespace

namespace {

// The grey jump between two pixels (by linear index) that thin runs lie
// between: 16 or more.
auto grey_differs(const GreyImage& grey) {
  // The returned function keeps a bare pointer, so the grey picture must outlive it.
  const std::uint8_t* g = grey.pixels.data();
  return [g](std::size_t i, std::size_t j) { return detail::bytes_far_apart(g[i], g[j]); };
}

}  // namespace

Result<ThinRuleProfiles, ImageImportError> thin_rule_profiles(const GreyImage& grey, const Deadline& deadline) {
  auto counts = detail::count_thin_runs(grey.width, grey.height, grey_differs(grey), deadline);
  if (!counts) return fail(std::move(counts).error());
  return ThinRuleProfiles{std::move(counts->rows), std::move(counts->cols)};
}

namespace {


// Steps (1..4, 0 for none) from the pixel at `from` along `stride` to the
// first pixel that differs from it, `room` pixels lying before the border
// (which counts as a difference).
std::uint32_t steps_to_jump(const std::uint8_t* from, std::ptrdiff_t stride, std::uint32_t room) {
  // The room is tested before the read, so the pointer never leaves the window. With no room at
  // all the first step already returns 1.
  for (std::uint32_t k = 1; k <= 4; ++k) {
    if (k > room) return k;
    if (detail::bytes_far_apart(*from, from[static_cast<std::ptrdiff_t>(k) * stride])) return k;
  }
  return 0;
}

// For a pixel inside a run the two distances add up to the run's thickness plus one, so 5 admits
// runs up to 4 px. The middle of a 3 px rule gives 2 + 2 = 4.
bool thin_between(std::uint32_t before, std::uint32_t after) { return before != 0 && after != 0 && before + after <= 5; }

// The edges of the windows along one axis, clipped to `extent`, with 0 and
// the extent, ascending and distinct.
std::vector<std::uint32_t> window_edges(std::span<const PixelRect> windows, std::uint32_t extent, bool across) {
  // With 0 and the extent in the list the bands cover the whole picture without gaps, which the
  // sums over all bands in area_ink rely on.
  std::vector<std::uint32_t> edges = {0, extent};
  for (const PixelRect& w : windows) {
    const std::uint32_t start = std::min(across ? w.x : w.y, extent);
    // Added in 64 bits so that a huge width cannot wrap round before it is clipped.
    const std::uint64_t end = std::uint64_t{start} + (across ? w.w : w.h);
    edges.push_back(start);
    edges.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(end, extent)));
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  return edges;
}

// Demands an exact match: a window side that falls inside a band cannot be made up of whole bands.
// The edges must be sorted.
std::optional<std::size_t> edge_index(const std::vector<std::uint32_t>& edges, std::uint32_t v) {
  const auto at = std::lower_bound(edges.begin(), edges.end(), v);
  if (at == edges.end() || *at != v) return std::nullopt;
  return static_cast<std::size_t>(at - edges.begin());
}

}  // namespace

// Counts once per band what the windows later need: thin runs, greys of 128 or more per row and
// column, and a 16-bin grey histogram. If it returns early the edges stay empty, so later lookups
// find no span.
Result<WindowProfiles, ImageImportError> WindowProfiles::count(const GreyImage& grey,
                                                               std::span<const PixelRect> windows,
                                                               const Deadline& deadline) {
  WindowProfiles out;
  out.m_width = grey.width;
  out.m_height = grey.height;
  // A short grey (which crop_grey_into reads as black) is left to the crops.
  if (grey.width == 0 || grey.height == 0 || grey.pixels.size() < std::size_t{grey.width} * grey.height) return out;
  const std::uint8_t* g = grey.pixels.data();
  auto counts = detail::count_grey_thin_runs_in_bands_on(
      detail::widest_thin_run_vectors(), g, grey.width, grey.height, window_edges(windows, grey.width, true),
      window_edges(windows, grey.height, false), deadline);
  if (!counts) return fail(std::move(counts).error());
  const std::size_t W = grey.width, H = grey.height;
  const std::size_t x_bands = counts->x_edges.size() - 1, y_bands = counts->y_edges.size() - 1;
  // The row table is laid out by column band and then row, the column table by row band and then
  // column, and the histograms by row band and then column band. The readers below index them the
  // same way.
  out.m_dark_rows.assign(x_bands * H, 0);
  out.m_dark_cols.assign(y_bands * W, 0);
  out.m_bins.assign(x_bands * y_bands, {});
  std::size_t y_band = 0;
  for (std::size_t y = 0; y < H; ++y) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    while (y >= counts->y_edges[y_band + 1]) ++y_band;
    const std::uint8_t* row = g + y * W;
    std::uint32_t* dark_cols = out.m_dark_cols.data() + y_band * W;
    for (std::size_t band = 0; band < x_bands; ++band) {
      const std::size_t begin = counts->x_edges[band], end = counts->x_edges[band + 1];
      std::uint32_t dark = 0;
      for (std::size_t x = begin; x < end; ++x) {
        // The top bit is set for greys of 128 and above, so `dark` in fact counts the lighter
        // pixels, here and in the two tables. The readers take it from the number of pixels when
        // ink is the darker part.
        const std::uint32_t top = row[x] >> 7;
        dark += top;
        dark_cols[x] += top;
      }
      out.m_dark_rows[band * H + y] = dark;
      add_grey_bins(row + begin, end - begin, out.m_bins[y_band * x_bands + band]);
    }
  }
  // Moved only now, since the loop above still reads the edges.
  out.m_x_edges = std::move(counts->x_edges);
  out.m_y_edges = std::move(counts->y_edges);
  out.m_rows = std::move(counts->rows);
  out.m_cols = std::move(counts->cols);
  return out;
}

// Clips the window just as window_edges does, so that each window given to the count finds its own
// edges again. A window from 100, 200 wide, counted alone, gives the edges 0, 100, 300 and the
// picture's width, and spans the bands from 1 up to but not including 2. A window whose sides are
// no edges gives none.
std::optional<WindowProfiles::Span> WindowProfiles::span_of(const PixelRect& window) const {
  const std::uint32_t W = m_width, H = m_height;
  Span s{};
  s.x0 = std::min(window.x, W);
  s.y0 = std::min(window.y, H);
  s.x1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{s.x0} + window.w, W));
  s.y1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{s.y0} + window.h, H));
  const auto bx0 = edge_index(m_x_edges, s.x0), bx1 = edge_index(m_x_edges, s.x1);
  const auto by0 = edge_index(m_y_edges, s.y0), by1 = edge_index(m_y_edges, s.y1);
  if (!bx0 || !bx1 || !by0 || !by1) return std::nullopt;
  s.bx0 = *bx0;
  s.bx1 = *bx1;
  s.by0 = *by0;
  s.by1 = *by1;
  return s;
}

// Gives the result that counting a crop of the window would give, but takes the inner rows and
// columns from the band counts.
Result<ThinRuleProfiles, ImageImportError> WindowProfiles::thin(const GreyImage& grey, const PixelRect& window,
                                                                const Deadline& deadline) const {
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  const std::uint32_t W = grey.width, H = grey.height;
  // Counts belong to one picture size; a grey of another size takes the slower path through a
  // crop.
  const std::optional<Span> span = W == m_width && H == m_height ? span_of(window) : std::nullopt;
  if (!span) {
    GreyImage crop;
    crop_grey_into(grey, window.x, window.y, window.w, window.h, crop);
    return thin_rule_profiles(crop, deadline);
  }
  const auto [x0, x1, y0, y1, bx0, bx1, by0, by1] = *span;
  ThinRuleProfiles out;
  out.rows.assign(y1 - y0, 0);
  out.cols.assign(x1 - x0, 0);
  // An empty window gives zeros for the length it still has on the other axis.
  if (x1 == x0 || y1 == y0) return out;
  const std::ptrdiff_t stride = W;
  for (std::uint32_t y = y0; y < y1; ++y) {
    std::uint32_t count = 0;
    // In a crop the window's border ends a run, while the shared count saw the pixels beyond. A
    // walk is at most 4 steps, so only the four outermost rows on each side can meet the border:
    // row 3 meets it on step 4, row 4 does not.
    if (y - y0 < 4 || y1 - 1 - y < 4) {
      // Within 4 px of the window's top or bottom: walked in the window.
      const std::uint8_t* row = grey.pixels.data() + static_cast<std::size_t>(y) * W;
      for (std::uint32_t x = x0; x < x1; ++x) {
        count += thin_between(steps_to_jump(row + x, -stride, y - y0), steps_to_jump(row + x, stride, y1 - 1 - y)) ? 1 : 0;
      }
    } else {
      // A row's count depends on steps up and down only, so cutting the row into bands changes
      // nothing and the parts simply add up.
      for (std::size_t b = bx0; b < bx1; ++b) count += m_rows[b * H + y];
    }
    out.rows[y - y0] = count;
  }
  for (std::uint32_t x = x0; x < x1; ++x) {
    std::uint32_t count = 0;
    // The same rule turned by a quarter: the four outer columns are walked again, with steps to
    // the left and right.
    if (x - x0 < 4 || x1 - 1 - x < 4) {
      const std::uint8_t* column = grey.pixels.data() + x;
      for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint8_t* at = column + static_cast<std::size_t>(y) * W;
        count += thin_between(steps_to_jump(at, -1, x - x0), steps_to_jump(at, 1, x1 - 1 - x)) ? 1 : 0;
      }
    } else {
      for (std::size_t b = by0; b < by1; ++b) count += m_cols[b * W + x];
    }
    out.cols[x - x0] = count;
  }
  return out;
}

// Adds the histograms of the window's bands and judges the paper from the sum, without reading a
// pixel. None when the window does not fit the bands, which the caller must handle.
std::optional<bool> WindowProfiles::light_paper(const PixelRect& window) const {
  const std::optional<Span> span = span_of(window);
  if (!span || m_bins.empty()) return std::nullopt;
  const std::size_t x_bands = m_x_edges.size() - 1;
  std::array<std::uint64_t, 16> bins{};
  for (std::size_t yb = span->by0; yb < span->by1; ++yb) {
    for (std::size_t xb = span->bx0; xb < span->bx1; ++xb) {
      const auto& part = m_bins[yb * x_bands + xb];
      for (std::size_t k = 0; k < 16; ++k) bins[k] += part[k];
    }
  }
  return is_light_paper(bins);
}

// The polarity is passed in, so it has to be the one settled for the same window. In a window 100
// wide, a row with 90 greys of 128 or more holds 10 ink pixels on light paper and 90 on dark.
std::optional<InkProfiles> WindowProfiles::ink(const PixelRect& window, bool light_paper) const {
  const std::optional<Span> span = span_of(window);
  if (!span || m_bins.empty()) return std::nullopt;
  const auto [x0, x1, y0, y1, bx0, bx1, by0, by1] = *span;
  const std::size_t W = m_width, H = m_height;
  InkProfiles out;
  out.row_ink.assign(y1 - y0, 0);
  out.col_ink.assign(x1 - x0, 0);
  // On light paper ink is the greys under 128: the rest of the pixels.
  for (std::uint32_t y = y0; y < y1; ++y) {
    std::uint32_t dark = 0;
    for (std::size_t b = bx0; b < bx1; ++b) dark += m_dark_rows[b * H + y];
    out.row_ink[y - y0] = light_paper ? (x1 - x0) - dark : dark;
  }
  for (std::uint32_t x = x0; x < x1; ++x) {
    std::uint32_t dark = 0;
    for (std::size_t b = by0; b < by1; ++b) dark += m_dark_cols[b * W + x];
    out.col_ink[x - x0] = light_paper ? (y1 - y0) - dark : dark;
  }
  return out;
}

// Starts from the totals of the whole picture and subtracts what lies outside the rectangle, so
// its inside is never read.
Result<InkProfiles, ImageImportError> WindowProfiles::area_ink(const GreyImage& grey, const PixelRect& area,
                                                               const Deadline& deadline) const {
  const std::size_t W = m_width, H = m_height;
  const std::uint32_t x0 = std::min(area.x, m_width), y0 = std::min(area.y, m_height);
  const auto x1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{x0} + area.w, m_width));
  const auto y1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{y0} + area.h, m_height));
  const std::uint32_t w = x1 - x0, h = y1 - y0;
  const bool counted = !m_bins.empty() && grey.width == m_width && grey.height == m_height;
  // Subtracting pays only while the outside is the smaller part. A 900 × 900 area in a 1000 × 1000
  // picture costs 190,000 pixels instead of 810,000; an area under half the picture is counted
  // directly.
  if (!counted || 2 * std::uint64_t{w} * h < std::uint64_t{W} * H) {
    return area_ink_profiles(grey, area.x, area.y, area.w, area.h, deadline);
  }
  const std::size_t x_bands = m_x_edges.size() - 1, y_bands = m_y_edges.size() - 1;
  std::array<std::uint64_t, 16> bins{}, around{};
  for (const auto& part : m_bins) {
    for (std::size_t k = 0; k < 16; ++k) bins[k] += part[k];
  }
  InkProfiles out;
  out.row_ink.assign(h, 0);
  out.col_ink.assign(w, 0);
  // The picture's greys of 128 or more per row and column, less those
  // around the rectangle.
  for (std::uint32_t y = y0; y < y1; ++y) {
    std::uint32_t dark = 0;
    for (std::size_t b = 0; b < x_bands; ++b) dark += m_dark_rows[b * H + y];
    out.row_ink[y - y0] = dark;
  }
  for (std::uint32_t x = x0; x < x1; ++x) {
    std::uint32_t dark = 0;
    for (std::size_t b = 0; b < y_bands; ++b) dark += m_dark_cols[b * W + x];
    out.col_ink[x - x0] = dark;
  }
  std::uint32_t* cols = out.col_ink.data();
  for (std::uint32_t y = 0; y < m_height; ++y) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    const std::uint8_t* row = grey.pixels.data() + std::size_t{y} * W;
    if (y < y0 || y >= y1) {
      // A row above or below: all its pixels lie around the rectangle.
      add_grey_bins(row, W, around);
      // Such a row has no entry in row_ink, so only the columns crossing the rectangle lose its
      // pixels.
      const std::uint8_t* part = row + x0;
      for (std::uint32_t i = 0; i < w; ++i) cols[i] -= std::uint32_t{part[i]} >> 7;
      continue;
    }
    add_grey_bins(row, x0, around);
    add_grey_bins(row + x1, W - x1, around);
    // Beside the rectangle it is the other way round: these pixels belong to its rows but to none
    // of its columns.
    std::uint32_t dark = 0;
    for (std::uint32_t x = 0; x < x0; ++x) dark += std::uint32_t{row[x]} >> 7;
    const std::uint8_t* right = row + x1;
    for (std::size_t i = 0; i < W - x1; ++i) dark += std::uint32_t{right[i]} >> 7;
    out.row_ink[y - y0] -= dark;
  }
  // What remains is the histogram of the rectangle alone. The polarity can only be judged now, so
  // the profiles hold the lighter pixels until this point.
  for (std::size_t k = 0; k < 16; ++k) bins[k] -= around[k];
  // On light paper the ink is the rest of the pixels.
  if (is_light_paper(bins)) {
    for (std::uint32_t& v : out.row_ink) v = w - v;
    for (std::uint32_t& v : out.col_ink) v = h - v;
  }
  return out;
}

// Gives one line more than there are cells. Each is computed from the first line, not from the one
// before, so rounding errors do not add up along the lattice.
std::vector<float> lattice_line_positions(float first, float pitch, std::uint32_t cells) {
  std::vector<float> lines;
  lines.reserve(std::size_t{cells} + 1);
  for (std::uint32_t i = 0; i <= cells; ++i) lines.push_back(static_cast<float>(i) * pitch + first);
  return lines;
}

// Finds the rules in the profile, groups neighbouring indices into one centre each and lets
// refine_rule_chain fit and extend the given lines along them.
std::vector<float> grow_lattice_lines(std::span<const std::uint32_t> profile, std::uint32_t extent,
                                      std::span<const float> lines, bool grow_start, bool grow_end) {
  const std::vector<float> unchanged(lines.begin(), lines.end());
  // The extent is the length of the rows or columns counted, and so the highest count a full rule
  // can reach; the threshold is derived from it.
  const auto indices =
      collect_rule_indices(profile, 0, static_cast<std::uint32_t>(profile.size()), rule_threshold(extent));
  // Also protects the lines below: with an index found the profile is not empty, so its size less
  // one cannot wrap, and front and back exist.
  if (indices.empty() || lines.empty()) return unchanged;
  const RuleRuns runs = group_rule_runs(indices, static_cast<std::uint32_t>(profile.size() - 1));
  const std::vector<float> extended = refine_rule_chain(runs.centres, {}, lines);
  std::vector<float> kept;
  // The chain may run on at both ends. On a side that must not grow, positions beyond the old
  // outer line are dropped.
  for (const float t : extended) {
    if ((grow_start || t >= lines.front()) && (grow_end || t <= lines.back())) kept.push_back(t);
  }
  return kept;
}

// Compares the mean colour of the cell's central half with the paper. The distance must exceed 25,
// tested as a square: on paper of 250 in each channel a mean of 235 gives 675 and is marked, while
// 236 gives 588 and is not.
bool cell_is_marked(const RgbImage& rgb, const PaperColour& paper, float x0, float x1, float y0, float y1) {
  // A quarter is left out on each side so that the rules do not darken the mean.
  const float qx = (x1 - x0) * 0.25f, qy = (y1 - y0) * 0.25f;
  // Clamped to the image size, as the upper bounds are exclusive.
  const auto edge = [](float v, std::uint32_t size) { return std::min(saturate_u32(std::floor(std::max(v, 0.0f))), size); };
  const std::uint32_t bx0 = edge(x0 + qx, rgb.width), bx1 = edge(x1 - qx, rgb.width);
  const std::uint32_t by0 = edge(y0 + qy, rgb.height), by1 = edge(y1 - qy, rgb.height);
  // Cells outside the picture or too small to hold a pixel count as unmarked, which also avoids
  // dividing by zero.
  if (bx1 <= bx0 || by1 <= by0) return false;
  double sum[3] = {};
  for (std::uint32_t y = by0; y < by1; ++y) {
    for (std::uint32_t x = bx0; x < bx1; ++x) {
      const std::uint8_t* p = &rgb.pixels[(static_cast<std::size_t>(y) * rgb.width + x) * 3];
      for (int c = 0; c < 3; ++c) sum[c] += p[c];
    }
  }
  const double n = static_cast<double>(bx1 - bx0) * (by1 - by0);
  double d2 = 0;
  for (int c = 0; c < 3; ++c) {
    const double d = sum[c] / n - paper[static_cast<std::size_t>(c)];
    d2 += d * d;
  }
  return d2 > 625.0;
}

// Counts the marked cells between each pair of neighbouring lines, with `other` giving the cells
// along the band. Fewer than two lines give an empty list, and fewer than two in `other` give
// zeros.
std::vector<std::uint64_t> count_marked_per_band(const RgbImage& rgb, const PaperColour& paper,
                                                 std::span<const float> lines, std::span<const float> other,
                                                 bool rows) {
  std::vector<std::uint64_t> counts;
  for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
    std::uint64_t marked = 0;
    for (std::size_t i = 0; i + 1 < other.size(); ++i) {
      const bool hit = rows ? cell_is_marked(rgb, paper, other[i], other[i + 1], lines[k], lines[k + 1])
                            : cell_is_marked(rgb, paper, lines[k], lines[k + 1], other[i], other[i + 1]);
      if (hit) ++marked;
    }
    counts.push_back(marked);
  }
  return counts;
}

// Sets the rectangle 2 px inside the outer lines, and keeps the exact first line in the origin.
// Eleven lines from 100 to 300 give start 102, length 196, origin -2 and pitch 20. The start is
// clipped to the picture, and the origin makes up for the shift.
LineSpan lines_to_span(std::span<const float> lines, std::uint32_t extent) {
  const float first = lines.front(), last = lines.back();
  const std::int64_t top = std::int64_t{extent} - 1;
  const std::int64_t start = std::clamp<std::int64_t>(saturate_i64(first) + 2, 0, top);
  const std::int64_t end = saturate_i64(last) - 2;
  LineSpan span;
  span.start = static_cast<std::uint32_t>(start);
  span.length = end < 0 ? 0 : static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::min(end, top) - start));
  span.origin = first - static_cast<float>(start);
  span.pitch = (last - first) / static_cast<float>(lines.size() - 1);
  return span;
}

// Works in three stages: decide which sides may grow, extend the lines of each axis, then trim
// them by their marks. Whenever a stage gains nothing the frame comes back as it was given.
Result<GridFrame, ImageImportError> continue_past_window(const DecodedImage& image, const GreyImage& grey,
                                                         const GridFrame& frame, const PixelRect& window,
                                                         const Deadline& deadline, bool debug) {
  const std::uint32_t W = image.width, H = image.height;
  const float fx = static_cast<float>(frame.x) + frame.origin_x;
  const float fy = static_cast<float>(frame.y) + frame.origin_y;
  const float lx = fx + static_cast<float>(frame.cols) * frame.pitch_x;
  const float ly = fy + static_cast<float>(frame.rows) * frame.pitch_y;
  const float wx = static_cast<float>(window.x), wy = static_cast<float>(window.y);
  const float wr = static_cast<float>(std::uint64_t{window.x} + window.w);
  const float wb = static_cast<float>(std::uint64_t{window.y} + window.h);
  // A side may grow when the window stopped short of the picture's edge and the frame's outer line
  // lies within one cell of the window's. With a pitch of 20 and the window's top at 300, a first
  // line at 312 may go on and one at 330 may not.
  const bool top = window.y != 0 && frame.pitch_y >= fy - wy;
  const bool bottom = std::uint64_t{window.y} + window.h < H && frame.pitch_y >= wb - ly;
  const bool left = window.x != 0 && frame.pitch_x >= fx - wx;
  const bool right = std::uint64_t{window.x} + window.w < W && frame.pitch_x >= wr - lx;
  if (!top && !bottom && !left && !right) return frame;
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());

  std::vector<float> rows = lattice_line_positions(fy, frame.pitch_y, frame.rows);
  std::vector<float> cols = lattice_line_positions(fx, frame.pitch_x, frame.cols);
  const auto strip_range = [](float first, float last, std::uint32_t extent) {
    // Keeps the strip inside the picture and at least one pixel wide, even for a frame lying
    // outside it. The extent must not be 0.
    const std::uint32_t lo = std::min(saturate_u32(std::max(first, 0.0f)), extent - 1);
    std::uint32_t hi = std::min(saturating_add(saturate_u32(std::ceil(std::max(last, 0.0f))), 1), extent);
    return std::pair{lo, std::max(hi, lo + 1)};
  };
  if (top || bottom) {
    // The strip covers only the frame's own columns over the full height, so rules and text beside
    // the chart do not enter the row counts. The columns below are treated likewise, from the
    // frame's old rows.
    const auto [x0, x1] = strip_range(fx, lx, W);
    auto profiles = thin_rule_profiles(grey_region(grey, x0, x1, 0, H), deadline);
    if (!profiles) return fail(std::move(profiles).error());
    rows = grow_lattice_lines(profiles->rows, x1 - x0, rows, top, bottom);
  }
  if (left || right) {
    const auto [y0, y1] = strip_range(fy, ly, H);
    auto profiles = thin_rule_profiles(grey_region(grey, 0, W, y0, y1), deadline);
    if (!profiles) return fail(std::move(profiles).error());
    cols = grow_lattice_lines(profiles->cols, y1 - y0, cols, left, right);
  }
  // The usual end when nothing was found. It comes before the colour conversion and the paper
  // estimate, so these are paid for only when a line count has changed.
  if (cols.size() == std::size_t{frame.cols} + 1 && rows.size() == std::size_t{frame.rows} + 1) return frame;
  if (rows.empty() || cols.empty()) return frame;

  const RgbImage rgb = rgb8_view(image);
  auto paper = estimate_paper_colour(rgb, 0.0f, deadline);
  if (!paper) return fail(std::move(paper).error());
  // Without a paper colour marks cannot be told, and the grown lines go on untrimmed.
  if (*paper) {
    // Marks are counted against the other axis's grown, untrimmed lines.
    const std::vector<float> grown_rows = rows, grown_cols = cols;
    const AxisTrim axes[] = {
        {"rows", rows, grown_cols, true, fy, ly, frame.pitch_y},
        {"columns", cols, grown_rows, false, fx, lx, frame.pitch_x},
    };
    for (const AxisTrim& axis : axes) {
      auto kept = trim_axis(axis, rgb, **paper, deadline, debug);
      if (!kept) return fail(std::move(kept).error());
      // One axis whose growth is dropped discards the whole continuation. An axis that did not
      // grow always passes.
      if (!*kept) return frame;
    }
    if (debug) {
      write_trace("[grid] continuation's paper " + trace_fixed((**paper)[0], 1) + "," + trace_fixed((**paper)[1], 1) +
                  "," + trace_fixed((**paper)[2], 1));
    }
  }

  // The number of lines alone is not enough: a row gained at the top and one cut at the bottom
  // leave it equal, so the first line's place is compared too.
  const bool rows_changed = rows.size() != std::size_t{frame.rows} + 1 || std::fabs(rows[0] - fy) > 0.5f * frame.pitch_y;
  const bool cols_changed = cols.size() != std::size_t{frame.cols} + 1 || std::fabs(cols[0] - fx) > 0.5f * frame.pitch_x;
  if (!rows_changed && !cols_changed) return frame;
  GridFrame grown = frame;
  // An axis that did not change keeps its old numbers exactly, without the rounding of a new fit.
  if (cols_changed) {
    const LineSpan span = lines_to_span(cols, W);
    grown.x = span.start;
    grown.w = span.length;
    grown.origin_x = span.origin;
    grown.pitch_x = span.pitch;
  }
  if (rows_changed) {
    const LineSpan span = lines_to_span(rows, H);
    grown.y = span.start;
    grown.h = span.length;
    grown.origin_y = span.origin;
    grown.pitch_y = span.pitch;
  }
  grown.cols = static_cast<std::uint32_t>(cols.size() - 1);
  grown.rows = static_cast<std::uint32_t>(rows.size() - 1);
  // Outer lines under about 4 px apart, or a single line, leave no length inside the margins, so
  // the old frame is returned.
  if (grown.w == 0 || grown.h == 0) return frame;
  if (debug) {
    write_trace("[grid] continued past the window (" + std::to_string(window.x) + "," + std::to_string(window.y) + "," +
                std::to_string(window.w) + "," + std::to_string(window.h) + "): " + std::to_string(frame.cols) + "x" +
                std::to_string(frame.rows) + " -> " + std::to_string(grown.cols) + "x" + std::to_string(grown.rows) +
                " rect=(" + std::to_string(grown.x) + "," + std::to_string(grown.y) + "," + std::to_string(grown.w) +
                "," + std::to_string(grown.h) + ") pitch=" + trace_fixed2(grown.pitch_x) + "x" +
                trace_fixed2(grown.pitch_y));
  }
  return grown;
}

}  // namespace velmorin::image
