/*
 * Reads colours out of an RGB picture, either for every cell of a lattice or for single probe
 * boxes. read_cells takes the commonest colour key in the middle of each cell, while measure_cells
 * finds the ink that stands out from the paper and gives cells of like ink one shared colour. The
 * probes clip their boxes, count colour keys for the ring, the hole or the whole box, and choose
 * among the counts. The counting tables are kept per thread and must be empty between uses, which
 * OpenTally ensures. Work that takes a deadline passes its error up as a failed result.
 */
#include "engine/image/cells/cells.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/core/text.h"
#include "engine/image/base/numeric.h"

namespace velmorin::image {
namespace {

// Largest RGB distance at which two colours still count as near. The bound itself is near: two
// colours that differ by 24 in one channel alone match.
constexpr float kNear = 24.0f;
// A summed direction no longer than this counts as no direction, so nothing is divided by a length
// of almost zero.
constexpr float kTinyLength = 1.1920929e-7f;
// Fewer keys than this are sorted for their histogram, not counted in a table.
constexpr std::size_t kHashedHistogramLeast = 64;
// Once this many clusters exist, a cell joins the closest one even when its direction lies outside
// the 15° limit.
constexpr std::size_t kMaxInkClusters = 32;
constexpr float kSameDirection = 0.9659258f;  // cos 15°

// The position is not checked, so callers clip first. The index is computed in size_t, which keeps
// a large picture from overflowing 32 bits. An x equal to the width is usable only as the start of
// a stretch of no pixels.
const std::uint8_t* pixel_at(const RgbImage& image, std::uint32_t x, std::uint32_t y) {
  return image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 3;
}

ColourKey key_at(const RgbImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = pixel_at(image, x, y);
  return colour_key(p[0], p[1], p[2]);
}

// Columns [xs, xe) and rows [ys, ye) of a probe box clipped to the picture.
struct ClippedBox {
  std::uint32_t xs = 0, xe = 0, ys = 0, ye = 0;

  bool empty() const { return xs >= xe || ys >= ye; }
  std::size_t pixels() const { return empty() ? 0 : std::size_t{xe - xs} * (ye - ys); }
  bool contains(std::uint32_t x, std::uint32_t y) const { return x >= xs && x < xe && y >= ys && y < ye; }
};

ClippedBox clip(const RgbImage& image, const ProbeBox& box) {
  // The far edge is computed from the unclamped x and y, so a box that starts outside loses the
  // part outside instead of shifting inwards. With x = -3 and w = 10 the columns are 0 up to, but
  // not including, 7. A box beyond the picture ends with both edges at the border and is empty.
  return {std::min(image.width, saturate_u32(std::max(0.0f, box.x))),
          std::min(image.width, saturate_u32(std::max(0.0f, box.x + box.w))),
          std::min(image.height, saturate_u32(std::max(0.0f, box.y))),
          std::min(image.height, saturate_u32(std::max(0.0f, box.y + box.h)))};
}

// The probes check the deadline before every eighth row of a box, not before
// its first.
Result<void, ImageImportError> check_probe_row(std::uint32_t y, std::uint32_t ys, const Deadline& deadline) {
  // A box whose first row is 5 is checked at rows 13, 21 and so on; one of eight rows or fewer is
  // not checked here at all.
  if (y != ys && (y - ys) % 8 == 0) return deadline.check();
  return {};
}

// Counts of colour keys in a table of every key, zero between uses, with
// the keys taken noted so that reading the histogram back clears only them.
// One per thread and use (the probes run on the recogniser's thread and
// none calls another while its tally is open).
class KeyTally {
 public:
  KeyTally() : m_counts(std::size_t{1} << 15, 0) {}

