// Mark classification of one cell's ink mask, the glyph descriptor it
// builds for symbols, and the clustering of glyph descriptors.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "engine/image/base/numeric.h"
#include "engine/image/glyphs/symbols.h"

namespace velmorin::image {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// ---- Mask helpers -----------------------------------------------------------

std::uint64_t count_ink(const InkMask& mask) {
  // The sum equals the ink count only because mask bytes are 0 or 1, a rule classify_mark keeps
  // when it flips a mask with 1 - b.
  std::uint64_t n = 0;
  for (std::uint8_t b : mask.bits) n += b;
  return n;
}

float ink_share(const InkMask& mask) {
  const std::uint64_t area = std::uint64_t{mask.width} * mask.height;
  return static_cast<float>(count_ink(mask)) / static_cast<float>(std::max<std::uint64_t>(1, area));
}

float row_share(const InkMask& mask, std::uint32_t y, std::uint32_t c0, std::uint32_t c1) {
  if (c1 <= c0) return 0;
  std::uint32_t n = 0;
  for (std::uint32_t x = c0; x < c1; ++x) n += mask.at(x, y);
  return static_cast<float>(n) / static_cast<float>(c1 - c0);
}

float column_share(const InkMask& mask, std::uint32_t x, std::uint32_t r0, std::uint32_t r1) {
  if (r1 <= r0) return 0;
  std::uint32_t n = 0;
  for (std::uint32_t y = r0; y < r1; ++y) n += mask.at(x, y);
  return static_cast<float>(n) / static_cast<float>(r1 - r0);
}

// Rows and columns of grid-line remnants along the edges: up to a quarter of
// each side, while more than four remain and the edge line is at least 35 %
// ink.
InkMask trim_edges(const InkMask& mask) {
  // A 20-row mask may lose at most 5 rows at the top and 5 at the bottom. Each side stops at its
  // first line below 35 % ink, so a dark line behind a light one stays.
  const std::uint32_t row_limit = std::max<std::uint32_t>(1, saturate_u32(0.25f * static_cast<float>(mask.height)));
  const std::uint32_t col_limit = std::max<std::uint32_t>(1, saturate_u32(0.25f * static_cast<float>(mask.width)));
  std::uint32_t r0 = 0, r1 = mask.height, c0 = 0, c1 = mask.width;
  while (r0 < row_limit && r1 - r0 > 4 && row_share(mask, r0, c0, c1) >= 0.35f) ++r0;
  // r1 counts down from the height, so this side needs its own counter, whereas r0 doubles as the
  // number of rows removed. Columns come after the rows and are measured over the remaining rows
  // only; otherwise a horizontal grid line would add ink to every column.
  for (std::uint32_t removed = 0; removed < row_limit && r1 - r0 > 4 && row_share(mask, r1 - 1, c0, c1) >= 0.35f;
       ++removed)
    --r1;
  while (c0 < col_limit && c1 - c0 > 4 && column_share(mask, c0, r0, r1) >= 0.35f) ++c0;
  for (std::uint32_t removed = 0;
       removed < col_limit && c1 - c0 > 4 && column_share(mask, c1 - 1, r0, r1) >= 0.35f; ++removed)
    --c1;
  return crop_mask(mask, r0, r1, c0, c1);
}

// Cuts solid (90 % ink) columns near the left and right edges, when enough of
// the mask is left beside them.
InkMask strip_edge_columns(const InkMask& mask) {
  const std::uint32_t w = mask.width, h = mask.height;
  // The scan does not stop at a column that is not solid: the cut goes through the innermost solid
  // column within reach and takes everything outside it. With w = 20 the reach is 6, so solid
  // columns 0 and 3 give a left cut of 4.
  const std::uint32_t reach =
      std::max<std::uint32_t>(1, round_to_u32(0.3f * static_cast<float>(w)));
  std::uint32_t left_cut = 0;
  // This test comes before w - 4, which would wrap around in unsigned arithmetic for narrower
  // masks.
  if (w > 4) {
    const std::uint32_t examined = std::min(w - 4, reach);
    std::optional<std::uint32_t> last_solid;
    for (std::uint32_t x = 0; x < examined; ++x)
      if (column_share(mask, x, 0, h) >= 0.9f) last_solid = x;
    if (last_solid && w - (*last_solid + 1) > 3) left_cut = *last_solid + 1;
  }
  std::uint32_t right_cut = 0;
  const std::uint32_t m = w - left_cut;
  if (m >= 5) {
    const std::uint32_t examined = std::max<std::uint32_t>(1, std::min(m - 4, reach));
    std::optional<std::uint32_t> last_solid;
    for (std::uint32_t k = 0; k < examined; ++k)
      if (column_share(mask, w - 1 - k, 0, h) >= 0.9f) last_solid = k;
    if (last_solid && m - (*last_solid + 1) >= 4) right_cut = *last_solid + 1;
  }
  if (left_cut == 0 && right_cut == 0) return mask;
  return crop_mask(mask, 0, h, left_cut, w - right_cut);
}

struct Component {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pixels;  // (row, column), in flood order
  std::uint32_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;                  // box, ends exclusive

