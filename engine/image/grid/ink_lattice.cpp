/*
 * Searches a picture for a chart by its ink alone. find_ink_lattice drives the stages in order:
 * the paper colour, a census of inked pixels for each row and column, rule runs from those counts,
 * a bold pitch from the runs, and a cell side of a tenth of that pitch. The census also leaves a
 * mask of strong ink, which is counted in blocks of one cell; the heaviest connected group of
 * blocks bounds the frame. A stage that finds nothing ends the search with an empty result, while
 * the errors come from the deadline checks.
 */
#include "engine/image/grid/ink_lattice.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "engine/image/base/numeric.h"
#include "engine/image/grid/autocorr.h"
#include "engine/image/grid/rule_lattice.h"

namespace velmorin::image {

namespace {

constexpr std::uint32_t kMinSide = 300;
// Kept equal to the strong-ink limit in census, which compares squared distances with 10000, so
// the returned reference calls the same pixels ink as the mask that placed the frame.
constexpr float kInkDistance = 100.0f;

// Packs the top four bits of each channel into a key below 4096, the first channel highest, so it
// can index the counts directly. For example (255, 128, 16) gives 15, 8 and 1, hence 15·256 + 8·16
// + 1 = 3969.
std::uint32_t bucket_key(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} >> 4) << 8 | (std::uint32_t{p[1]} >> 4) << 4 | (std::uint32_t{p[2]} >> 4);
}

// The width is the last position minus the first, so a rule one pixel thick has width 0.
struct RuleRun {
  float centre;
  std::uint32_t width;
};

// Groups of positions whose count reaches the threshold, positions less than
// 4 apart joining one group.
std::vector<RuleRun> rule_runs(const std::vector<std::uint32_t>& profile, std::uint32_t threshold) {
  std::vector<RuleRun> runs;
  std::optional<std::size_t> first;
  std::size_t last = 0;
  // Does nothing before the first hit, so it can run both ahead of each new group and once after
  // the loop for the last one.
  const auto close = [&] {
    if (first) runs.push_back({static_cast<float>(*first + last) * 0.5f, static_cast<std::uint32_t>(last - *first)});
  };
  for (std::size_t i = 0; i < profile.size(); ++i) {
    if (profile[i] < threshold) continue;
    // The gap is measured from the last position that reached the threshold, not from the start of
    // the group. Hits at 10, 11, 14 and 18 give one run with centre 12 and width 4, then a second
    // with centre 18 and width 0, because 18 − 14 is no longer below 4.
    if (first && i - last < 4) {
      last = i;
      continue;
    }
    close();
    first = i;
    last = i;
  }
  close();
  return runs;
}

std::vector<float> centres_of(const std::vector<RuleRun>& runs, bool narrow_only) {
  std::vector<float> centres;
  for (const RuleRun& run : runs) {
    if (!narrow_only || run.width <= 6) centres.push_back(run.centre);
  }
  return centres;
}

// Pairs of centres one to five bold pitches apart, within 10% of the pitch.
std::size_t agreeing_pairs(const std::vector<float>& centres, float pitch) {
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    for (std::size_t k = i + 1; k < centres.size(); ++k) {
      const float d = centres[k] - centres[i];
      // The nearest whole number of pitches is tried, and the spacing it implies must fit. With
      // pitch 50, a distance of 104 gives n = 2 and a spacing of 52, which counts; 130 gives n = 3
      // and about 43.3, which is more than 5 off and does not.
      const float n = round_half_away(d / pitch);
      if (n >= 1.0f && n <= 5.0f && std::fabs(d / n - pitch) <= 0.1f * pitch) ++pairs;
    }
  }
  return pairs;
}

struct InkCensus {
  std::vector<std::uint32_t> ink_rows, ink_cols, strong_rows, strong_cols;
  std::vector<std::uint8_t> strong;  // one byte a pixel
  std::uint64_t inked = 0, strongly_inked = 0;
};

// Both limits are squared distances, 25² and 100², which saves a square root for each pixel.
// Strong ink is therefore a subset of ink, and only strong ink is marked in the mask.
Result<InkCensus, ImageImportError> census(const RgbImage& rgb, const PaperColour& paper, const Deadline& deadline) {
  const std::uint32_t w = rgb.width, h = rgb.height;
  InkCensus c;
  c.ink_rows.assign(h, 0);
  c.strong_rows.assign(h, 0);
  c.ink_cols.assign(w, 0);
  c.strong_cols.assign(w, 0);
  c.strong.assign(static_cast<std::size_t>(w) * h, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      const std::uint8_t* p = &rgb.pixels[i * 3];
      const float dr = static_cast<float>(p[0]) - paper[0];
      const float dg = static_cast<float>(p[1]) - paper[1];
      const float db = static_cast<float>(p[2]) - paper[2];
      const float d2 = dr * dr + dg * dg + db * db;
      if (d2 > 625.0f) {
        ++c.ink_rows[y];
        ++c.ink_cols[x];
        ++c.inked;
      }
      if (d2 > 10000.0f) {
        ++c.strong_rows[y];
        ++c.strong_cols[x];
        c.strong[i] = 1;
        ++c.strongly_inked;
      }
    }
  }
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  return c;
}