  void add(ColourKey key, std::uint32_t n) {
    // A zero count is what marks a key as not yet noted, so n must not be 0. Otherwise the key
    // would be noted again at its next add and show up twice in the histogram.
    if (m_counts[key] == 0) m_taken.push_back(key);
    m_counts[key] += n;
  }
  // The keys of `n` pixels from `p` on; a run of equal keys (a flat stretch
  // of a row) is added at once, and a pixel whose bytes are the ones before
  // it is not keyed again.
  void add_pixels(const std::uint8_t* p, std::uint32_t n) {
    // Must come before the first read: a stretch beside a hole can be empty, and p may then point
    // just past the pixels.
    if (n == 0) return;
    ColourKey run = colour_key(p[0], p[1], p[2]);
    std::uint32_t length = 1;
    // A pixel's three bytes read as four, the fourth (the next pixel's)
    // masked off: only while another pixel follows.
    constexpr std::uint32_t kOwnBytes = std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u;
    const auto bytes_of = [](const std::uint8_t* q) {
      std::uint32_t v;
      std::memcpy(&v, q, sizeof v);
      return v & kOwnBytes;
    };
    // From here on `run` is the key of the pixel before the current one, `length` counts the open
    // run, and `last` holds that pixel's raw bytes. A single pixel is not read as four bytes,
    // since the fourth may lie past the buffer.
    std::uint32_t last = n > 1 ? bytes_of(p) : 0;
    for (std::uint32_t i = 1; i < n; ++i) {
      p += 3;
      // The last pixel of the stretch skips the four-byte read and is keyed from its own three
      // bytes.
      if (i + 1 < n) {
        const std::uint32_t bytes = bytes_of(p);
        if (bytes == last) {
          ++length;
          continue;
        }
        last = bytes;
      }
      const ColourKey key = colour_key(p[0], p[1], p[2]);
      // Different bytes can still give the same key, because 24 bits of colour share 15 bits of
      // key, so the run may go on after the byte comparison failed.
      if (key == run) {
        ++length;
        continue;
      }
      add(run, length);
      run = key;
      length = 1;
    }
    // The loop adds a run only when another key follows, so the last one is still open here.
    add(run, length);
  }
  // The histogram, sorted by key (as colour_key_histogram gives it); the
  // tally is left empty.
  std::vector<ColourCount> take() {
    std::sort(m_taken.begin(), m_taken.end());
    std::vector<ColourCount> histogram;
    histogram.reserve(m_taken.size());
    for (const ColourKey key : m_taken) {
      histogram.push_back({key, m_counts[key]});
      m_counts[key] = 0;
    }
    m_taken.clear();
    return histogram;
  }
  // The most frequent key with its count, the larger key winning equal
  // counts; the tally is left empty.
  ColourCount take_modal() {
    ColourCount best;
    for (const ColourKey key : m_taken) {
      const std::uint32_t count = m_counts[key];
      // m_taken is in order of first appearance here, not sorted, so the tie has to be settled by
      // the key for the result not to depend on pixel order. Note that most_frequent settles ties
      // the other way.
      if (count > best.count || (count == best.count && key > best.key)) best = {key, count};
      m_counts[key] = 0;
    }
    m_taken.clear();
    return best;
  }
  void clear() {
    for (const ColourKey key : m_taken) m_counts[key] = 0;
    m_taken.clear();
  }

 private:
  std::vector<std::uint32_t> m_counts;
  std::vector<ColourKey> m_taken;
};

// A thread's tally for one use, left empty however the use ends.
class OpenTally {
 public:
  explicit OpenTally(KeyTally& tally) : m_tally(tally) {}
  // A probe that returns early on a passed deadline leaves counts behind; without this they would
  // be added to the next box read on the same thread. After take() or take_modal() nothing is left
  // to clear.
  ~OpenTally() { m_tally.clear(); }
  OpenTally(const OpenTally&) = delete;
  OpenTally& operator=(const OpenTally&) = delete;
  KeyTally* operator->() { return &m_tally; }

 private:
  KeyTally& m_tally;
};

KeyTally& ring_tally() {
  thread_local KeyTally tally;
  return tally;
}
// A table apart from ring_tally's, because ring_histograms fills both at the same time.
KeyTally& hole_tally() {
  thread_local KeyTally tally;
  return tally;
}
KeyTally& box_tally() {
  thread_local KeyTally tally;
  return tally;
}

// The entry with the largest count; equal counts: the smaller key.
const ColourCount* most_frequent(const std::vector<ColourCount>& histogram, auto keep) {
  const ColourCount* best = nullptr;
  for (const ColourCount& entry : histogram) {
    if (!keep(entry)) continue;
    // The strict comparison keeps the first of equal counts, which is the smaller key only because
    // the histogram is sorted by key. The result points into the histogram and must not outlive
    // it; it is null when `keep` accepts no entry.
    if (best == nullptr || entry.count > best->count) best = &entry;
  }
  return best;
}

float vector_length(const std::array<float, 3>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// What the ink of one cell looks like: the unit vector in RGB space from the paper towards the
// ink, and the mean distance from the paper of its strongest quarter of ink pixels.
struct MeasuredCell {
  std::size_t index = 0;  // row-major position
  std::array<float, 3> direction{};
  float strength = 0;
  std::uint32_t ink_pixels = 0;
};

// Cells whose ink points the same way from the paper. `weighted` is the sum of their directions,
// each times its ink pixel count, and `direction` is that sum at unit length; `strengths` has one
// entry per cell.
struct InkCluster {
  std::array<float, 3> direction{};
  std::array<float, 3> weighted{};
  std::vector<float> strengths;
};

// Goes from the paper colour along the cluster's direction by the upper-quartile strength, so
// faint cells do not wash out the colour. The cluster must have at least one strength, or n - 1
// would wrap. The strengths are sorted in place.
Rgb cluster_ink_colour(InkCluster& cluster, const InkReference& ink) {
  std::sort(cluster.strengths.begin(), cluster.strengths.end());
  const std::size_t n = cluster.strengths.size();
  // With 5 strengths the position is 4 · 0.75 = 3, the second largest; the minimum keeps rounding
  // inside the list.
  const std::size_t at = std::min<std::size_t>(round_to_u32(static_cast<float>(n - 1) * 0.75f), n - 1);
  const float s = cluster.strengths[at];
  const float paper[3] = {ink.paper_r, ink.paper_g, ink.paper_b};
  std::uint8_t channel[3];
  for (int i = 0; i < 3; ++i) {
    // Paper 255, direction -0.6 and strength 200 give about 135, which becomes 128 once the low
    // three bits are cleared. The clamp comes first because a float outside the target's range
    // must not be cast.
    const float value = std::clamp(paper[i] + cluster.direction[static_cast<std::size_t>(i)] * s, 0.0f, 255.0f);
    channel[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xF8u);
  }
  return {channel[0], channel[1], channel[2]};
}

}  // namespace

// Six upper-case digits without a prefix, so 255, 160, 0 gives "FFA000"; parse_colour_text reads
// the same form back.
std::string colour_text(Rgb colour) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", colour.r, colour.g, colour.b);
  return text;
}

namespace {

// One channel pair: two digits, or "+" and one digit.
std::optional<std::uint8_t> hex_pair(char a, char b) {
  const int low = hex_digit(b);
  if (low < 0) return std::nullopt;
  if (a == '+') return static_cast<std::uint8_t>(low);
  const int high = hex_digit(a);
  if (high < 0) return std::nullopt;
  return static_cast<std::uint8_t>(high * 16 + low);
}

}  // namespace

std::optional<Rgb> parse_colour_text(std::string_view text) {
  // The length check comes before any indexing and also turns away "#FFA000", which has seven
  // characters. "+F+F+F" passes and gives 15 in each channel.
  if (text.size() != 6) return std::nullopt;
  const auto r = hex_pair(text[0], text[1]);
  const auto g = hex_pair(text[2], text[3]);
  const auto b = hex_pair(text[4], text[5]);
  if (!r || !g || !b) return std::nullopt;
  return Rgb{*r, *g, *b};
}

// Plain Euclidean distance, from 0 for equal colours to about 441.7 between black and white.
float rgb_distance(Rgb a, Rgb b) {
  const float dr = static_cast<float>(a.r) - static_cast<float>(b.r);
  const float dg = static_cast<float>(a.g) - static_cast<float>(b.g);
  const float db = static_cast<float>(a.b) - static_cast<float>(b.b);
  return std::sqrt(dr * dr + dg * dg + db * db);
}

Rgb round_colour(float r, float g, float b) {
  // The cap is applied while the value is still 32 bits wide: narrowed first, 300 would become 44
  // instead of 255.
  auto channel = [](float v) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(round_to_u32(v), 255)); };
  return {channel(r), channel(g), channel(b)};
}

