/*
 * Turns a picture of very small cells into a chart, or gives an empty result once a test shows
 * that the picture does not fit. The gradient profiles yield a pitch and a rule position for each
 * axis; the two pitches must agree and each must divide its side into whole cells. The mean
 * colours of the cells then give the cloth, and an Otsu cut on the distance from the cloth picks
 * the ink cells, whose colours are grouped. Cell colours and distances are parallel lists in row
 * order, and the grouped inks keep that order too, which the final pass relies on.
 */
#include "engine/image/assembly/fine_lattice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/image/base/numeric.h"
#include "engine/image/base/pixels.h"
#include "engine/image/base/trace.h"
#include "engine/image/grid/autocorr.h"

namespace velmorin::image {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr float kInkGroupRadius = 24.0f;
constexpr std::size_t kMaxInkGroups = 512;

// The remainder of value / modulus in 0 <= r < modulus.
double euclid_rem(double value, double modulus) {
  double r = std::fmod(value, modulus);
  // fmod keeps the sign of its first operand, and rule positions can be negative because atan2
  // gives angles down to -pi. One addition is enough, since the remainder is already smaller than
  // the modulus: -0.5 with modulus 4 becomes 3.5.
  if (r < 0) r += modulus;
  return r;
}

struct Component {
  double c = 0;
  double s = 0;
};

// Correlates the profile with a cosine and a sine by direct summation, so the period can be any
// fraction of a pixel, not just a divisor of the length as with FFT bins. Each period tried costs
// a full pass over the profile.
Component fourier_component(std::span<const double> centred, double period) {
  Component out;
  for (std::size_t i = 0; i < centred.size(); ++i) {
    const double angle = kTwoPi * static_cast<double>(i) / period;
    out.c += centred[i] * std::cos(angle);
    out.s += centred[i] * std::sin(angle);
  }
  return out;
}

float colour_distance(const ColourF& a, const ColourF& b) {
  const float dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
  return std::sqrt(dr * dr + dg * dg + db * db);
}

// A cluster of ink colours, held as a node in a forest. The centre stays at the founding colour
// and decides membership, while the mean follows the sums and decides merging. Once link points to
// another group, count and sums here are stale and the root's totals apply.
struct InkGroup {
  ColourF centre{};
  std::uint64_t count = 0;
  std::array<double, 3> sums{};
  std::size_t link = 0;  // itself while a root

  ColourF mean() const {
    const double n = static_cast<double>(std::max<std::uint64_t>(count, 1));
    return {static_cast<float>(sums[0] / n), static_cast<float>(sums[1] / n), static_cast<float>(sums[2] / n)};
  }
};

// Adds the members of `from` to `into` and makes `into` its root.
void merge_ink_cluster(std::vector<InkGroup>& groups, std::size_t into, std::size_t from) {
  groups[into].count += groups[from].count;
  for (int ch = 0; ch < 3; ++ch) groups[into].sums[ch] += groups[from].sums[ch];
  // Both groups must be roots and must differ. Totals added to a group already linked elsewhere
  // would not reach its root, and the colours of its members would come out wrong.
  groups[from].link = into;
}

// The walk ends because merging links one root to a different root, so no cycle can form.
std::size_t root_of(const std::vector<InkGroup>& groups, std::size_t g) {
  while (groups[g].link != g) g = groups[g].link;
  return g;
}

std::vector<std::size_t> roots(const std::vector<InkGroup>& groups) {
  std::vector<std::size_t> out;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].link == g) out.push_back(g);
  }
  return out;
}

std::nullopt_t decline(const std::string& reason) {
  trace_if(kDebugRaster, "[fine-lattice] declined: " + reason);
  return std::nullopt;
}

std::string lattice_text(const FineLattice& l) {
  return "pitch " + trace_fixed(l.pitch, 4) + " strength " + trace_fixed(l.strength, 3) + " rules at " +
         trace_fixed(l.rules_at, 2);
}

