#include "engine/image/cells/thread_colours.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/stitch_walk.h"
#include "engine/image/base/numeric.h"

namespace velmorin::image {

namespace detail {

ColourReach::ColourReach(const float centre[3], float radius) : m_limit(radius * radius) {
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t v = 0; v < 256; ++v) {
      const float d = static_cast<float>(v) - centre[c];
      m_squares[c][v] = d * d;
    }
  }
}

void keep_deepest_flags(std::vector<std::uint8_t>& fill, std::uint32_t w, std::uint32_t h,
                        std::vector<std::uint16_t>& depth) {
  // The depths with a border of one zero all round: outside the box counts
  // as other, and no step needs a test of the box's edge.
  const std::size_t stride = std::size_t{w} + 2;
  depth.assign(stride * (std::size_t{h} + 2), 0);
  constexpr std::uint16_t kFar = 0xFFFF;
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint16_t* row = depth.data() + (std::size_t{y} + 1) * stride + 1;
    for (std::uint32_t x = 0; x < w; ++x) row[x] = fill[std::size_t{y} * w + x] != 0 ? kFar : 0;
  }
  // Two passes of the chessboard distance.
  const auto step = [](std::uint16_t d, std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t e) {
    const std::uint16_t m = std::min(std::min(a, b), std::min(c, e));
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(d, std::uint32_t{m} + 1));
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint16_t* row = depth.data() + (std::size_t{y} + 1) * stride + 1;
    const std::uint16_t* above = row - stride;
    for (std::ptrdiff_t x = 0; x < static_cast<std::ptrdiff_t>(w); ++x) {
      if (row[x] == 0) continue;
      row[x] = step(row[x], row[x - 1], above[x - 1], above[x], above[x + 1]);
    }
  }
  std::uint16_t deepest = 0;
  for (std::uint32_t y = h; y-- > 0;) {
    std::uint16_t* row = depth.data() + (std::size_t{y} + 1) * stride + 1;
    const std::uint16_t* below = row + stride;
    for (std::ptrdiff_t x = static_cast<std::ptrdiff_t>(w) - 1; x >= 0; --x) {
      if (row[x] == 0) continue;
      row[x] = step(row[x], row[x + 1], below[x + 1], below[x], below[x - 1]);
      deepest = std::max(deepest, row[x]);
    }
  }
  const std::uint16_t floor = static_cast<std::uint16_t>(deepest <= 2 ? deepest : deepest - 1);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint16_t* row = depth.data() + (std::size_t{y} + 1) * stride + 1;
    for (std::uint32_t x = 0; x < w; ++x) fill[std::size_t{y} * w + x] = deepest != 0 && row[x] >= floor;
  }
}

void keep_deepest_rows(std::vector<std::uint64_t>& rows, std::uint32_t w, std::vector<std::uint64_t>& shallower,
                       std::vector<std::uint64_t>& deeper) {
  // A pixel lies at chessboard distance k + 1 or more from every other pixel
  // and from the box's edge when it outlasts k erosions by the 3 × 3 square;
  // bits past the row's end and rows past the box's are the edge.
  const std::size_t h = rows.size();
  const std::uint64_t inside = w >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << w) - 1;
  for (std::uint64_t& row : rows) row &= inside;
  shallower.assign(h, 0);
  deeper.resize(h);
  const auto across = [](std::uint64_t row) { return row & (row << 1) & (row >> 1); };
  // rows: the pixels of depth `depth` or more, all in rows [first, end);
  // shallower: those of depth - 1 or more. Each erosion empties the first
  // and the last row that hold any, so only the rows between are reckoned
  // again, and the two on either side, which the erosion of depth - 2 left
  // in the buffer this one reuses.
  std::size_t first = 0, end = h;
  for (std::uint32_t depth = 1;; ++depth) {
    const std::size_t from = first > 2 ? first - 2 : 0, to = std::min(h, end + 2);
    bool any = false;
    std::uint64_t above = from > 0 ? across(rows[from - 1]) : 0, here = across(rows[from]);
    for (std::size_t y = from; y < to; ++y) {
      const std::uint64_t below = y + 1 < h ? across(rows[y + 1]) : 0;
      deeper[y] = y == 0 || y + 1 == h ? 0 : above & here & below;
      any |= deeper[y] != 0;
      above = here;
      here = below;
    }
    first = std::min(first + 1, end);
    end = std::max(first, end - 1);
    if (!any) {
      // The deepest is `depth`: kept are the pixels of depth - 1 or more,
      // but of depth 2 or more where the deepest is 2.
      if (depth >= 3) rows.swap(shallower);
      return;
    }
    shallower.swap(rows);
    rows.swap(deeper);
  }
}

}  // namespace detail