// Samples the middle half of each cell in both directions, which keeps borders and slight
// misplacement of the lattice out of the count. The list has one entry per lattice position, row
// by row.
Result<CellList, ImageImportError> read_cells(const RgbImage& image, const CellLattice& lattice,
                                              const std::optional<LatticeOverride>& override_geometry,
                                              bool shape_signatures, const Deadline& deadline) {
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  // The override's offsets are added to the lattice's origin, whereas its pitches replace the
  // lattice's pitches.
  const float ox = lattice.x0 + (override_geometry ? override_geometry->offset_x : 0.0f);
  const float oy = lattice.y0 + (override_geometry ? override_geometry->offset_y : 0.0f);
  const float px = override_geometry ? override_geometry->pitch_x : lattice.pitch_x;
  const float py = override_geometry ? override_geometry->pitch_y : lattice.pitch_y;

  CellList cells;
  cells.reserve(std::size_t{lattice.cols} * lattice.rows);
  OpenTally tally(box_tally());
  for (std::uint32_t r = 0; r < lattice.rows; ++r) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    // With a pitch of 20 and origin 0, row 0 has its centre at 10 and is sampled from 5 to 15.
    const float top = (static_cast<float>(r) + 0.5f) * py + oy - 0.25f * py;
    const float bottom = top + 0.5f * py;
    const std::uint32_t ys = saturate_u32(std::max(0.0f, top));
    const std::uint32_t ye = std::min(image.height, saturate_u32(bottom));
    for (std::uint32_t c = 0; c < lattice.cols; ++c) {
      const float left = (static_cast<float>(c) + 0.5f) * px + ox - 0.25f * px;
      const float right = left + 0.5f * px;
      const std::uint32_t xs = saturate_u32(std::max(0.0f, left));
      const std::uint32_t xe = std::min(image.width, saturate_u32(right));
      CellRead cell;
      cell.col = c;
      cell.row = r;
      // A cell without pixels in the picture still gets an entry, so that position row · cols +
      // col holds throughout the list. This also keeps the divisions below from meeting n = 0. The
      // start needs no cap at the picture's size, since the capped end then fails the comparison.
      if (!(xs < xe && ys < ye)) {
        cell.off_mode_share = 0.0f;
        cell.inside = false;
        cells.push_back(cell);
        continue;
      }
      for (std::uint32_t y = ys; y < ye; ++y) tally->add_pixels(pixel_at(image, xs, y), xe - xs);
      const std::size_t n = std::size_t{xe - xs} * (ye - ys);
      // Taking the mode also empties the tally, so the next cell starts from zero counts.
      const ColourCount mode = tally->take_modal();
      cell.colour = decode_colour_key(mode.key);
      // The share of sampled pixels that do not have the commonest key: 90 of 100 pixels on the
      // mode give 0.1.
      cell.off_mode_share = static_cast<float>(n - mode.count) / static_cast<float>(n);
      if (shape_signatures) cell.shape_signature = cell_shape_signature(image, left, top, 0.5f * px, 0.5f * py);
      cells.push_back(cell);
    }
  }
  return cells;
}