// The first and one-past-last pixel of a cell's central span on one axis.
std::pair<std::uint32_t, std::uint32_t> central_span(std::uint32_t index, double cell, std::uint32_t extent) {
  // The span reaches a quarter cell either side of the centre but stays at least one pixel inside
  // the cell's edges, to keep the rules out of the mean. For cell 0 of 4 px the half width is 1
  // and the centre 2, so lo is 1 and hi is 3: pixels 1 and 2 are read.
  const double half = std::max(0.0, std::min(0.25 * cell, 0.5 * cell - 1.0));
  const double centre = (static_cast<double>(index) + 0.5) * cell;
  double lo = std::max(0.0, std::ceil(centre - half - 0.5));
  double hi = std::max(0.0, std::floor(centre + half - 0.5) + 1.0);
  // A cell under 3 px can have a window that contains no pixel centre; the pixel under the cell's
  // centre is then taken alone.
  if (hi <= lo) {
    lo = std::floor(centre);
    hi = lo + 1.0;
  }
  // The extent must be at least 1, or extent - 1 wraps around. With that, the clamps leave at
  // least one pixel in the span, so the caller can divide by the pixel count.
  const std::uint32_t first = std::min(saturate_u32(lo), extent - 1);
  const std::uint32_t last = std::min(saturate_u32(hi), extent);
  return {first, last};
}

}  // namespace

double lattice_phase(std::span<const double> centred, double period) {
  const Component k = fourier_component(centred, period);
  // A profile that peaks at sample x gives the angle 2 pi x / period, wrapped to the range of
  // atan2.
  return std::atan2(k.s, k.c);
}

Result<std::optional<FineLattice>, ImageImportError> fourier_axis_pitch(std::span<const std::uint32_t> profile,
                                                                        const Deadline& deadline) {
  using Found = std::optional<FineLattice>;
  const std::size_t n = profile.size();
  if (n == 0) return Found{};
  double sum = 0;
  for (const std::uint32_t v : profile) sum += static_cast<double>(v);
  const double mean = sum / static_cast<double>(n);
  std::vector<double> centred(n);
  double l1 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Without the mean removed, the constant part of the profile would leak into every period that
    // does not fit the length exactly.
    centred[i] = static_cast<double>(profile[i]) - mean;
    l1 += std::fabs(centred[i]);
  }
  if (l1 == 0) return Found{};
  const auto strength = [&](double period) {
    const Component k = fourier_component(centred, period);
    // Dividing by the sum of absolute values makes the strength independent of contrast and length
    // and keeps it at 1 or below.
    return std::hypot(k.c, k.s) / (l1 + 1e-9);
  };
  // Best of the periods lo, lo + step, ... below hi; ties keep the smaller.
  const auto scan = [&](double lo, double hi, double step) -> Result<std::pair<double, double>, ImageImportError> {
    double best_period = lo, best_strength = 0;
    for (double p = lo; p < hi; p += step) {
      if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
      const double s = strength(p);
      if (s > best_strength) {
        best_strength = s;
        best_period = p;
      }
    }
    return std::pair{best_period, best_strength};
  };

  // The pitch is searched in two passes because small errors add up along the axis. Over 1000 px
  // at pitch 4 there are 250 periods, so an error of 0.01 shifts the last rule by 2.5 px, but one
  // of 0.0002 by only 0.05 px.
  auto coarse = scan(3.0, 6.0, 0.01);
  if (!coarse) return fail(std::move(coarse).error());
  const double lo = std::max(coarse->first - 0.01, 3.0);
  const double hi = std::min(coarse->first + 0.01, 6.0);
  if (hi <= lo) return Found{};
  auto fine = scan(lo, hi, 0.0002);
  if (!fine) return fail(std::move(fine).error());
  const auto [pitch, pitch_strength] = *fine;
  // A best period right at the end of the scanned range may be just the flank of a peak outside
  // it, hence the margin of 0.05 at both ends.
  if (pitch < 3.05 || pitch > 5.95 || pitch_strength < 0.3) return Found{};

  // Larger cells also show up at fractions of their size: thin rules every 8 px give a strong
  // component at 4 px. A strong multiple therefore rejects the pitch. The limit keeps at least
  // four repeats of the multiple within the profile; 400 samples at pitch 4 test k from 2 to 15.
  const double limit = std::min(0.25 * static_cast<double>(n), 60.0);
  for (int k = 2; static_cast<double>(k) * pitch <= limit; ++k) {
    if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
    if (strength(static_cast<double>(k) * pitch) > 0.5 * pitch_strength) return Found{};
  }
  const double phase = lattice_phase(centred, pitch);
  // The angle is turned into a position in samples, moved on by one and wrapped. At pitch 4 an
  // angle of -3 pi / 4 is -1.5, then -0.5, then 3.5.
  return Found{FineLattice{pitch, pitch_strength, euclid_rem(phase / kTwoPi * pitch + 1.0, pitch)}};
}