  std::size_t count() const { return pixels.size(); }
};

// 8-connected components, largest first (equal sizes in discovery order).
std::vector<Component> components_of(const InkMask& mask) {
  std::vector<Component> components;
  std::vector<std::uint8_t> visited(mask.bits.size(), 0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
  for (std::uint32_t y = 0; y < mask.height; ++y) {
    for (std::uint32_t x = 0; x < mask.width; ++x) {
      const std::size_t at = std::size_t{y} * mask.width + x;
      if (mask.bits[at] == 0 || visited[at] != 0) continue;
      Component c;
      c.r0 = y, c.r1 = y + 1, c.c0 = x, c.c1 = x + 1;
      visited[at] = 1;
      stack.push_back({y, x});
      while (!stack.empty()) {
        const auto [py, px] = stack.back();
        stack.pop_back();
        c.pixels.push_back({py, px});
        c.r0 = std::min(c.r0, py), c.r1 = std::max(c.r1, py + 1);
        c.c0 = std::min(c.c0, px), c.c1 = std::max(c.c1, px + 1);
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const std::int64_t ny = std::int64_t{py} + dy, nx = std::int64_t{px} + dx;
            if (ny < 0 || nx < 0 || ny >= mask.height || nx >= mask.width) continue;
            const std::size_t n = static_cast<std::size_t>(ny) * mask.width + static_cast<std::size_t>(nx);
            if (mask.bits[n] == 0 || visited[n] != 0) continue;
            // A pixel is marked when pushed, not when popped. Several neighbours can reach it
            // before its turn, and marking it late would enter it twice in `pixels` and inflate
            // count(), on which the order and later size tests depend.
            visited[n] = 1;
            stack.push_back({static_cast<std::uint32_t>(ny), static_cast<std::uint32_t>(nx)});
          }
        }
      }
      components.push_back(std::move(c));
    }
  }
  // Later steps take the first component as the main mark, so this order must survive any
  // filtering.
  std::stable_sort(components.begin(), components.end(),
                   [](const Component& a, const Component& b) { return a.count() > b.count(); });
  return components;
}

// Drops thin lines hugging an edge (grid-line remnants).
std::vector<Component> filter_line_remnants(std::vector<Component> components, std::uint32_t width,
                                            std::uint32_t height) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const std::uint32_t thin_x = std::max<std::uint32_t>(2, saturate_u32(0.15f * w));
  const std::uint32_t thin_y = std::max<std::uint32_t>(2, saturate_u32(0.15f * h));
  const std::uint32_t long_y = saturate_u32(0.7f * h);
  const std::uint32_t long_x = saturate_u32(0.7f * w);
  std::vector<Component> kept;
  for (Component& c : components) {
    const float cx = static_cast<float>(c.c0 + c.c1) / 2.0f;
    const float cy = static_cast<float>(c.r0 + c.r1) / 2.0f;
    const std::uint32_t bw = c.c1 - c.c0, bh = c.r1 - c.r0;
    // A component is dropped only if it is off centre, thin across its side and long along it, all
    // at once. In a 20 by 20 mask, a bar 2 wide and 18 tall centred at x = 1 goes; the same bar at
    // x = 10 stays.
    const bool not_vertical_edge = (cx > 0.3f * w && cx < 0.7f * w) || bw > thin_x || bh < long_y;
    const bool not_horizontal_edge = (cy > 0.3f * h && cy < 0.7f * h) || bh > thin_y || bw < long_x;
    if (not_vertical_edge && not_horizontal_edge) kept.push_back(std::move(c));
  }
  return kept;
}