// Splits the clipped box into 4 by 4 blocks and sets bit 4 · row + column for each block whose
// mean luma is at least 17 away from the mean of the whole box, lighter or darker. Bit 0 is the
// top left block, bit 15 the bottom right. A result of 0 means either an even box or one without
// pixels.
std::uint16_t cell_shape_signature(const RgbImage& image, float x, float y, float w, float h) {
  const std::uint32_t xs = saturate_u32(std::max(0.0f, x));
  const std::uint32_t xe = std::min(image.width, saturate_u32(x + w));
  const std::uint32_t ys = saturate_u32(std::max(0.0f, y));
  const std::uint32_t ye = std::min(image.height, saturate_u32(y + h));
  if (xs >= xe || ys >= ye) return 0;
  auto luma = [&](std::uint32_t px, std::uint32_t py) {
    const std::uint8_t* p = pixel_at(image, px, py);
    // The weights add up to 10000, so white gives 255; the division drops the fraction, unlike the
    // rounding described for luma_bt709.
    return (2126u * p[0] + 7152u * p[1] + 722u * p[2]) / 10000u;
  };
  std::uint64_t total = 0;
  for (std::uint32_t py = ys; py < ye; ++py) {
    for (std::uint32_t px = xs; px < xe; ++px) total += luma(px, py);
  }
  // Signed, because a block's mean may lie below this one and the difference is taken later.
  const std::int64_t mean = static_cast<std::int64_t>(total / (std::uint64_t{xe - xs} * (ye - ys)));
  const float bw = static_cast<float>(xe - xs) * 0.25f;
  const float bh = static_cast<float>(ye - ys) * 0.25f;
  std::uint16_t signature = 0;
  for (std::uint32_t i = 0; i < 4; ++i) {
    // A block ends where the next begins, by the same formula, so no pixel falls into two blocks.
    const std::uint32_t by0 = saturate_u32(static_cast<float>(i) * bh + static_cast<float>(ys));
    const std::uint32_t by1 = saturate_u32(static_cast<float>(i + 1) * bh + static_cast<float>(ys));
    for (std::uint32_t j = 0; j < 4; ++j) {
      const std::uint32_t bx0 = saturate_u32(static_cast<float>(j) * bw + static_cast<float>(xs));
      const std::uint32_t bx1 = saturate_u32(static_cast<float>(j + 1) * bw + static_cast<float>(xs));
      // A box less than four pixels wide or high has blocks without pixels; their bits stay 0 and
      // nothing is divided by zero.
      if (bx0 >= bx1 || by0 >= by1) continue;
      std::uint64_t sum = 0;
      for (std::uint32_t py = by0; py < by1; ++py) {
        for (std::uint32_t px = bx0; px < bx1; ++px) sum += luma(px, py);
      }
      const auto block = static_cast<std::int64_t>(sum / (std::uint64_t{bx1 - bx0} * (by1 - by0)));
      if (std::llabs(block - mean) >= 17) signature = static_cast<std::uint16_t>(signature | (1u << (4 * i + j)));
    }
  }
  return signature;
}