Result<std::optional<std::vector<Rgb>>, ImageImportError> group_ink_colours(const std::vector<ColourF>& colours,
                                                                            const Deadline& deadline) {
  using Grouped = std::optional<std::vector<Rgb>>;
  std::vector<InkGroup> groups;
  std::vector<std::size_t> group_of(colours.size());
  for (std::size_t i = 0; i < colours.size(); ++i) {
    if (i % 1024 == 0) {
      if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
    }
    std::optional<std::size_t> nearest;
    float nearest_distance = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const float d = colour_distance(colours[i], groups[g].centre);
      // Distance is measured to the founding colour, not to a moving mean, so a group cannot drift
      // while it is filled. An equal distance keeps the earlier group.
      if (d <= kInkGroupRadius && (!nearest || d < nearest_distance)) {
        nearest = g;
        nearest_distance = d;
      }
    }
    if (!nearest) {
      // The cap also bounds the pairwise search below, which compares all live groups again after
      // each merge.
      if (groups.size() == kMaxInkGroups) return Grouped{};
      InkGroup founded;
      founded.centre = colours[i];
      founded.link = groups.size();
      nearest = groups.size();
      groups.push_back(founded);
    }
    group_of[i] = *nearest;
  }
  for (std::size_t i = 0; i < colours.size(); ++i) {
    InkGroup& g = groups[group_of[i]];
    ++g.count;
    for (int ch = 0; ch < 3; ++ch) g.sums[ch] += static_cast<double>(colours[i][ch]);
  }

  // Founding colours are more than 24 apart, yet means can be closer. Founders 100 and 130 in one
  // channel, joined by 112 and 118, have means 106 and 124, which merge to 115. Each pass removes
  // one root, so the loop ends.
  for (;;) {
    if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
    const std::vector<std::size_t> live = roots(groups);
    std::optional<std::pair<std::size_t, std::size_t>> closest;
    float closest_distance = 0;
    for (std::size_t a = 0; a < live.size(); ++a) {
      const ColourF mean_a = groups[live[a]].mean();
      for (std::size_t b = a + 1; b < live.size(); ++b) {
        const float d = colour_distance(mean_a, groups[live[b]].mean());
        if (d <= kInkGroupRadius && (!closest || d < closest_distance)) {
          closest = std::pair{live[a], live[b]};
          closest_distance = d;
        }
      }
    }
    if (!closest) break;
    merge_ink_cluster(groups, closest->first, closest->second);
  }

  // A group of up to 3 cells, or up to a thousandth of the ink cells if that is more, counts as
  // small: the limit is 3 for 500 cells and 10 for 10000. If no group is large, the small ones
  // stay as they are.
  const std::uint64_t small_limit = std::max<std::uint64_t>(3, colours.size() / 1000);
  std::vector<std::size_t> small, large;
  for (const std::size_t g : roots(groups)) (groups[g].count <= small_limit ? small : large).push_back(g);
  if (!large.empty()) {
    std::vector<std::pair<std::size_t, std::size_t>> absorb;
    for (const std::size_t s : small) {
      const ColourF mean_s = groups[s].mean();
      std::size_t best = large.front();
      float best_distance = colour_distance(mean_s, groups[best].mean());
      for (std::size_t k = 1; k < large.size(); ++k) {
        const float d = colour_distance(mean_s, groups[large[k]].mean());
        if (d < best_distance) {
          best = large[k];
          best_distance = d;
        }
      }
      // The merges wait until every small group has chosen, so that the means compared are not
      // shifted by earlier absorptions. There is no distance limit here, unlike in the merging
      // above.
      absorb.emplace_back(best, s);
    }
    for (const auto& [into, from] : absorb) merge_ink_cluster(groups, into, from);
  }

  std::vector<Rgb> out;
  out.reserve(colours.size());
  for (std::size_t i = 0; i < colours.size(); ++i) {
    // group_of still names the founding group, so the root has to be looked up. The output has one
    // colour per input, in the same order.
    const ColourF m = groups[root_of(groups, group_of[i])].mean();
    out.push_back(round_colour(m[0], m[1], m[2]));
  }
  return Grouped{std::move(out)};
}

Result<std::uint32_t, std::string> axis_cell_count(std::uint32_t extent, const FineLattice& lattice) {
  const double cells = static_cast<double>(extent) / lattice.pitch;
  const double k = std::round(cells);
  // Written as a negation so that a NaN is refused as well.
  if (!(k >= 10)) return fail(std::string("too few cells"));
  // The lattice must span the whole side without a margin. For 400 px, pitch 4.004 gives 99.90
  // cells and passes as 100, while pitch 4.01 gives 99.75 and is refused.
  if (std::fabs(cells - k) > 0.15) return fail(std::string("not a whole number of cells"));
  const double cell = static_cast<double>(extent) / k;
  const double r = euclid_rem(lattice.rules_at, cell);
  // A rule just before a boundary is as good as one just after it, so the distance is taken both
  // ways. With cells of 4 px, rules at 3.5 are 0.5 from a boundary and pass the limit of about 1.
  if (std::min(r, cell - r) > 0.25 * lattice.pitch) return fail(std::string("rules are off the cell boundaries"));
  return saturate_u32(k);
}