// Decides whether the main component is a line drawn across the cell. It must touch at least two
// sides of the mask; the covariance of its pixel positions then gives the direction of its long
// axis and its elongation.
bool is_stroke(const Component& main, const InkMask& mask) {
  const bool top = main.r0 == 0, bottom = main.r1 == mask.height;
  const bool left = main.c0 == 0, right = main.c1 == mask.width;
  if (int{top} + int{bottom} + int{left} + int{right} < 2) return false;
  const float n = static_cast<float>(main.count());
  float sum_x = 0, sum_y = 0;
  for (const auto& [y, x] : main.pixels) {
    sum_x += static_cast<float>(x);
    sum_y += static_cast<float>(y);
  }
  const float mean_x = sum_x / n, mean_y = sum_y / n;
  float sxx = 0, syy = 0, sxy = 0;
  for (const auto& [y, x] : main.pixels) {
    const float dx = static_cast<float>(x) - mean_x, dy = static_cast<float>(y) - mean_y;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  const float denominator = std::max(n - 1.0f, 1.0f);
  const float var_x = sxx / denominator, var_y = syy / denominator, cov = sxy / denominator;
  // Trace t and determinant d give the eigenvalues of the covariance matrix, the variances along
  // the long and short axes. Pixels (0,0), (1,1), (2,2) have var_x = var_y = cov = 1, so t = 2, d
  // = 0, s = 2, l1 = 2 and l2 = 0. The clamp keeps rounding from putting a negative number under
  // the root.
  const float t = var_x + var_y;
  const float d = var_x * var_y - cov * cov;
  const float s = std::sqrt(std::max(t * t - 4.0f * d, 0.0f));
  const float l1 = (t + s) / 2.0f, l2 = (t - s) / 2.0f;
  // The 1e-6 floor keeps a perfectly straight line, whose l2 is 0, from dividing by zero.
  const float elongation = std::sqrt(std::max(l1, 1e-6f) / std::max(l2, 1e-6f));
  float angle;
  // The eigenvector of l1 is (cov, l1 - var_x), so the example above gives atan2(1, 1), 45
  // degrees. Without covariance that vector can vanish, and the axis is simply the direction with
  // the larger spread.
  if (std::fabs(cov) > 1e-6f) {
    angle = std::atan2(l1 - var_x, cov);
  } else {
    angle = var_y > var_x ? std::atan2(1.0f, 0.0f) : std::atan2(0.0f, 1.0f);
  }
  const float a = std::fmod(std::fabs(angle * 57.29578f), 180.0f);
  // An axis has no sign, so 135 degrees folds to 45.
  const float folded = std::min(a, 180.0f - a);
  const bool diagonal = folded >= 15.0f && folded <= 75.0f;
  const bool elongated_diagonal = elongation >= 2.2f && diagonal;
  // A mark that joins opposite sides also counts as a stroke when the mask is under 30 % ink,
  // whatever its direction. One that only touches neighbouring sides must be an elongated
  // diagonal. The share covers the whole mask, including remnants filtered out of the components.
  if ((top && bottom) || (left && right)) return elongated_diagonal || ink_share(mask) < 0.3f;
  return elongated_diagonal;
}

// 4-connected regions of background that touch no border of the mask.
std::uint32_t count_holes(const InkMask& mask) {
  // Background is joined through sides only, while ink is joined through corners too, so a ring
  // closed by diagonal contacts still encloses its hole.
  std::vector<std::uint8_t> seen(mask.bits.size(), 0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
  std::uint32_t holes = 0;
  for (std::uint32_t y = 0; y < mask.height; ++y) {
    for (std::uint32_t x = 0; x < mask.width; ++x) {
      const std::size_t at = std::size_t{y} * mask.width + x;
      if (mask.bits[at] != 0 || seen[at] != 0) continue;
      bool touches_border = false;
      seen[at] = 1;
      stack.push_back({y, x});
      while (!stack.empty()) {
        const auto [py, px] = stack.back();
        stack.pop_back();
        // The flood continues after meeting the border: the rest of the region must be marked as
        // seen, or it could later be counted as a hole of its own.
        if (py == 0 || px == 0 || py + 1 == mask.height || px + 1 == mask.width) touches_border = true;
        const std::int64_t steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& step : steps) {
          const std::int64_t ny = std::int64_t{py} + step[0], nx = std::int64_t{px} + step[1];
          if (ny < 0 || nx < 0 || ny >= mask.height || nx >= mask.width) continue;
          const std::size_t n = static_cast<std::size_t>(ny) * mask.width + static_cast<std::size_t>(nx);
          if (mask.bits[n] != 0 || seen[n] != 0) continue;
          seen[n] = 1;
          stack.push_back({static_cast<std::uint32_t>(ny), static_cast<std::uint32_t>(nx)});
        }
      }
      if (!touches_border) ++holes;
    }
  }
  return holes;
}

InkMask dilate(const InkMask& mask) {
  // Writing to a second mask limits the growth to one pixel; growing in place would feed new ink
  // back into the scan.
  InkMask out{mask.width, mask.height, std::vector<std::uint8_t>(mask.bits.size(), 0)};
  for (std::uint32_t y = 0; y < mask.height; ++y) {
    for (std::uint32_t x = 0; x < mask.width; ++x) {
      if (mask.at(x, y) == 0) continue;
      const std::uint32_t y0 = y == 0 ? 0 : y - 1, y1 = std::min(mask.height - 1, y + 1);
      const std::uint32_t x0 = x == 0 ? 0 : x - 1, x1 = std::min(mask.width - 1, x + 1);
      for (std::uint32_t ny = y0; ny <= y1; ++ny)
        for (std::uint32_t nx = x0; nx <= x1; ++nx) out.bits[std::size_t{ny} * out.width + nx] = 1;
    }
  }
  return out;
}

// The descriptor of the kept components, or none when nothing is painted.
std::optional<GlyphDescriptor> describe_glyph(const InkMask& mask, const std::vector<Component>& kept, bool inverted,
                                              float pitch) {
  const std::uint32_t w = mask.width, h = mask.height;
  InkMask painted{w, h, std::vector<std::uint8_t>(mask.bits.size(), 0)};
  const std::size_t main_count = kept.front().count();
  const std::size_t large = static_cast<std::size_t>(saturate_u64(0.4 * static_cast<double>(main_count)));
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const Component& c = kept[i];
    // Pieces clear of all four sides are painted whatever their size. With a main component of 50
    // pixels, a side-touching piece of 12 is left out and one of 25 is painted.
    const bool inner = c.r0 > 0 && c.r1 < h && c.c0 > 0 && c.c1 < w;
    if (!(inner || i == 0 || c.count() >= large)) continue;
    for (const auto& [y, x] : c.pixels) painted.bits[std::size_t{y} * w + x] = 1;
  }
  std::uint32_t r0 = h, r1 = 0, c0 = w, c1 = 0;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      if (painted.at(x, y) != 0) {
        r0 = std::min(r0, y), r1 = std::max(r1, y + 1);
        c0 = std::min(c0, x), c1 = std::max(c1, x + 1);
      }
  if (r1 <= r0 || c1 <= c0) return std::nullopt;
  InkMask glyph_mask = crop_mask(painted, r0, r1, c0, c1);

  GlyphDescriptor glyph;
  // Holes are counted before the dilation, which can close a small one. Beyond 2, further holes
  // make no difference to the descriptor.
  glyph.holes = static_cast<float>(std::min<std::uint32_t>(count_holes(glyph_mask), 2));
  if (pitch <= 13.0f) glyph_mask = dilate(glyph_mask);
  std::vector<float> values(glyph_mask.bits.begin(), glyph_mask.bits.end());
  // Cropping and resampling remove position, size and proportions from the grid; width_share and
  // height_share retain the size relative to the trimmed mask. A box 10 wide in a mask 20 wide
  // gives 0.5.
  const std::vector<float> mid = resample_tent(values, glyph_mask.width, glyph_mask.height, 32, 32);
  const std::vector<float> grid = resample_tent(mid, 32, 32, 8, 8);
  std::copy(grid.begin(), grid.end(), glyph.grid.begin());
  glyph.width_share = static_cast<float>(c1 - c0) / static_cast<float>(w);
  glyph.height_share = static_cast<float>(r1 - r0) / static_cast<float>(h);
  glyph.inverted = inverted ? 1 : 0;
  return glyph;
}