// Works in three stages: measure direction and strength of the ink in each cell, group the cells
// by direction, then give each group one colour. Cells with too little ink, or none of their area
// in the picture, get the paper colour. Unlike read_cells it looks at whole cells, not their
// middles.
Result<CellList, ImageImportError> measure_cells(const RgbImage& image, const CellLattice& lattice,
                                                 const InkReference& ink, const Deadline& deadline) {
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  const std::size_t total = std::size_t{lattice.cols} * lattice.rows;
  std::vector<MeasuredCell> measured;
  std::vector<float> distances;
  for (std::uint32_t r = 0; r < lattice.rows; ++r) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    // The end of a row is computed as the start of the next one is, so neighbouring cells neither
    // share pixels nor leave gaps.
    const std::uint32_t ys =
        std::min(image.height, saturate_u32(std::max(0.0f, lattice.y0 + static_cast<float>(r) * lattice.pitch_y)));
    const std::uint32_t ye = std::min(
        image.height, saturate_u32(std::max(0.0f, lattice.y0 + static_cast<float>(r + 1) * lattice.pitch_y)));
    for (std::uint32_t c = 0; c < lattice.cols; ++c) {
      const std::uint32_t xs = std::min(
          image.width, saturate_u32(std::max(0.0f, lattice.x0 + static_cast<float>(c) * lattice.pitch_x)));
      const std::uint32_t xe = std::min(
          image.width, saturate_u32(std::max(0.0f, lattice.x0 + static_cast<float>(c + 1) * lattice.pitch_x)));
      if (xs >= xe || ys >= ye) continue;
      const std::uint64_t area = std::uint64_t{xe - xs} * (ye - ys);
      distances.clear();
      std::array<float, 3> sum{};
      for (std::uint32_t y = ys; y < ye; ++y) {
        for (std::uint32_t x = xs; x < xe; ++x) {
          const std::uint8_t* p = pixel_at(image, x, y);
          const float dr = static_cast<float>(p[0]) - ink.paper_r;
          const float dg = static_cast<float>(p[1]) - ink.paper_g;
          const float db = static_cast<float>(p[2]) - ink.paper_b;
          const float d = std::sqrt(dr * dr + dg * dg + db * db);
          if (!(d > ink.ink_distance)) continue;
          distances.push_back(d);
          // Each ink pixel adds a vector of length one, so a pale edge pixel has the same say in
          // the direction as a dark one; how far it lies from the paper counts only in the
          // strength.
          sum[0] += dr / d;
          sum[1] += dg / d;
          sum[2] += db / d;
        }
      }
      const auto k = static_cast<std::uint32_t>(distances.size());
      // At least 3 % of the cell and never fewer than four pixels: 420 pixels need 13 (12.6
      // rounded up), 100 pixels need 4.
      const std::uint64_t needed = std::max<std::uint64_t>(4, saturate_u64(std::ceil(0.03 * static_cast<double>(area))));
      const float length = vector_length(sum);
      // The length also fails when directions cancel out, as with equal amounts of lighter and
      // darker ink on grey paper.
      if (k < needed || !(length > kTinyLength)) continue;
      // Edge pixels blend ink with paper and lie closer to the paper, so only the farthest quarter
      // is averaged. For k = 10 that is 3 pixels.
      const std::size_t strongest =
          std::clamp<std::size_t>(saturate_u64(std::ceil(static_cast<double>(k) * 0.25)), 1, k);
      std::sort(distances.begin(), distances.end(), std::greater<>());
      float strength_sum = 0;
      for (std::size_t i = 0; i < strongest; ++i) strength_sum += distances[i];
      measured.push_back({std::size_t{r} * lattice.cols + c,
                          {sum[0] / length, sum[1] / length, sum[2] / length},
                          strength_sum / static_cast<float>(strongest),
                          k});
    }
  }

  // Cells with the most ink come first and so found the clusters, since their directions are
  // averaged over more pixels. The stable sort leaves equal counts in row-major order, which makes
  // the grouping repeatable.
  std::stable_sort(measured.begin(), measured.end(),
                   [](const MeasuredCell& a, const MeasuredCell& b) { return a.ink_pixels > b.ink_pixels; });
  std::vector<InkCluster> clusters;
  // Indexed by position in the sorted `measured`, so that list must not be reordered from here to
  // the end.
  std::vector<std::size_t> cluster_of(measured.size());
  for (std::size_t m = 0; m < measured.size(); ++m) {
    const MeasuredCell& cell = measured[m];
    std::size_t best = 0;
    // Below the smallest possible dot product of two unit vectors, -1, so the first cluster
    // compared is taken. Of equal products the later cluster wins.
    float best_dot = -2.0f;
    for (std::size_t i = 0; i < clusters.size(); ++i) {
      const auto& d = clusters[i].direction;
      const float dot = cell.direction[0] * d[0] + cell.direction[1] * d[1] + cell.direction[2] * d[2];
      if (dot >= best_dot) {
        best_dot = dot;
        best = i;
      }
    }
    if (clusters.empty() || (best_dot < kSameDirection && clusters.size() < kMaxInkClusters)) {
      clusters.push_back({cell.direction, {}, {}});
      best = clusters.size() - 1;
    }
    InkCluster& cluster = clusters[best];
    // A founding cell is added here too, because its cluster starts with a zero sum. The direction
    // then drifts towards the cells with more ink, and later cells are compared with the updated
    // one.
    for (std::size_t i = 0; i < 3; ++i) cluster.weighted[i] += cell.direction[i] * static_cast<float>(cell.ink_pixels);
    const float length = vector_length(cluster.weighted);
    if (length > kTinyLength) {
      for (std::size_t i = 0; i < 3; ++i) cluster.direction[i] = cluster.weighted[i] / length;
    }
    cluster.strengths.push_back(cell.strength);
    cluster_of[m] = best;
  }

  std::vector<Rgb> cluster_colours;
  cluster_colours.reserve(clusters.size());
  // Has to wait until every cell is assigned, as the colour depends on all strengths of the
  // cluster.
  for (InkCluster& cluster : clusters) cluster_colours.push_back(cluster_ink_colour(cluster, ink));

  const Rgb paper = round_colour(ink.paper_r, ink.paper_g, ink.paper_b);
  CellList cells(total);
  for (std::size_t i = 0; i < total; ++i) {
    cells[i].col = static_cast<std::uint32_t>(i % lattice.cols);
    cells[i].row = static_cast<std::uint32_t>(i / lattice.cols);
    cells[i].colour = paper;
  }
  for (std::size_t m = 0; m < measured.size(); ++m) cells[measured[m].index].colour = cluster_colours[cluster_of[m]];
  return cells;
}

// ---- Colour probes ----------------------------------------------------------