// The bold pitch from the rules of both axes, or none.
std::optional<float> bold_pitch(const std::vector<RuleRun>& row_runs, const std::vector<RuleRun>& col_runs,
                                float max_pitch) {
  // Narrow runs are tried alone first; wide ones join in only when that round yields no pitch, and
  // then the lattice must also pass the bar test below.
  for (const bool narrow : {true, false}) {
    const auto row_centres = centres_of(row_runs, narrow);
    const auto col_centres = centres_of(col_runs, narrow);
    const auto row_lattice = fit_rule_lattice(row_centres, {});
    const auto col_lattice = fit_rule_lattice(col_centres, {});
    // The axis with the longer lattice supplies the pitch, rows on a tie. The other axis need not
    // form a lattice of its own, only show two pairs of centres that agree with the pitch.
    const bool rows_lead = row_lattice.size() >= col_lattice.size();
    const auto& lattice = rows_lead ? row_lattice : col_lattice;
    if (lattice.size() < 6) continue;
    // The mean spacing over the whole lattice: six lines from 100 to 600 give 500 / 5 = 100.
    const float pitch = (lattice.back() - lattice.front()) / static_cast<float>(lattice.size() - 1);
    if (!(pitch >= 40.0f && pitch <= max_pitch)) continue;
    const auto& other = rows_lead ? col_centres : row_centres;
    if (other.empty() || agreeing_pairs(other, pitch) < 2) continue;
    if (!narrow) {
      // A lattice line on a wide run is a bar, not a rule.
      const auto& own_runs = rows_lead ? row_runs : col_runs;
      const bool on_bar = std::any_of(lattice.begin(), lattice.end(), [&](float line) {
        return std::any_of(own_runs.begin(), own_runs.end(), [&](const RuleRun& run) {
          return static_cast<float>(run.width) > 0.15f * pitch && std::fabs(line - run.centre) <= 0.5f;
        });
      });
      if (on_bar) continue;
    }
    return pitch;
  }
  return std::nullopt;
}

// The measured period may be off by 35% of the expected one, so a cell side of 10 accepts periods
// from about 6.5 to 13.5. A profile without a peak does not repeat.
bool repeats_at(const std::vector<std::uint32_t>& profile, float g) {
  const auto period = first_autocorr_peak(profile);
  return period && std::fabs(*period / g - 1.0f) <= 0.35f;
}

struct BlockBox {
  std::uint32_t col0, col1, row0, row1;  // inclusive
};

// The heaviest component of occupied blocks (neighbours up to 2 columns and
// 3 rows apart), its sparse top and bottom rows trimmed.
std::optional<BlockBox> heaviest_block_area(const std::vector<std::uint32_t>& counts, std::uint32_t bw,
                                            std::uint32_t bh, std::uint32_t occupied_at) {
  std::vector<std::uint8_t> visited(counts.size(), 0);
  std::vector<std::size_t> best;
  std::uint64_t best_weight = 0;
  const auto occupied = [&](std::size_t i) { return counts[i] >= occupied_at; };
  for (std::size_t start = 0; start < counts.size(); ++start) {
    if (!occupied(start) || visited[start]) continue;
    std::vector<std::size_t> component;
    std::uint64_t weight = 0;
    std::deque<std::size_t> queue{start};
    visited[start] = 1;
    while (!queue.empty()) {
      const std::size_t b = queue.front();
      queue.pop_front();
      component.push_back(b);
      weight += counts[b];
      // Signed coordinates let a neighbour left of or above the block grid come out negative and
      // be skipped, instead of wrapping to a large index.
      const std::int64_t bc = static_cast<std::int64_t>(b % bw), br = static_cast<std::int64_t>(b / bw);
      for (std::int64_t dr = -3; dr <= 3; ++dr) {
        for (std::int64_t dc = -2; dc <= 2; ++dc) {
          const std::int64_t nc = bc + dc, nr = br + dr;
          if (nc < 0 || nr < 0 || nc >= bw || nr >= bh) continue;
          const std::size_t n = static_cast<std::size_t>(nr) * bw + static_cast<std::size_t>(nc);
          if (visited[n] || !occupied(n)) continue;
          // Marked when queued rather than when taken out, so a block reachable from several
          // neighbours enters the queue once and its weight is added once.
          visited[n] = 1;
          queue.push_back(n);
        }
      }
    }
    // Only a strictly greater weight replaces the best, so on a tie the component met first in row
    // order stays.
    if (best.empty() || weight > best_weight) {
      best = std::move(component);
      best_weight = weight;
    }
  }
  if (best.empty()) return std::nullopt;
  BlockBox box{UINT32_MAX, 0, UINT32_MAX, 0};
  for (const std::size_t b : best) {
    const auto c = static_cast<std::uint32_t>(b % bw), r = static_cast<std::uint32_t>(b / bw);
    box.col0 = std::min(box.col0, c);
    box.col1 = std::max(box.col1, c);
    box.row0 = std::min(box.row0, r);
    box.row1 = std::max(box.row1, r);
  }
  std::vector<std::uint32_t> per_row(box.row1 - box.row0 + 1, 0);
  for (const std::size_t b : best) ++per_row[b / bw - box.row0];
  const std::uint32_t most = *std::max_element(per_row.begin(), per_row.end());
  // A row is sparse with at most three blocks and less than a quarter of the fullest row. If the
  // fullest has 20, rows of up to 3 go; if it has 8, only rows of 1 go, as 4·2 is not below 8.
  // Trimming works inward from each end and stops at the first row that is not sparse, so thin
  // rows in the middle stay and at least one row is left.
  const auto sparse = [&](std::uint32_t row) {
    const std::uint32_t n = per_row[row - box.row0];
    return n <= 3 && 4 * n < most;
  };
  while (box.row0 < box.row1 && sparse(box.row0)) ++box.row0;
  while (box.row1 > box.row0 && sparse(box.row1)) --box.row1;
  return box;
}

}  // namespace