struct TentWeights {
  std::size_t first = 0;
  std::vector<float> weights;
};

std::vector<TentWeights> tent_weights(std::uint32_t n_in, std::uint32_t n_out) {
  std::vector<TentWeights> axis(n_out);
  // n_in must be above 0, which resample_tent ensures. When shrinking, the tent widens with the
  // scale so that no input sample is skipped; when enlarging, a support of 1 gives linear
  // interpolation.
  const float scale = static_cast<float>(n_in) / static_cast<float>(n_out);
  const float support = std::max(scale, 1.0f);
  for (std::uint32_t i = 0; i < n_out; ++i) {
    // d is the centre of output i in input coordinates. From 32 to 8, scale and support are 4 and
    // output 0 has d = 1.5: inputs 0 to 5 weigh 0.625, 0.875, 0.875, 0.625, 0.375 and 0.125, while
    // input 6 comes out negative and is dropped.
    const float d = (static_cast<float>(i) + 0.5f) * scale - 0.5f;
    const std::int64_t lo = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(d - support)));
    const std::int64_t hi =
        std::min<std::int64_t>(std::int64_t{n_in} - 1, static_cast<std::int64_t>(std::ceil(d + support)));
    TentWeights& tw = axis[i];
    tw.first = static_cast<std::size_t>(lo);
    float sum = 0;
    std::vector<std::pair<std::size_t, float>> kept;
    for (std::int64_t k = lo; k <= hi; ++k) {
      const float weight = 1.0f - std::fabs((static_cast<float>(k) - d) / support);
      if (weight > 0) {
        kept.push_back({static_cast<std::size_t>(k), weight});
        sum += weight;
      }
    }
    if (kept.empty()) {
      tw.first = static_cast<std::size_t>(std::min<std::int64_t>(std::int64_t{n_in} - 1, lo));
      tw.weights = {1.0f};
      continue;
    }
    // Weights are stored densely from the first kept index.
    tw.first = kept.front().first;
    tw.weights.assign(kept.back().first - kept.front().first + 1, 0.0f);
    // Dividing by the sum, 3.5 in the example above, makes up for the part of the tent cut off at
    // the ends; without it, a uniform input would fade towards its borders.
    for (const auto& [k, weight] : kept) tw.weights[k - tw.first] = weight / sum;
  }
  return axis;
}

}  // namespace