std::vector<ColourCount> colour_key_histogram(std::vector<ColourKey> keys) {
  std::vector<ColourCount> histogram;
  // Small inputs are sorted and their runs counted. Both ways give the same histogram: ascending
  // keys, each once.
  if (keys.size() < kHashedHistogramLeast) {
    std::sort(keys.begin(), keys.end());
    for (ColourKey key : keys) {
      if (!histogram.empty() && histogram.back().key == key) {
        ++histogram.back().count;
      } else {
        histogram.push_back({key, 1});
      }
    }
    return histogram;
  }
  // Counted in an open-addressed table at most half full, so that only the
  // distinct keys (a cell shows few colours) are sorted, not every pixel's.
  std::size_t capacity = 2 * kHashedHistogramLeast;
  while (capacity < 2 * keys.size()) capacity *= 2;
  // The capacity is a power of two, so masking replaces the remainder. 100 keys give 256 slots and
  // a mask of 255.
  const std::size_t mask = capacity - 1;
  constexpr ColourKey kFree = 0xFFFF;  // keys use 15 bits
  // Only the keys are cleared first (a fill of 0xFF bytes); a slot's count
  // is set when its key is.
  std::vector<ColourKey> slot_key(capacity, kFree);
  const auto slot_count = std::make_unique_for_overwrite<std::uint32_t[]>(capacity);
  // The slots taken, so that only they are read back, not the whole table.
  std::vector<std::size_t> taken;
  // A run of equal keys (a flat stretch of a row) is looked up once.
  const std::size_t n = keys.size();
  for (std::size_t i = 0; i < n;) {
    const ColourKey key = keys[i];
    std::size_t end = i + 1;
    while (end < n && keys[end] == key) ++end;
    // The multiplication spreads neighbouring keys over the table; key 1 with a mask of 255 lands
    // in slot 227 (40503 >> 4 = 2531). A slot held by another key sends the search to the next
    // one, wrapping at the end, and it stops because at least half the slots stay free.
    std::size_t at = (std::size_t{key} * 40503u >> 4) & mask;
    while (slot_key[at] != key && slot_key[at] != kFree) at = (at + 1) & mask;
    if (slot_key[at] == kFree) {
      slot_key[at] = key;
      slot_count[at] = 0;
      taken.push_back(at);
    }
    slot_count[at] += static_cast<std::uint32_t>(end - i);
    i = end;
  }
  histogram.reserve(taken.size());
  for (const std::size_t at : taken) histogram.push_back({slot_key[at], slot_count[at]});
  // The slots were noted in order of first appearance. The order by key matters to
  // merged_histograms and to the tie rule of most_frequent.
  std::sort(histogram.begin(), histogram.end(),
            [](const ColourCount& a, const ColourCount& b) { return a.key < b.key; });
  return histogram;
}

// Both inputs must be sorted by key with no key repeated; the result is then the same. Counts of a
// shared key are added: {3: 5, 7: 1} and {3: 2} give {3: 7, 7: 1}.
std::vector<ColourCount> merged_histograms(const std::vector<ColourCount>& a, const std::vector<ColourCount>& b) {
  std::vector<ColourCount> merged;
  merged.reserve(a.size() + b.size());
  auto i = a.begin(), j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (i->key < j->key) {
      merged.push_back(*i++);
    } else if (j->key < i->key) {
      merged.push_back(*j++);
    } else {
      merged.push_back({i->key, i->count + j->count});
      ++i;
      ++j;
    }
  }
  merged.insert(merged.end(), i, a.end());
  merged.insert(merged.end(), j, b.end());
  return merged;
}

namespace {

// The histograms of a ring and of its whole box, and their pixel counts.
struct RingHistograms {
  // `whole` covers ring and hole together, but is left empty when the ring has no pixels.
  std::vector<ColourCount> ring, whole;
  std::size_t ring_pixels = 0, box_pixels = 0;
};

Result<RingHistograms, ImageImportError> ring_histograms(const RgbImage& image, const ProbeBox& outer,
                                                         const ProbeBox& inner, const Deadline& deadline) {
  const ClippedBox box = clip(image, outer);
  const ClippedBox hole = clip(image, inner);
  // Each pixel is keyed once, into the ring's tally or the hole's; the whole
  // box's histogram is the two histograms merged.
  OpenTally ring(ring_tally());
  OpenTally middle(hole_tally());
  // The hole's columns are forced into the box, so each row splits into ring, hole and ring
  // without overlap. For box columns 10 to 30 and a hole from 5 to 25, the stretches are 0, 15 and
  // 5 pixels long.
  const std::uint32_t hole_xs = std::clamp(hole.xs, box.xs, box.xe);
  const std::uint32_t hole_xe = std::clamp(hole.xe, hole_xs, box.xe);
  RingHistograms out;
  for (std::uint32_t y = box.ys; y < box.ye; ++y) {
    if (auto late = check_probe_row(y, box.ys, deadline); !late) return fail(std::move(late).error());
    const std::uint8_t* p = pixel_at(image, box.xs, y);
    if (hole.empty() || y < hole.ys || y >= hole.ye) {
      ring->add_pixels(p, box.xe - box.xs);
      out.ring_pixels += box.xe - box.xs;
      continue;
    }
    ring->add_pixels(p, hole_xs - box.xs);
    middle->add_pixels(p + std::size_t{hole_xs - box.xs} * 3, hole_xe - hole_xs);
    ring->add_pixels(p + std::size_t{hole_xe - box.xs} * 3, box.xe - hole_xe);
    out.ring_pixels += (hole_xs - box.xs) + (box.xe - hole_xe);
    out.box_pixels += hole_xe - hole_xs;
  }
  // Up to here box_pixels held only the hole's pixels.
  out.box_pixels += out.ring_pixels;
  out.ring = ring->take();
  if (!out.ring.empty()) out.whole = merged_histograms(out.ring, middle->take());
  return out;
}

// The ring must not be empty, or ring_key would be null. The ring's colour comes from the ring
// alone, the second colour from the whole box with the hole included.
CellRingRead ring_read_of(const RingHistograms& h) {
  const ColourCount* ring_key = most_frequent(h.ring, [](const ColourCount&) { return true; });
  const ColourCount* second = most_frequent(h.whole, [&](const ColourCount& e) { return e.key != ring_key->key; });
  std::uint64_t in_box = 0;
  for (const ColourCount& e : h.whole) {
    if (e.key == ring_key->key) in_box = e.count;
  }
  const std::uint64_t q = second ? second->count : 0;
  CellRingRead read;
  read.ring_colour = decode_colour_key(ring_key->key);
  read.ring_share = static_cast<float>(ring_key->count) / static_cast<float>(h.ring_pixels);
  if (second) read.second_colour = decode_colour_key(second->key);
  // The share of the box in neither of the two colours: 60 and 25 of 100 pixels leave 0.15. The
  // keys differ, so the subtraction cannot fall below zero. In a box of one key there is no
  // second, and the share is 0.
  read.rest_share = static_cast<float>(h.box_pixels - in_box - q) / static_cast<float>(h.box_pixels);
  return read;
}

// The most frequent key of a histogram of `n` pixels whose colour lies
// farther than kNear from (or within kNear of) `reference`, with its share.
std::optional<ColourShare> dominant_of(const std::vector<ColourCount>& histogram, std::size_t n, Rgb reference,
                                       bool far) {
  const ColourCount* best = most_frequent(histogram, [&](const ColourCount& e) {
    // One test serves both directions: `far` keeps distances above kNear, otherwise those up to
    // and including it. The share is taken of all n pixels, not only of those that pass.
    return (rgb_distance(decode_colour_key(e.key), reference) > kNear) == far;
  });
  if (best == nullptr) return std::nullopt;
  return ColourShare{decode_colour_key(best->key), static_cast<float>(best->count) / static_cast<float>(n)};
}

}  // namespace