Result<std::vector<ColourF>, ImageImportError> read_lattice_cell_colours(const RgbImage& image, std::uint32_t cols,
                                                                         std::uint32_t rows,
                                                                         const Deadline& deadline) {
  std::vector<ColourF> out;
  if (cols == 0 || rows == 0 || image.width == 0 || image.height == 0) return out;
  const double cw = static_cast<double>(image.width) / cols;
  const double ch = static_cast<double>(image.height) / rows;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans_x(cols);
  for (std::uint32_t c = 0; c < cols; ++c) spans_x[c] = central_span(c, cw, image.width);
  out.reserve(static_cast<std::size_t>(cols) * rows);
  for (std::uint32_t r = 0; r < rows; ++r) {
    if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
    const auto [y0, y1] = central_span(r, ch, image.height);
    for (std::uint32_t c = 0; c < cols; ++c) {
      const auto [x0, x1] = spans_x[c];
      float sum[3] = {0, 0, 0};
      for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x0) * 3;
        for (std::uint32_t x = x0; x < x1; ++x, p += 3) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      const float n = static_cast<float>(std::uint64_t{x1 - x0} * (y1 - y0));
      out.push_back({sum[0] / n, sum[1] / n, sum[2] / n});
    }
  }
  return out;
}

ColourF estimate_cloth_colour(const std::vector<ColourF>& colours) {
  if (colours.empty()) return {255, 255, 255};
  const auto nibble = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 255.0f)) >> 4; };
  std::vector<std::uint32_t> keys(colours.size());
  std::vector<std::uint32_t> counts(4096, 0);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    // The top four bits of each channel form a key from 0 to 4095, so slightly different reads of
    // one colour tend to share a key: (250, 240, 230) gives 15, 15, 14 and key 4094.
    keys[i] = nibble(colours[i][0]) << 8 | nibble(colours[i][1]) << 4 | nibble(colours[i][2]);
    ++counts[keys[i]];
  }
  // Equal counts go to the lowest key. The winning key has at least one cell because the list is
  // not empty, so the median below has a value to pick.
  const auto modal = static_cast<std::uint32_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  ColourF cloth{};
  for (int ch = 0; ch < 3; ++ch) {
    std::vector<float> values;
    for (std::size_t i = 0; i < colours.size(); ++i) {
      if (keys[i] == modal) values.push_back(colours[i][ch]);
    }
    std::sort(values.begin(), values.end());
    cloth[ch] = values[values.size() / 2];
  }
  return cloth;
}

std::optional<std::pair<float, double>> otsu_threshold(const std::vector<float>& values) {
  if (values.empty()) return std::nullopt;
  float largest = 0;
  for (const float v : values) largest = std::max(largest, v);
  // The values must not be negative. One bin per whole unit is used: a largest value of 3.2 gives
  // bins 0 to 4.
  const std::size_t bins = static_cast<std::size_t>(std::ceil(largest)) + 1;
  std::vector<double> count(bins, 0);
  for (const float v : values) ++count[std::min<std::size_t>(round_to_u32(v), bins - 1)];
  const double n = static_cast<double>(values.size());
  double weighted = 0;
  for (std::size_t i = 0; i < bins; ++i) weighted += static_cast<double>(i) * count[i];
  const double mu = weighted / n;
  double total = 0;
  for (std::size_t i = 0; i < bins; ++i) total += (static_cast<double>(i) - mu) * (static_cast<double>(i) - mu) * count[i];
  total /= n;
  if (!(total > 0)) return std::nullopt;
  double w = 0, s = 0, best = 0;
  std::size_t best_k = 0;
  for (std::size_t k = 0; k < bins; ++k) {
    w += count[k];
    s += static_cast<double>(k) * count[k];
    // Counts are whole numbers held exactly in a double, so these comparisons are reliable. They
    // skip cuts that leave one side empty, where a mean would divide by zero.
    if (w == 0 || w == n) continue;
    const double m0 = s / w;
    const double m1 = (mu * n - s) / (n - w);
    const double between = (m0 - m1) * (m0 - m1) * w * (n - w) / (n * n);
    // Cuts inside an empty gap score the same, and the strict comparison keeps the lowest. Six
    // values of 0 and four of 100 score 2400 for every cut in between, so the threshold is 0.5,
    // just above the lower class, and the separation is 1.
    if (between > best) {
      best = between;
      best_k = k;
    }
  }
  return std::pair{static_cast<float>(best_k) + 0.5f, best / total};
}