namespace {

constexpr float kNearBucket = 12.0f;

struct ColourSum {
  double r = 0, g = 0, b = 0;
  std::uint64_t n = 0;
};

// Sums the pixels of the entry's cells within kNearBucket of the centre;
// pixels_of(stitch, visit) calls visit(pixel) for the pixels that stand for
// the stitch's cell.
template <class PixelsOf>
ColourSum gather(const Chart& chart, std::uint32_t palindex, const float centre[3], const PixelsOf& pixels_of) {
  ColourSum sum;
  for (const FullStitch& stitch : chart.fullstitches.stitch) {
    if (stitch.palindex != palindex) continue;
    pixels_of(stitch, [&](const std::uint8_t* p) {
      const float dr = p[0] - centre[0], dg = p[1] - centre[1], db = p[2] - centre[2];
      if (!(std::sqrt(dr * dr + dg * dg + db * db) <= kNearBucket)) return;
      sum.r += p[0], sum.g += p[1], sum.b += p[2];
      ++sum.n;
    });
  }
  return sum;
}

// The central half of a stitch's cell on a user grid, at 9 × 9 points.
auto user_grid_pixels(const RgbImage& image, const UserGrid& grid) {
  return [&image, &grid](const FullStitch& stitch, const auto& visit) {
    const float width = static_cast<float>(image.width), height = static_cast<float>(image.height);
    for (int i = 0; i < 9; ++i) {
      for (int j = 0; j < 9; ++j) {
        const float u = static_cast<float>(stitch.x) + 0.25f + 0.0625f * static_cast<float>(j);
        const float v = static_cast<float>(stitch.y) + 0.25f + 0.0625f * static_cast<float>(i);
        const GridPoint p = grid_point_at(grid, u, v);
        if (!(p.x >= 0 && p.x < width && p.y >= 0 && p.y < height)) continue;
        visit(image.pixels.data() +
              (static_cast<std::size_t>(saturate_u32(p.y)) * image.width + saturate_u32(p.x)) * 3);
      }
    }
  };
}

// Lattice cells are measured where their fill lies deepest: a JPEG's
// ringing and its blurred colour planes spread from every edge (the grid's
// rules, a glyph, the neighbours), so the fill's own colour is truest
// farthest from them.
constexpr float kFillRadius = 24.0f;
// Cells under this pitch are small against a JPEG's colour blocks.
constexpr float kWashedOutPitch = 24.0f;

using Pixel = std::array<std::uint8_t, 3>;

// Buffers reused from cell to cell.
struct DeepestFillScratch {
  std::vector<std::uint64_t> rows, shallower, deeper;
  std::vector<std::uint8_t> flags;
  std::vector<std::uint16_t> depth;
};

// The fill-like pixels (within kFillRadius of the centre) of one cell whose
// chessboard distance to the nearest other pixel, or to the cell's edge, is
// the cell's greatest or one less, but never 1 where the cell holds deeper
// ones; appended to `out`. A pixel at distance 1 touches the rule, the glyph
// or the cell's edge, and a JPEG mixes its colour with theirs: in a thin
// band of fill between a large glyph and the rule (2 or 3 px) those pixels
// outnumber the band's core and would set the median.
void deepest_fill_pixels(const RgbImage& image, const CellGeometry& geometry, const FullStitch& stitch,
                         const detail::ColourReach& offsets, std::vector<Pixel>& out, DeepestFillScratch& scratch) {
  const float left = static_cast<float>(stitch.x) * geometry.pitch_x + geometry.origin_x;
  const float top = static_cast<float>(stitch.y) * geometry.pitch_y + geometry.origin_y;
  const std::uint32_t xs = saturate_u32(std::max(0.0f, left));
  const std::uint32_t xe = std::min(image.width, saturate_u32(std::max(0.0f, left + geometry.pitch_x)));
  const std::uint32_t ys = saturate_u32(std::max(0.0f, top));
  const std::uint32_t ye = std::min(image.height, saturate_u32(std::max(0.0f, top + geometry.pitch_y)));
  if (xs >= xe || ys >= ye) return;
  const std::uint32_t w = xe - xs, h = ye - ys;
  auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    return image.pixels.data() + (static_cast<std::size_t>(ys + y) * image.width + xs + x) * 3;
  };
  if (w <= 64) {
    scratch.rows.resize(h);
    for (std::uint32_t y = 0; y < h; ++y) {
      const std::uint8_t* p = pixel(0, y);
      std::uint64_t row = 0;
      for (std::uint32_t x = 0; x < w; ++x, p += 3) row |= std::uint64_t{offsets.within(p)} << x;
      scratch.rows[y] = row;
    }
    detail::keep_deepest_rows(scratch.rows, w, scratch.shallower, scratch.deeper);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint64_t bits = scratch.rows[y]; bits != 0; bits &= bits - 1) {
        const std::uint8_t* p = pixel(static_cast<std::uint32_t>(std::countr_zero(bits)), y);
        out.push_back({p[0], p[1], p[2]});
      }
    }
    return;
  }
  scratch.flags.resize(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* p = pixel(0, y);
    for (std::uint32_t x = 0; x < w; ++x, p += 3) scratch.flags[std::size_t{y} * w + x] = offsets.within(p);
  }
  detail::keep_deepest_flags(scratch.flags, w, h, scratch.depth);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      if (scratch.flags[std::size_t{y} * w + x] == 0) continue;
      const std::uint8_t* p = pixel(x, y);
      out.push_back({p[0], p[1], p[2]});
    }
  }
}