Result<std::optional<CellRingRead>, ImageImportError> read_cell_ring(const RgbImage& image, const ProbeBox& outer,
                                                                     const ProbeBox& inner, const Deadline& deadline) {
  auto histograms = ring_histograms(image, outer, inner, deadline);
  if (!histograms) return fail(std::move(histograms).error());
  // A ring without pixels, because the box misses the picture or the hole covers it, is an empty
  // result and not an error; only the deadline makes the call fail.
  if (histograms->ring.empty()) return std::optional<CellRingRead>{};
  return std::optional<CellRingRead>{ring_read_of(*histograms)};
}

Result<std::optional<CellRingAndFar>, ImageImportError> read_cell_ring_and_far(const RgbImage& image,
                                                                               const ProbeBox& outer,
                                                                               const ProbeBox& inner,
                                                                               const Deadline& deadline) {
  auto histograms = ring_histograms(image, outer, inner, deadline);
  if (!histograms) return fail(std::move(histograms).error());
  if (histograms->ring.empty()) return std::optional<CellRingAndFar>{};
  const CellRingRead ring = ring_read_of(*histograms);
  // Both answers come from one pass over the pixels. The far colour is judged against the ring
  // colour just found, over ring and hole together, and is absent when no key lies far enough
  // away.
  return std::optional<CellRingAndFar>{
      CellRingAndFar{ring, dominant_of(histograms->whole, histograms->box_pixels, ring.ring_colour, true)}};
}

std::optional<ColourShare> ring_colour_near(const RgbImage& image, const ProbeBox& outer, const ProbeBox& inner,
                                            Rgb reference) {
  const ClippedBox box = clip(image, outer);
  const ClippedBox hole = clip(image, inner);
  if (box.ys >= box.ye) return std::nullopt;
  std::uint64_t ring_pixels = 0, matches = 0;
  std::uint64_t sums[3] = {0, 0, 0};
  for (std::uint32_t y = box.ys; y < box.ye; ++y) {
    const bool inner_row = y >= hole.ys && y < hole.ye;
    for (std::uint32_t x = box.xs; x < box.xe; ++x) {
      if (inner_row && x >= hole.xs && x < hole.xe) continue;
      ++ring_pixels;
      const std::uint8_t* p = pixel_at(image, x, y);
      // Only the comparison uses the cleared channels; the sums take the full values, and their
      // mean is cleared at the end. Matches of 203 and 206 average 204 and give 200.
      const Rgb cleared{static_cast<std::uint8_t>(p[0] & 0xF8), static_cast<std::uint8_t>(p[1] & 0xF8),
                        static_cast<std::uint8_t>(p[2] & 0xF8)};
      if (rgb_distance(cleared, reference) > kNear) continue;
      ++matches;
      for (int i = 0; i < 3; ++i) sums[i] += p[i];
    }
  }
  // Also covers a ring with no pixels, and so guards both divisions below.
  if (matches == 0) return std::nullopt;
  auto mean = [&](int i) { return static_cast<std::uint8_t>((sums[i] / matches) & 0xF8u); };
  return ColourShare{{mean(0), mean(1), mean(2)}, static_cast<float>(matches) / static_cast<float>(ring_pixels)};
}