Result<std::optional<ImageChart>, ImageImportError> read_fine_lattice(const DecodedImage& image,
                                                                      const ImageImportOptions& options,
                                                                      const Deadline& deadline) {
  using Read = std::optional<ImageChart>;
  // 30 px is ten cells of 3 px, the fewest cells axis_cell_count accepts at the shortest period
  // scanned.
  if (image.width < 30 || image.height < 30) return Read{decline("bitmap too small")};
  if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
  auto profiles = gradient_profiles(to_grey(image), deadline);
  if (!profiles) return fail(std::move(profiles).error());
  auto across = fourier_axis_pitch(profiles->col_grad, deadline);
  if (!across) return fail(std::move(across).error());
  if (!*across) return Read{decline("no lattice across")};
  auto down = fourier_axis_pitch(profiles->row_grad, deadline);
  if (!down) return fail(std::move(down).error());
  if (!*down) return Read{decline("no lattice down")};
  if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
  trace_if(kDebugRaster, "[fine-lattice] across " + lattice_text(**across) + "; down " + lattice_text(**down));

  const double larger = std::max((*across)->pitch, (*down)->pitch);
  // Cells must be square to within 2 percent: pitches 4.00 and 4.05 differ by 1.2 percent and
  // pass, 4.00 and 4.10 by 2.4 percent and do not.
  if (std::fabs((*across)->pitch - (*down)->pitch) / larger > 0.02) return Read{decline("pitch differs between axes")};
  auto cols = axis_cell_count(image.width, **across);
  if (!cols) return Read{decline("across: " + cols.error())};
  auto rows = axis_cell_count(image.height, **down);
  if (!rows) return Read{decline("down: " + rows.error())};

  if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
  auto cells = read_lattice_cell_colours(rgb8_view(image), *cols, *rows, deadline);
  if (!cells) return fail(std::move(cells).error());
  if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
  const ColourF cloth = estimate_cloth_colour(*cells);
  if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
  std::vector<float> distances;
  distances.reserve(cells->size());
  for (const ColourF& c : *cells) distances.push_back(colour_distance(c, cloth));
  const auto otsu = otsu_threshold(distances);
  if (!otsu) return Read{decline("no ink")};
  const auto [threshold, eta] = *otsu;
  std::vector<ColourF> ink;
  for (std::size_t i = 0; i < cells->size(); ++i) {
    if (distances[i] > threshold) ink.push_back((*cells)[i]);
  }
  const double ink_share = static_cast<double>(ink.size()) / (static_cast<double>(*cols) * *rows);
  trace_if(kDebugRaster, "[fine-lattice] " + std::to_string(*cols) + "x" + std::to_string(*rows) + " cloth [" +
                             trace_number(cloth[0]) + ", " + trace_number(cloth[1]) + ", " + trace_number(cloth[2]) +
                             "] otsu t=" + trace_fixed(threshold, 1) + " eta=" + trace_fixed(eta, 3) +
                             " ink share " + trace_fixed(ink_share, 3));
  // Otsu finds a cut in any values that vary, so the threshold alone does not prove that there are
  // two classes; the separation has to show it.
  if (eta < 0.8) return Read{decline("cloth and ink do not separate")};
  if (ink_share < 0.01 || ink_share > 0.95) return Read{decline("ink share out of range")};
  auto grouped = group_ink_colours(ink, deadline);
  if (!grouped) return fail(std::move(grouped).error());
  if (!*grouped) return Read{decline("too many distinct ink reads")};
  if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());

  const Rgb cloth_rgb = round_colour(cloth[0], cloth[1], cloth[2]);
  CellList reads;
  reads.reserve(cells->size());
  std::size_t next_ink = 0;
  for (std::size_t i = 0; i < cells->size(); ++i) {
    CellRead read;
    read.off_mode_share = 0.0f;
    read.col = static_cast<std::uint32_t>(i % *cols);
    read.row = static_cast<std::uint32_t>(i / *cols);
    // This must be the same test that filled the ink list, because next_ink steps through the
    // grouped colours in that order. A different test would give cells the wrong ink or run past
    // the end.
    read.colour = distances[i] > threshold ? (**grouped)[next_ink++] : cloth_rgb;
    reads.push_back(read);
  }
  return Read{build_chart_from_cell_reads(std::move(reads), *cols, *rows, options, false, cloth_rgb)};
}

}  // namespace velmorin::image