// Brightness is the sum of the three 4-bit levels. When every count is zero the tie rule leads to
// 4095, the brightest bucket, so the caller has to deal with an empty picture itself.
std::uint32_t pick_modal_bucket(const std::array<std::uint64_t, 4096>& counts) {
  std::uint32_t best = 0;
  const auto brightness = [](std::uint32_t key) { return (key >> 8) + ((key >> 4) & 15) + (key & 15); };
  for (std::uint32_t key = 1; key < counts.size(); ++key) {
    // Later keys are larger, so a tie of count and brightness goes to them.
    if (counts[key] > counts[best] || (counts[key] == counts[best] && brightness(key) >= brightness(best))) best = key;
  }
  return best;
}

Result<std::optional<PaperColour>, ImageImportError> estimate_paper_colour(const RgbImage& rgb, float min_share,
                                                                          const Deadline& deadline) {
  using Found = std::optional<PaperColour>;
  // The first pass finds the modal bucket and the second averages the full 8-bit values of its
  // pixels, which gives a finer colour than the 16 levels of a bucket.
  std::array<std::uint64_t, 4096> counts{};
  const std::size_t w = rgb.width;
  for (std::uint32_t y = 0; y < rgb.height; ++y) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    for (std::size_t x = 0; x < w; ++x) ++counts[bucket_key(&rgb.pixels[(y * w + x) * 3])];
  }
  const std::uint64_t total = std::uint64_t{rgb.width} * rgb.height;
  // Must come before the share test: with no pixels that test would compare 0 with 0 and pass, and
  // the mean would divide by zero.
  if (total == 0) return Found{};
  const std::uint32_t modal = pick_modal_bucket(counts);
  // The share is cut to a whole percentage so that the comparison runs in integers. At 40%, a 300
  // × 300 picture needs 36000 pixels in the modal bucket.
  const std::uint64_t share = saturate_u64(std::trunc(min_share * 100.0f));
  if (counts[modal] * 100 < total * share) return Found{};
  double sum[3] = {};
  for (std::uint32_t y = 0; y < rgb.height; ++y) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint8_t* p = &rgb.pixels[(y * w + x) * 3];
      if (bucket_key(p) != modal) continue;
      for (int c = 0; c < 3; ++c) sum[c] += p[c];
    }
  }
  const double n = static_cast<double>(counts[modal]);
  return Found{PaperColour{static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n),
                           static_cast<float>(sum[2] / n)}};
}