// ---- Glyph descriptors -------------------------------------------------------

std::vector<float> resample_tent(const std::vector<float>& input, std::uint32_t in_w, std::uint32_t in_h,
                                 std::uint32_t out_w, std::uint32_t out_h) {
  std::vector<float> out(std::size_t{out_w} * out_h, 0.0f);
  if (in_w == 0 || in_h == 0) return out;
  const std::vector<TentWeights> across = tent_weights(in_w, out_w);
  const std::vector<TentWeights> down = tent_weights(in_h, out_h);
  // The tent is separable: each input row is first resampled to out_w values, then the columns of
  // that intermediate to out_h. `input` must hold in_w * in_h values, row by row.
  std::vector<float> rows(std::size_t{in_h} * out_w, 0.0f);
  for (std::uint32_t y = 0; y < in_h; ++y)
    for (std::uint32_t x = 0; x < out_w; ++x) {
      float sum = 0;
      const TentWeights& tw = across[x];
      for (std::size_t k = 0; k < tw.weights.size(); ++k)
        sum += input[std::size_t{y} * in_w + tw.first + k] * tw.weights[k];
      rows[std::size_t{y} * out_w + x] = sum;
    }
  for (std::uint32_t y = 0; y < out_h; ++y)
    for (std::uint32_t x = 0; x < out_w; ++x) {
      float sum = 0;
      const TentWeights& tw = down[y];
      for (std::size_t k = 0; k < tw.weights.size(); ++k) sum += rows[(tw.first + k) * out_w + x] * tw.weights[k];
      out[std::size_t{y} * out_w + x] = sum;
    }
  return out;
}

float glyph_mean_ink(const GlyphDescriptor& glyph) {
  float sum = 0;
  for (float v : glyph.grid) sum += v;
  return sum * 0.015625f;
}

namespace {

// Glyphs laid out position by position (all glyphs' value at grid index 0,
// then at index 1, ...), so that one glyph's distances to many are computed
// side by side: each distance still adds its terms in the same order as a
// single comparison would.
struct GlyphBank {
  std::size_t size = 0;
  std::vector<float> grid;  // 64 · size, position-major
  std::vector<float> width_share, height_share, holes, mean_ink;
  std::vector<std::uint8_t> inverted;