// The value at `share` (0..1) of the sorted values.
float quantile(std::vector<float>& values, double share) {
  const auto at = static_cast<std::ptrdiff_t>(std::min<double>(static_cast<double>(values.size() - 1),
                                                               share * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + at, values.end());
  return values[static_cast<std::size_t>(at)];
}

// The colour of the deepest fill pixels of the entry's cells round
// `centre`; none without such a pixel. In cells of 24 px and more, their
// per-channel median. In smaller cells, their median brightness (BT.601
// luma, as JPEG codes it) and their hue at the saturation that the top
// tenth (cells of 14 px and less) to half of them (24 px) reach: a JPEG
// keeps its colour planes at half the resolution and smooths them over
// blocks of 16 px, so the neutral grid rules and black or white symbols of
// small cells wash the fill's colour out towards grey while its brightness
// stays true, and the least washed-out pixels are nearest the thread's colour.
std::optional<std::array<float, 3>> deep_fill_colour(const RgbImage& image, const CellGeometry& geometry,
                                                     const Chart& chart, std::uint32_t palindex,
                                                     const float centre[3]) {
  std::vector<Pixel> pixels;
  DeepestFillScratch scratch;
  const detail::ColourReach offsets(centre, kFillRadius);
  for (const FullStitch& stitch : chart.fullstitches.stitch)
    if (stitch.palindex == palindex) deepest_fill_pixels(image, geometry, stitch, offsets, pixels, scratch);
  if (pixels.empty()) return std::nullopt;
  const std::size_t n = pixels.size();
  const float pitch = std::min(geometry.pitch_x, geometry.pitch_y);
  if (!(pitch < kWashedOutPitch)) {
    std::array<float, 3> median{};
    std::vector<float> channel(n);
    for (std::size_t k = 0; k < 3; ++k) {
      for (std::size_t i = 0; i < n; ++i) channel[i] = pixels[i][k];
      median[k] = quantile(channel, 0.5);
    }
    return median;
  }
  std::vector<float> luma(n), cb(n), cr(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float r = pixels[i][0], g = pixels[i][1], b = pixels[i][2];
    luma[i] = 0.299f * r + 0.587f * g + 0.114f * b;
    cb[i] = -0.168736f * r - 0.331264f * g + 0.5f * b;
    cr[i] = 0.5f * r - 0.418688f * g - 0.081312f * b;
  }
  std::vector<float> cb_sorted = cb, cr_sorted = cr;
  const float y = quantile(luma, 0.5), mid_cb = quantile(cb_sorted, 0.5), mid_cr = quantile(cr_sorted, 0.5);
  float u = mid_cb, v = mid_cr;
  const float chroma = std::hypot(mid_cb, mid_cr);
  if (chroma >= 4.0f) {
    const double share = 0.5 + 0.4 * std::clamp((kWashedOutPitch - pitch) / 10.0f, 0.0f, 1.0f);
    std::vector<float> along(n);
    for (std::size_t i = 0; i < n; ++i) along[i] = (cb[i] * mid_cb + cr[i] * mid_cr) / chroma;
    const float reach = std::max(chroma, quantile(along, share));
    u = mid_cb * reach / chroma;
    v = mid_cr * reach / chroma;
  }
  return std::array<float, 3>{std::clamp(y + 1.402f * v, 0.0f, 255.0f),
                              std::clamp(y - 0.344136f * u - 0.714136f * v, 0.0f, 255.0f),
                              std::clamp(y + 1.772f * u, 0.0f, 255.0f)};
}

// The entry's colour refined twice from the middle of its key's bucket:
// each round, step(centre) gives the next centre, or none to keep the last.
// None when the entry is missing or the first round finds nothing.
template <class Step>
std::optional<Rgb> refined_colour(const Chart& chart, std::uint32_t palindex, const Step& step) {
  const auto item = std::find_if(chart.palette.palette_item.begin(), chart.palette.palette_item.end(),
                                 [&](const PaletteItem& p) { return p.index == palindex; });
  if (item == chart.palette.palette_item.end()) return std::nullopt;
  const std::optional<Rgb> colour = parse_colour_text(item->color);
  if (!colour) return std::nullopt;
  std::array<float, 3> centre = {colour->r + 3.5f, colour->g + 3.5f, colour->b + 3.5f};
  bool found = false;
  for (int round = 0; round < 2; ++round) {
    const std::optional<std::array<float, 3>> next = step(centre.data());
    if (!next) break;
    centre = *next;
    found = true;
  }
  if (!found) return std::nullopt;
  auto channel = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  return Rgb{channel(centre[0]), channel(centre[1]), channel(centre[2])};
}

// Lattice cells: the colour of the deepest fill pixels.
std::optional<Rgb> deep_measured_colour(const RgbImage& image, const CellGeometry& geometry, const Chart& chart,
                                        std::uint32_t palindex) {
  return refined_colour(chart, palindex, [&](const float centre[3]) {
    return deep_fill_colour(image, geometry, chart, palindex, centre);
  });
}

// Sampled cells: the mean of the pixels near the centre.
template <class PixelsOf>
std::optional<Rgb> measured_colour(const Chart& chart, std::uint32_t palindex, const PixelsOf& pixels_of) {
  return refined_colour(chart, palindex, [&](const float centre[3]) -> std::optional<std::array<float, 3>> {
    const ColourSum sum = gather(chart, palindex, centre, pixels_of);
    if (sum.n == 0) return std::nullopt;
    const double n = static_cast<double>(sum.n);
    return std::array<float, 3>{static_cast<float>(sum.r / n), static_cast<float>(sum.g / n),
                                static_cast<float>(sum.b / n)};
  });
}

template <class Measure>
Result<void, ImageImportError> rename_entries(const std::string& brand, ImageChart& chart, const Deadline& deadline,
                                              const Measure& measure) {
  std::vector<PaletteItem>& items = chart.chart.palette.palette_item;
  for (PaletteItem& item : items) {
    if (item.index == 0) continue;
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    const std::optional<Rgb> measured = measure(chart.chart, item.index);
    if (!measured) continue;
    PaletteEntries named = build_palette_entries({*measured}, "", brand);
    if (named.matched == 0 || named.items.size() < 2) continue;
    const PaletteItem& thread = named.items[1];
    item.number = thread.number;
    item.name = thread.name;
    item.color = thread.color;
    for (BindingOutcome& binding : chart.bindings) {
      if (binding.palindex != item.index || named.bindings.empty()) continue;
      binding.delta_e = named.bindings.front().delta_e;
      binding.source = named.bindings.front().source;
    }
  }
  return {};
}

// Whether the entry is named after a thread of the brand.
bool bound_to_thread(const ImageChart& chart, std::uint32_t palindex) {
  return std::any_of(chart.bindings.begin(), chart.bindings.end(), [&](const BindingOutcome& b) {
    return b.palindex == palindex && b.source != BindingSource::unbound;
  });
}

}  // namespace