// Tries the commonest keys as centres and keeps the one that gathers the largest share of the ring
// within kNear. A fill spread over several similar keys can thus beat a single key that is more
// frequent on its own. Each candidate costs another pass over the ring.
std::optional<ColourShare> densest_ring_colour(const RgbImage& image, const ProbeBox& outer, const ProbeBox& inner,
                                               std::size_t candidates) {
  const ClippedBox box = clip(image, outer);
  const ClippedBox hole = clip(image, inner);
  std::vector<ColourKey> keys;
  for (std::uint32_t y = box.ys; y < box.ye; ++y) {
    for (std::uint32_t x = box.xs; x < box.xe; ++x)
      if (!hole.contains(x, y)) keys.push_back(key_at(image, x, y));
  }
  std::vector<ColourCount> histogram = colour_key_histogram(std::move(keys));
  // Stable, so equal counts keep the smaller key first when the list is cut to the candidates.
  std::stable_sort(histogram.begin(), histogram.end(),
                   [](const ColourCount& a, const ColourCount& b) { return a.count > b.count; });
  if (histogram.size() > candidates) histogram.resize(candidates);
  std::optional<ColourShare> best;
  for (const ColourCount& entry : histogram) {
    const auto gathered = ring_colour_near(image, outer, inner, decode_colour_key(entry.key));
    if (gathered && (!best || gathered->share > best->share)) best = gathered;
  }
  return best;
}

namespace {

Rgb cleared_low_bits(const std::uint8_t* p) {
  return Rgb{static_cast<std::uint8_t>(p[0] & 0xF8), static_cast<std::uint8_t>(p[1] & 0xF8),
             static_cast<std::uint8_t>(p[2] & 0xF8)};
}

// On channels with cleared low bits the spread is a multiple of 8, so it takes at least 32: 200,
// 176, 176 still counts as grey, 200, 168, 168 does not.
bool chromatic(Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 24; }

}  // namespace

// Like densest_ring_colour, but grey pixels are neither candidates nor gathered. The ring's
// chromatic pixels are collected once and compared from memory, and the mean is taken of their
// cleared channels.
std::optional<ChromaticRingFill> densest_chromatic_ring_colour(const RgbImage& image, const ProbeBox& outer,
                                                               const ProbeBox& inner, std::size_t candidates) {
  const ClippedBox box = clip(image, outer);
  const ClippedBox hole = clip(image, inner);
  std::vector<Rgb> ring;
  std::size_t ring_pixels = 0;
  for (std::uint32_t y = box.ys; y < box.ye; ++y) {
    for (std::uint32_t x = box.xs; x < box.xe; ++x) {
      if (hole.contains(x, y)) continue;
      ++ring_pixels;
      const Rgb c = cleared_low_bits(pixel_at(image, x, y));
      if (chromatic(c)) ring.push_back(c);
    }
  }
  if (ring.empty()) return std::nullopt;
  std::vector<ColourKey> keys;
  keys.reserve(ring.size());
  for (const Rgb& c : ring) keys.push_back(colour_key(c.r, c.g, c.b));
  std::vector<ColourCount> histogram = colour_key_histogram(std::move(keys));
  std::stable_sort(histogram.begin(), histogram.end(),
                   [](const ColourCount& a, const ColourCount& b) { return a.count > b.count; });
  if (histogram.size() > candidates) histogram.resize(candidates);
  std::size_t best_count = 0;
  std::uint64_t best_sums[3] = {0, 0, 0};
  for (const ColourCount& entry : histogram) {
    const Rgb reference = decode_colour_key(entry.key);
    std::size_t count = 0;
    std::uint64_t sums[3] = {0, 0, 0};
    for (const Rgb& c : ring) {
      if (rgb_distance(c, reference) > kNear) continue;
      ++count;
      sums[0] += c.r, sums[1] += c.g, sums[2] += c.b;
    }
    // Strict, so of equally good candidates the commoner one stays.
    if (count > best_count) {
      best_count = count;
      std::copy(std::begin(sums), std::end(sums), std::begin(best_sums));
    }
  }
  if (best_count == 0) return std::nullopt;
  auto mean = [&](int i) { return static_cast<std::uint8_t>((best_sums[i] / best_count) & 0xF8u); };
  // The two shares differ in what they are measured against: with 100 ring pixels, 40 of them
  // chromatic and 30 gathered, they are 0.3 and 0.75.
  return ChromaticRingFill{{mean(0), mean(1), mean(2)},
                           static_cast<float>(best_count) / static_cast<float>(ring_pixels),
                           static_cast<float>(best_count) / static_cast<float>(ring.size())};
}

namespace {

Result<std::optional<ColourShare>, ImageImportError> dominant_colour_by(const RgbImage& image, const ProbeBox& area,
                                                                        Rgb reference, bool far,
                                                                        const Deadline& deadline) {
  const ClippedBox box = clip(image, area);
  OpenTally tally(box_tally());
  for (std::uint32_t y = box.ys; y < box.ye; ++y) {
    if (auto late = check_probe_row(y, box.ys, deadline); !late) return fail(std::move(late).error());
    tally->add_pixels(pixel_at(image, box.xs, y), box.xe - box.xs);
  }
  // For a box without pixels the histogram is empty, and dominant_of returns nothing before it
  // would divide by zero.
  return dominant_of(tally->take(), box.pixels(), reference, far);
}

}  // namespace

Result<std::optional<ColourShare>, ImageImportError> dominant_colour_far(const RgbImage& image, const ProbeBox& box,
                                                                         Rgb reference, const Deadline& deadline) {
  return dominant_colour_by(image, box, reference, true, deadline);
}

Result<std::optional<ColourShare>, ImageImportError> dominant_colour_near(const RgbImage& image, const ProbeBox& box,
                                                                          Rgb reference, const Deadline& deadline) {
  return dominant_colour_by(image, box, reference, false, deadline);
}

}  // namespace velmorin::image