  // glyph_at(s) supplies the descriptor for slot s, whose values are copied. In a bank of 900,
  // slot 5 has grid position 2 at 2 * 900 + 5 = 1805.
  template <class GlyphAt>
  static GlyphBank of(std::size_t n, GlyphAt glyph_at, const std::vector<float>& mean_inks) {
    GlyphBank bank;
    bank.size = n;
    bank.grid.resize(64 * n);
    bank.width_share.resize(n), bank.height_share.resize(n), bank.holes.resize(n), bank.mean_ink.resize(n);
    bank.inverted.resize(n);
    for (std::size_t s = 0; s < n; ++s) {
      const GlyphDescriptor& g = glyph_at(s);
      for (std::size_t i = 0; i < 64; ++i) bank.grid[i * n + s] = g.grid[i];
      bank.width_share[s] = g.width_share;
      bank.height_share[s] = g.height_share;
      bank.holes[s] = g.holes;
      bank.inverted[s] = g.inverted;
      bank.mean_ink[s] = mean_inks[s];
    }
    return bank;
  }
};

// out[s] = glyph_distance(a, bank glyph s) for s in [from, bank.size).
// `sum` and `best` are scratch rows of bank.size values.
void distances_to_bank(const GlyphDescriptor& a, float mean_ink_a, const GlyphBank& bank, std::size_t from,
                       float* out, std::vector<float>& sum, std::vector<float>& best) {
  const std::size_t n = bank.size;
  std::fill(best.begin() + static_cast<std::ptrdiff_t>(from), best.end(), kInfinity);
  // The grids are compared at nine offsets of up to one cell each way and the cheapest counts, so
  // a symbol sitting slightly differently in its box is not charged in full.
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      std::fill(sum.begin() + static_cast<std::ptrdiff_t>(from), sum.end(), 0.0f);
      int m = 0;
      // The overlap: positions (i, j) of a whose partner (i - dy, j - dx)
      // lies in the grid, row by row.
      for (int i = std::max(0, dy); i < std::min(8, 8 + dy); ++i) {
        for (int j = std::max(0, dx); j < std::min(8, 8 + dx); ++j) {
          const float value = a.grid[static_cast<std::size_t>(i * 8 + j)];
          const float* partner = &bank.grid[static_cast<std::size_t>((i - dy) * 8 + (j - dx)) * n];
          float* acc = sum.data();
          for (std::size_t s = from; s < n; ++s) acc[s] += std::fabs(value - partner[s]);
          ++m;
        }
      }
      // The overlap m is 64, 56 or 49 cells. For 56, share is 0.875 and uncovered 0.0625, so the
      // 12.5 % outside the overlap is charged at the average of the two mean inks. Without that
      // charge, a shift could win just by hiding cells that differ.
      const float share = static_cast<float>(m) / 64.0f;
      const float uncovered = (1.0f - share) * 0.5f;
      const float mf = static_cast<float>(m);
      for (std::size_t s = from; s < n; ++s) {
        const float cost = uncovered * (mean_ink_a + bank.mean_ink[s]) + (sum[s] / mf) * share;
        best[s] = std::min(best[s], cost);
      }
    }
  }
  // A width share differing by 0.2 adds 0.1, and one hole adds 0.22. Opposite inversion adds 10,
  // far above kMergeLimit, so agglomerate does not join such samples. Slots below `from` are not
  // written.
  for (std::size_t s = from; s < n; ++s) {
    float distance = best[s] + 0.5f * (std::fabs(a.width_share - bank.width_share[s]) +
                                       std::fabs(a.height_share - bank.height_share[s])) +
                     0.22f * std::fabs(a.holes - bank.holes[s]);
    if (a.inverted != bank.inverted[s]) distance += 10.0f;
    out[s] = distance;
  }
}

}  // namespace

// A bank of one glyph sends a single comparison through the same arithmetic as the bulk runs. The
// mean inks are expected to come from glyph_mean_ink.
float glyph_distance(const GlyphDescriptor& a, const GlyphDescriptor& b, float mean_ink_a, float mean_ink_b) {
  const GlyphBank bank = GlyphBank::of(1, [&](std::size_t) -> const GlyphDescriptor& { return b; }, {mean_ink_b});
  std::vector<float> sum(1), best(1);
  float out = 0;
  distances_to_bank(a, mean_ink_a, bank, 0, &out, sum, best);
  return out;
}

// ---- Glyph clustering ----------------------------------------------------------