std::optional<Rgb> measured_entry_colour(const RgbImage& image, const CellGeometry& geometry, const Chart& chart,
                                         std::uint32_t palindex) {
  return deep_measured_colour(image, geometry, chart, palindex);
}

Result<void, ImageImportError> measure_thread_colours(const RgbImage& image, const CellGeometry& geometry,
                                                      const std::string& brand, ImageChart& chart,
                                                      const Deadline& deadline) {
  return rename_entries(brand, chart, deadline, [&](const Chart& c, std::uint32_t palindex) {
    return deep_measured_colour(image, geometry, c, palindex);
  });
}

Result<void, ImageImportError> measure_thread_colours(const RgbImage& image, const UserGrid& grid,
                                                      const std::string& brand, ImageChart& chart,
                                                      const Deadline& deadline) {
  const auto pixels_of = user_grid_pixels(image, grid);
  return rename_entries(brand, chart, deadline, [&](const Chart& c, std::uint32_t palindex) {
    return measured_colour(c, palindex, pixels_of);
  });
}

namespace {

// The number just before `label` in a chart's note replaced by `count`; a
// note without that number is left as it is.
void restate_note_count(std::string& note, std::string_view label, std::uint64_t count) {
  const std::size_t at = note.find(label);
  if (at == std::string::npos) return;
  std::size_t begin = at;
  while (begin > 0 && note[begin - 1] >= '0' && note[begin - 1] <= '9') --begin;
  if (begin == at) return;
  note.replace(begin, at - begin, std::to_string(count));
}

}  // namespace