Result<std::optional<std::pair<InkReference, GridFrame>>, ImageImportError> find_ink_lattice(
    const DecodedImage& image, const Deadline& deadline) {
  using Found = std::optional<std::pair<InkReference, GridFrame>>;
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  const std::uint32_t w = image.width, h = image.height;
  if (w < kMinSide || h < kMinSide) return Found{};
  const RgbImage rgb = rgb8_view(image);
  auto paper = estimate_paper_colour(rgb, 0.4f, deadline);
  if (!paper) return fail(std::move(paper).error());
  if (!*paper) return Found{};
  auto ink = census(rgb, **paper, deadline);
  if (!ink) return fail(std::move(ink).error());

  // Too little or too much ink ends the search. In a 1000 × 1000 picture, 5000 to 250000 pixels
  // must be inked and 1000 to 100000 strongly inked.
  const float n = static_cast<float>(std::uint64_t{w} * h);
  const float k = static_cast<float>(ink->inked) / n, j = static_cast<float>(ink->strongly_inked) / n;
  if (!(k >= 0.005f && k <= 0.25f && j >= 0.001f && j <= 0.1f)) return Found{};

  // A row's count is measured against the width and a column's against the height, as those are
  // the most each can reach. In a picture 1000 px wide a row needs 200 inked pixels to count as
  // part of a rule.
  const auto row_runs = rule_runs(ink->ink_rows, saturate_u32(std::trunc(0.2f * static_cast<float>(w))));
  const auto col_runs = rule_runs(ink->ink_cols, saturate_u32(std::trunc(0.2f * static_cast<float>(h))));
  const float max_pitch = std::max(0.25f * static_cast<float>(std::min(w, h)), 300.0f);
  const auto pitch = bold_pitch(row_runs, col_runs, max_pitch);
  if (!pitch) return Found{};

  // The bold rules are every tenth line; the strong ink must repeat at the cell pitch.
  const float g = *pitch / 10.0f;
  if (g < 4.0f) return Found{};
  if (!repeats_at(ink->strong_rows, g) && !repeats_at(ink->strong_cols, g)) return Found{};

  // Rounded up so that a partial cell at the right or bottom edge gets a block too: 1005 px at a
  // side of 10 make 101 columns. The clamps in the loop keep the last pixels inside the array if
  // the division rounds up.
  const std::uint32_t bw = saturate_u32(std::ceil(static_cast<float>(w) / g));
  const std::uint32_t bh = saturate_u32(std::ceil(static_cast<float>(h) / g));
  if (bw == 0 || bh == 0) return Found{};
  std::vector<std::uint32_t> blocks(static_cast<std::size_t>(bw) * bh, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t by = std::min(saturate_u32(static_cast<float>(y) / g), bh - 1);
    for (std::uint32_t x = 0; x < w; ++x) {
      if (!ink->strong[static_cast<std::size_t>(y) * w + x]) continue;
      const std::uint32_t bx = std::min(saturate_u32(static_cast<float>(x) / g), bw - 1);
      ++blocks[static_cast<std::size_t>(by) * bw + bx];
    }
  }
  // A block is occupied when about 3% of its area is strong ink, and never with fewer than three
  // pixels; a 20 px cell needs about 12.
  const std::uint32_t occupied_at = std::max<std::uint32_t>(3, saturate_u32(0.03f * g * g));
  const auto area = heaviest_block_area(blocks, bw, bh, occupied_at);
  if (!area) return Found{};

  // Back from blocks to pixels. The box is inclusive, so one is added to its last column and row
  // to get exclusive ends, which are then clipped to the picture.
  const std::uint32_t px0 = saturate_u32(static_cast<float>(area->col0) * g);
  const std::uint32_t px1 = std::min(saturate_u32(static_cast<float>(area->col1 + 1) * g), w);
  const std::uint32_t py0 = saturate_u32(static_cast<float>(area->row0) * g);
  const std::uint32_t py1 = std::min(saturate_u32(static_cast<float>(area->row1 + 1) * g), h);
  if (px1 <= px0 || py1 <= py0) return Found{};
  // Blocks are only as exact as a cell, so the frame is tightened to the outermost strong pixels
  // within them. The starting value of min_x doubles as the sign that none was found.
  std::uint32_t min_x = UINT32_MAX, max_x = 0, min_y = UINT32_MAX, max_y = 0;
  for (std::uint32_t y = py0; y < py1; ++y) {
    for (std::uint32_t x = px0; x < px1; ++x) {
      if (!ink->strong[static_cast<std::size_t>(y) * w + x]) continue;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  }
  if (min_x == UINT32_MAX) return Found{};
  // The distance between the outermost pixels, not a pixel count: ink from 30 to 430 gives 400, so
  // at a side of 10 there are 40 columns and the last line falls on 430.
  const std::uint32_t fw = max_x - min_x, fh = max_y - min_y;
  if (fw < 40 || fh < 40) return Found{};
  const std::uint32_t cols = round_to_u32(static_cast<float>(fw) / g);
  const std::uint32_t rows = round_to_u32(static_cast<float>(fh) / g);
  if (cols < 8 || cols > 400 || rows < 8 || rows > 400) return Found{};
  const InkReference reference{(**paper)[0], (**paper)[1], (**paper)[2], kInkDistance};
  // The pitch stays g instead of being refitted to the rounded counts, so the last line can lie up
  // to half a cell from the ink's edge.
  return Found{std::pair{reference, GridFrame{min_x, min_y, fw, fh, 0.0f, 0.0f, g, g, cols, rows}}};
}

}  // namespace velmorin::image