namespace {

// The distance table grows with the square of this number: 900 samples need 810,000 floats.
constexpr std::size_t kMaxSamples = 900;
constexpr float kMergeLimit = 0.28f;

// The average-linkage agglomeration over a square distance table (diagonal
// +infinity); returns each sample's parent link.
Result<std::vector<std::size_t>, ImageImportError> agglomerate(std::vector<float>& table, std::size_t n,
                                                               const Deadline& deadline) {
  // nearest[i] and partner[i] cover only j > i, so each pair is held once, under its lower index.
  // A merge therefore absorbs v into a lower u, and following parent links ends at a root that
  // points to itself. The table is overwritten along the way.
  std::vector<std::size_t> parent(n), size(n, 1);
  std::vector<std::uint8_t> active(n, 1);
  for (std::size_t i = 0; i < n; ++i) parent[i] = i;
  constexpr std::size_t kNone = SIZE_MAX;
  std::vector<float> nearest(n, kInfinity);
  std::vector<std::size_t> partner(n, kNone);
  auto at = [&](std::size_t i, std::size_t j) -> float& { return table[i * n + j]; };
  auto rescan = [&](std::size_t i) {
    nearest[i] = kInfinity;
    partner[i] = kNone;
    for (std::size_t j = i + 1; j < n; ++j) {
      if (active[j] == 0) continue;
      if (partner[i] == kNone || at(i, j) < nearest[i]) {
        nearest[i] = at(i, j);
        partner[i] = j;
      }
    }
  };
  for (std::size_t i = 0; i < n; ++i) rescan(i);
  for (;;) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    std::size_t u = kNone;
    for (std::size_t i = 0; i < n; ++i) {
      if (active[i] == 0 || partner[i] == kNone) continue;
      if (u == kNone || nearest[i] < nearest[u]) u = i;
    }
    if (u == kNone) break;
    const float w = nearest[u];
    // Written this way, the test also stops on a NaN, for which w > kMergeLimit would be false.
    if (!(w <= kMergeLimit)) break;
    const std::size_t v = partner[u];
    const float su = static_cast<float>(size[u]), sv = static_cast<float>(size[v]);
    for (std::size_t k = 0; k < n; ++k) {
      // Weighting by cluster size gives the mean over all sample pairs without visiting them. If u
      // has 2 samples and lies 0.2 from k, and v has 1 and lies 0.5 away, the result is (0.5 +
      // 0.4) / 3 = 0.3.
      const float merged = (at(v, k) * sv + at(u, k) * su) / (su + sv);
      at(u, k) = merged;
      at(k, u) = merged;
    }
    at(u, u) = kInfinity;
    size[u] += size[v];
    active[v] = 0;
    parent[v] = u;
    rescan(u);
    for (std::size_t k = 0; k < n; ++k) {
      if (k == u || active[k] == 0) continue;
      // A cached partner that took part in the merge has a stale distance, so that row is searched
      // again. Other rows below u only need a comparison with the new distance, ties going to the
      // lower index as in rescan; rows above u hold no pair with u.
      if (partner[k] == u || partner[k] == v) {
        rescan(k);
      } else if (k < u && (at(k, u) < nearest[k] || (at(k, u) == nearest[k] && u < partner[k]))) {
        partner[k] = u;
        nearest[k] = at(k, u);
      }
    }
  }
  return parent;
}

}  // namespace