void merge_entries_of_one_thread(ImageChart& result) {
  Chart& chart = result.chart;
  std::vector<PaletteItem>& items = chart.palette.palette_item;
  // The index each entry's stitches go to; 0 marks an entry that goes.
  std::map<std::uint32_t, std::uint32_t> target;
  std::map<std::string, std::uint32_t> first_of_thread;
  std::vector<PaletteItem> kept;
  for (PaletteItem& item : items) {
    const bool thread = item.index != 0 && bound_to_thread(result, item.index);
    if (thread) {
      const auto [first, added] = first_of_thread.emplace(item.number, item.index);
      if (!added) {
        target[item.index] = target[first->second];
        continue;
      }
    }
    target[item.index] = static_cast<std::uint32_t>(kept.size());
    kept.push_back(std::move(item));
  }
  if (kept.size() == items.size()) {
    items = std::move(kept);
    return;
  }
  for (std::size_t n = 0; n < kept.size(); ++n) kept[n].index = static_cast<std::uint32_t>(n);
  items = std::move(kept);
  for_each_stitch(chart, [&](auto& stitch) {
    for_each_thread_index(stitch, [&](std::uint32_t& index) {
      const auto it = target.find(index);
      if (it != target.end()) index = it->second;
    });
  });
  std::vector<BindingOutcome> bindings;
  std::set<std::uint32_t> bound;
  for (BindingOutcome& binding : result.bindings) {
    const auto it = target.find(binding.palindex);
    if (it == target.end() || !bound.insert(it->second).second) continue;
    binding.palindex = it->second;
    bindings.push_back(binding);
  }
  result.bindings = std::move(bindings);
  chart.properties.palettecount = static_cast<std::uint32_t>(items.size() - 1);
  // The note counts the entries that are left, and the suggestions among them.
  restate_note_count(chart.properties.copyright, " color(s)", chart.properties.palettecount);
  restate_note_count(chart.properties.copyright, " suggested via nearest-DMC match",
                     static_cast<std::uint64_t>(std::count_if(result.bindings.begin(), result.bindings.end(),
                                                              [](const BindingOutcome& b) {
                                                                return b.source == BindingSource::nearest_dmc;
                                                              })));
}

}  // namespace velmorin::image