// Clusters up to kMaxSamples glyphs directly. Beyond that it clusters an even selection and gives
// each glyph the cluster of its nearest sample, however far away that is. A missed deadline
// returns an error, not partial labels.
Result<std::vector<std::uint32_t>, ImageImportError> cluster_glyph_descriptors(
    const std::vector<GlyphCellRecord>& glyphs, const Deadline& deadline) {
  const std::size_t n = glyphs.size();
  if (n == 0) return std::vector<std::uint32_t>{};
  std::vector<std::size_t> samples;
  if (n <= kMaxSamples) {
    for (std::size_t i = 0; i < n; ++i) samples.push_back(i);
  } else {
    // With 1800 glyphs the step is 2 and the samples are 0, 2, 4 and so on.
    const float step = static_cast<float>(n) / static_cast<float>(kMaxSamples);
    for (std::size_t k = 0; k < kMaxSamples; ++k)
      samples.push_back(std::min<std::size_t>(n - 1, saturate_u64(static_cast<double>(step * static_cast<float>(k)))));
  }
  std::vector<float> ink(n);
  for (std::size_t i = 0; i < n; ++i) ink[i] = glyph_mean_ink(glyphs[i].glyph);

  const std::size_t m = samples.size();
  std::vector<float> sample_inks(m);
  for (std::size_t k = 0; k < m; ++k) sample_inks[k] = ink[samples[k]];
  const GlyphBank bank = GlyphBank::of(
      m, [&](std::size_t k) -> const GlyphDescriptor& { return glyphs[samples[k]].glyph; }, sample_inks);
  std::vector<float> sum(m), best(m), row(m);
  std::vector<float> table(m * m, kInfinity);
  for (std::size_t i = 0; i < m; ++i) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    const std::size_t a = samples[i];
    distances_to_bank(glyphs[a].glyph, ink[a], bank, i + 1, row.data(), sum, best);
    for (std::size_t j = i + 1; j < m; ++j) {
      table[i * m + j] = row[j];
      table[j * m + i] = row[j];
    }
  }
  std::vector<float> kept_table;
  // agglomerate overwrites the table with cluster averages, so the sample distances needed further
  // down are copied first.
  if (m < n) kept_table = table;

  auto parents = agglomerate(table, m, deadline);
  if (!parents) return fail(std::move(parents).error());
  auto root = [&](std::size_t s) {
    while ((*parents)[s] != s) s = (*parents)[s];
    return s;
  };

  std::vector<std::size_t> roots(n);
  if (m == n) {
    for (std::size_t t = 0; t < n; ++t) roots[t] = root(t);
  } else {
    std::vector<std::size_t> sample_of(n, SIZE_MAX);
    for (std::size_t k = 0; k < m; ++k) sample_of[samples[k]] = k;
    // Glyphs with the same descriptor have the same nearest sample (a
    // printed chart repeats its symbols); the memo is capped so that a scan
    // whose glyphs all differ does not pile them up.
    constexpr std::size_t kMemoCap = 4096;
    std::size_t memo_size = 0;
    std::map<std::array<float, 64>, std::vector<std::pair<GlyphDescriptor, std::size_t>>> nearest_of;
    for (std::size_t t = 0; t < n; ++t) {
      if (auto late = deadline.check(); !late) return fail(std::move(late).error());
      const GlyphDescriptor& glyph = glyphs[t].glyph;
      std::size_t nearest = 0;
      if (sample_of[t] != SIZE_MAX) {
        // Distance 0 to itself, the table to the other samples.
        float nearest_distance = kInfinity;
        for (std::size_t k = 0; k < m; ++k) {
          const float d = sample_of[t] == k ? 0.0f : kept_table[sample_of[t] * m + k];
          // The strict comparison picks the lowest of equally near samples, as min_element does
          // below. A sample identical to an earlier one thus gets the same answer as an identical
          // glyph outside the samples.
          if (k == 0 || d < nearest_distance) {
            nearest = k;
            nearest_distance = d;
          }
        }
      } else {
        // The map is keyed by the grid alone; glyphs with equal grids may still differ in size,
        // holes or inversion, so the whole descriptor is compared within the bucket.
        auto& seen = nearest_of[glyph.grid];
        const auto same = std::find_if(seen.begin(), seen.end(), [&](const auto& e) { return e.first == glyph; });
        if (same != seen.end()) {
          nearest = same->second;
        } else {
          distances_to_bank(glyph, ink[t], bank, 0, row.data(), sum, best);
          nearest = static_cast<std::size_t>(std::min_element(row.begin(), row.end()) - row.begin());
          if (memo_size < kMemoCap) {
            seen.push_back({glyph, nearest});
            ++memo_size;
          }
        }
      }
      roots[t] = root(nearest);
    }
  }

  std::vector<std::uint32_t> labels(n);
  // Roots are sample indices, so m slots are enough. Labels follow first appearance: roots 7, 3, 7
  // become 0, 1, 0.
  std::vector<std::uint32_t> label_of_root(m, UINT32_MAX);
  std::uint32_t next = 0;
  for (std::size_t t = 0; t < n; ++t) {
    std::uint32_t& label = label_of_root[roots[t]];
    if (label == UINT32_MAX) label = next++;
    labels[t] = label;
  }
  return labels;
}

// ---- Mark classification -----------------------------------------------------

MarkClass classify_mark(InkMask mask, float pitch) {
  // Edge remnants must go before the ink share is measured, since a grid line could lift an empty
  // cell over the 2 % limit or an ordinary one over 55 %. Transposing lets the column routine
  // strip rows as well.
  mask = trim_edges(mask);
  mask = strip_edge_columns(mask);
  mask = transpose_mask(strip_edge_columns(transpose_mask(mask)));

  const float share = ink_share(mask);
  if (share < 0.02f) return {};
  bool inverted = false;
  // Heavy ink is read as light on dark. A mask with 97 % ink has 3 % after flipping and is Solid;
  // one with 80 % has 20 % and goes on as an inverted glyph, its background now treated as ink.
  if (share > 0.55f) {
    for (std::uint8_t& b : mask.bits) b = static_cast<std::uint8_t>(1 - b);
    if (ink_share(mask) < 0.06f) return {MarkKind::Solid, std::nullopt};
    inverted = true;
  }
  std::vector<Component> kept = filter_line_remnants(components_of(mask), mask.width, mask.height);
  if (kept.empty()) return {};
  // The stroke test is skipped for inverted masks, so a line left open in a filled cell is
  // described as a glyph.
  if (!inverted && is_stroke(kept.front(), mask)) return {MarkKind::Stroke, std::nullopt};
  std::optional<GlyphDescriptor> glyph = describe_glyph(mask, kept, inverted, pitch);
  if (!glyph) return {};
  return {MarkKind::Glyph, std::move(glyph)};
}

}  // namespace velmorin::image
