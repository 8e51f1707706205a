#include "engine/render/draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/palettes.h"
#include "engine/core/stitch_walk.h"
#include "engine/core/text.h"
#include "engine/render/glyphs.h"

namespace velmorin::detail {

namespace {

using i64 = std::int64_t;
using u32 = std::uint32_t;

constexpr i64 kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr i64 kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr u32 kU32Max = std::numeric_limits<u32>::max();

std::int32_t clamp_i32(i64 v) { return static_cast<std::int32_t>(std::clamp(v, kI32Min, kI32Max)); }

// Truncation toward zero, saturating, NaN to 0.
std::int32_t float_to_i32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Truncation toward zero, negatives and NaN to 0, saturating.
u32 float_to_u32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return kU32Max;
  return static_cast<u32>(v);
}

// Rounding half away from zero, saturating, NaN to 0.
std::int32_t round_to_i32(float v) {
  if (std::isnan(v)) return 0;
  return float_to_i32(std::round(v));
}

u32 sat_mul(u32 a, u32 b) {
  const std::uint64_t p = std::uint64_t{a} * b;
  return p > kU32Max ? kU32Max : static_cast<u32>(p);
}
u32 sat_add(u32 a, u32 b) { return a > kU32Max - b ? kU32Max : a + b; }
std::int32_t u32_to_i32(u32 v) { return static_cast<std::int32_t>(std::min<i64>(v, kI32Max)); }

std::uint8_t wash_channel(float v) {
  const float r = std::round(v);
  if (!(r > 0.0f)) return 0;
  if (r >= 255.0f) return 255;
  return static_cast<std::uint8_t>(r);
}

// Fills the pixels x0 <= x < x1, y0 <= y < y1 that lie on the canvas: the
// first row pixel by pixel, the others copied from it.
void fill_rect(const Canvas& canvas, i64 x0, i64 y0, i64 x1, i64 y1, Rgb color) {
  x0 = std::max<i64>(x0, 0);
  y0 = std::max<i64>(y0, 0);
  x1 = std::min<i64>(x1, canvas.width);
  y1 = std::min<i64>(y1, canvas.height);
  if (x0 >= x1 || y0 >= y1) return;
  std::uint8_t* first = canvas.at(x0, y0);
  for (i64 x = x0; x < x1; ++x) {
    std::uint8_t* p = first + (x - x0) * 3;
    p[0] = color.r;
    p[1] = color.g;
    p[2] = color.b;
  }
  const auto row_bytes = static_cast<std::size_t>(x1 - x0) * 3;
  for (i64 y = y0 + 1; y < y1; ++y) std::memcpy(canvas.at(x0, y), first, row_bytes);
}

void fill_disc(const Canvas& canvas, i64 ox, i64 oy, i64 k, Rgb color) {
  const i64 ya = std::max<i64>(oy - k, 0), yb = std::min<i64>(oy + k, canvas.height - 1);
  const i64 xa = std::max<i64>(ox - k, 0), xb = std::min<i64>(ox + k, canvas.width - 1);
  for (i64 y = ya; y <= yb; ++y) {
    for (i64 x = xa; x <= xb; ++x) {
      const i64 dx = x - ox, dy = y - oy;
      if (dx * dx + dy * dy <= k * k) canvas.put(x, y, color);
    }
  }
}

void fill_square(const Canvas& canvas, i64 ox, i64 oy, i64 k, Rgb color) {
  fill_rect(canvas, ox - k, oy - k, ox + k + 1, oy + k + 1, color);
}

void draw_circle(const Canvas& canvas, i64 ox, i64 oy, i64 k, Rgb color) {
  i64 x = 0, y = k, d = 0;
  while (x <= y) {
    canvas.put(ox + x, oy + y, color);
    canvas.put(ox - x, oy + y, color);
    canvas.put(ox + x, oy - y, color);
    canvas.put(ox - x, oy - y, color);
    canvas.put(ox + y, oy + x, color);
    canvas.put(ox - y, oy + x, color);
    canvas.put(ox + y, oy - x, color);
    canvas.put(ox - y, oy - x, color);
    if (d - y + 2 * x + 3 < 0) {
      d += 2 * x + 3;
    } else {
      d += 2 * x - 2 * y + 6;
      y -= 1;
    }
    x += 1;
  }
}

// Progress hatching: diagonals of slope +1 across one cell, t pixels apart.
void hatch_cell(const Canvas& canvas, i64 x0, i64 y0, i64 c, Rgb color) {
  if (x0 >= canvas.width || y0 >= canvas.height || x0 + c <= 0 || y0 + c <= 0) return;
  const i64 t = std::max<i64>(2, c / 5);
  for (i64 o = -c + t; o < c; o += t) {
    for (i64 lx = std::max<i64>(0, o), ly = std::max<i64>(0, -o); lx < c && ly < c; ++lx, ++ly) {
      canvas.put(x0 + lx, y0 + ly, color);
    }
  }
}

void blend_glyph(const Canvas& canvas, const GlyphBitmap& glyph, i64 ox, i64 oy, Rgb s) {
  const i64 gw = glyph.width, gh = glyph.height;
  const i64 xa = std::max<i64>(0, -ox), xb = std::min<i64>(gw, canvas.width - ox);
  const i64 ya = std::max<i64>(0, -oy), yb = std::min<i64>(gh, canvas.height - oy);
  if (xa >= xb || ya >= yb) return;
  for (i64 gy = ya; gy < yb; ++gy) {
    const std::uint8_t* row = glyph.coverage.data() + gy * gw;
    std::uint8_t* out = canvas.at(ox + xa, oy + gy);
    for (i64 gx = xa; gx < xb; ++gx, out += 3) {
      const unsigned a = row[gx];
      if (a == 0) continue;
      out[0] = static_cast<std::uint8_t>((a * s.r + (255 - a) * out[0]) / 255);
      out[1] = static_cast<std::uint8_t>((a * s.g + (255 - a) * out[1]) / 255);
      out[2] = static_cast<std::uint8_t>((a * s.b + (255 - a) * out[2]) / 255);
    }
  }
}

// The built-in symbol shapes, chosen by palette index, for cells of at least
// 6 pixels that have no glyph.
void draw_builtin_symbol(const Canvas& canvas, i64 x0, i64 y0, i64 c, u32 palindex, Rgb color) {
  const auto cx = clamp_i32(x0 + c / 2), cy = clamp_i32(y0 + c / 2);
  const std::int32_t r = static_cast<std::int32_t>(2 * c / 5), q = static_cast<std::int32_t>(c / 5);
  const std::int32_t s = 2 * r / 3;
  switch (palindex % 12) {
    case 0:
      draw_line(canvas, cx - r, cy - r, cx + r, cy + r, color);
      draw_line(canvas, cx - r, cy + r, cx + r, cy - r, color);
      break;
    case 1:
      draw_line(canvas, cx - r, cy, cx + r, cy, color);
      draw_line(canvas, cx, cy - r, cx, cy + r, color);
      break;
    case 2: draw_circle(canvas, cx, cy, r, color); break;
    case 3: fill_disc(canvas, cx, cy, s, color); break;
    case 4: fill_square(canvas, cx, cy, s, color); break;
    case 5: fill_triangle(canvas, cx, cy - r, cx - r, cy + r, cx + r, cy + r, color); break;
    case 6: fill_triangle(canvas, cx, cy + r, cx - r, cy - r, cx + r, cy - r, color); break;
    case 7:
      fill_triangle(canvas, cx, cy - r, cx - r, cy, cx + r, cy, color);
      fill_triangle(canvas, cx, cy + r, cx - r, cy, cx + r, cy, color);
      break;
    case 8: draw_line(canvas, cx - r, cy + r, cx + r, cy - r, color); break;
    case 9: draw_line(canvas, cx - r, cy - r, cx + r, cy + r, color); break;
    case 10:
      fill_triangle(canvas, cx, cy - r, cx - r, cy + q, cx + r, cy + q, color);
      fill_triangle(canvas, cx, cy + r, cx - r, cy - q, cx + r, cy - q, color);
      break;
    default:
      draw_line(canvas, cx - r, cy, cx + r, cy, color);
      draw_line(canvas, cx - r, cy + 1, cx + r, cy + 1, color);
      break;
  }
}

// Rounds (2·minor·k + major) / (2·major) down: how far the minor coordinate
// has moved after k steps along the major axis.
// Ends far apart need 128 bits; lines on or near the canvas do not.
constexpr i64 kNarrow = i64{1} << 30;

i64 minor_steps(i64 major, i64 minor, i64 k) {
  if (major < kNarrow) return (2 * minor * k + major) / (2 * major);
  const __int128 num = static_cast<__int128>(2) * minor * k + major;
  return static_cast<i64>(num / (static_cast<__int128>(2) * major));
}

// Palette lookups for one render: the first item of each index, with its
// colour read once, and the indices found missing.
class PaletteView {
 public:
  explicit PaletteView(const Palette& palette) {
    m_colors.reserve(palette.palette_item.size());
    for (std::size_t i = 0; i < palette.palette_item.size(); ++i) {
      m_first.emplace(palette.palette_item[i].index, i);
      m_colors.push_back(parse_palette_color(palette.palette_item[i].color));
    }
  }

  // Position of the first item with this index, or npos.
  std::size_t find(u32 palindex) const {
    const auto it = m_first.find(palindex);
    return it == m_first.end() ? npos : it->second;
  }

  const std::optional<Rgb>& color_at(std::size_t pos) const { return m_colors[pos]; }

  // The thread colour of an index, with the fall-back for an unreadable
  // colour and for a missing item (which is recorded).
  Rgb thread_color(u32 palindex, Rgb fallback, RenderStats& stats) {
    return thread_color_at(find(palindex), palindex, fallback, stats);
  }
  // The same for an index already looked up.
  Rgb thread_color_at(std::size_t pos, u32 palindex, Rgb fallback, RenderStats& stats) {
    if (pos == npos) {
      if (m_missing.insert(palindex).second) stats.missing_palindexes.push_back(palindex);
      return fallback;
    }
    return m_colors[pos].value_or(fallback);
  }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  std::unordered_map<u32, std::size_t> m_first;
  std::vector<std::optional<Rgb>> m_colors;
  std::unordered_set<u32> m_missing;
};

// Filled cells with their symbol, made once per palette item: with filled
// cells, a stitch's pixels depend only on its item, so each stitch is then a
// copy of its tile. Used only where the symbol stays inside the cell, which
// makes the copy pixel-exact; past the byte budget stitches are drawn
// directly.
class CellTiles {
 public:
  CellTiles(std::size_t items, u32 cell) : m_tiles(items), m_tried(items, false), m_cell(cell) {}

  // The tile of a palette position, made by `paint` on first use; nullptr
  // when there is none.
  template <class Paint>
  const std::uint8_t* get(std::size_t pos, Paint&& paint) {
    if (!m_tried[pos]) {
      m_tried[pos] = true;
      const std::size_t bytes = std::size_t{m_cell} * m_cell * 3;
      if (bytes <= kBudget - m_bytes) {
        std::vector<std::uint8_t> tile(bytes);
        const Canvas canvas{tile.data(), static_cast<std::int32_t>(m_cell), static_cast<std::int32_t>(m_cell)};
        if (paint(canvas)) {
          m_tiles[pos] = std::move(tile);
          m_bytes += bytes;
        }
      }
    }
    return m_tiles[pos].empty() ? nullptr : m_tiles[pos].data();
  }

 private:
  static constexpr std::size_t kBudget = std::size_t{32} << 20;
  std::vector<std::vector<std::uint8_t>> m_tiles;
  std::vector<bool> m_tried;
  u32 m_cell;
  std::size_t m_bytes = 0;
};

constexpr Rgb kStitchFallback{180, 180, 180};
constexpr Rgb kLineFallback{0, 0, 0};

void draw_grid(const Canvas& canvas, u32 c, u32 cols, u32 rows, const RenderOptions& options) {
  const u32 w1 = canvas.width == 0 ? 0 : static_cast<u32>(canvas.width) - 1;
  const u32 h1 = canvas.height == 0 ? 0 : static_cast<u32>(canvas.height) - 1;
  const u32 nv = std::min((w1 + c - 1) / c, cols);
  const u32 nh = std::min((h1 + c - 1) / c, rows);
  const auto is_major = [&](u32 i) { return options.major_every > 0 && i % options.major_every == 0; };

  std::vector<std::int32_t> minor_x, major_x;
  for (u32 i = 0; i <= nv; ++i) {
    (is_major(i) ? major_x : minor_x).push_back(static_cast<std::int32_t>(std::min(sat_mul(i, c), w1)));
  }
  enum : std::uint8_t { kNone, kMinorRow, kMajorRow };
  std::vector<std::uint8_t> row_kind(static_cast<std::size_t>(canvas.height), kNone);
  for (u32 j = 0; j <= nh && canvas.height > 0; ++j) {
    std::uint8_t& kind = row_kind[std::min(sat_mul(j, c), h1)];
    kind = std::max<std::uint8_t>(kind, is_major(j) ? kMajorRow : kMinorRow);
  }

  // One pass, row by row, with the result of painting all minor vertical
  // lines, then all minor horizontal ones, then the major vertical and the
  // major horizontal ones: major lines stay unbroken where they cross.
  const auto put_all = [&](std::int32_t y, const std::vector<std::int32_t>& xs, Rgb color) {
    for (std::int32_t x : xs) canvas.put(x, y, color);
  };
  for (std::int32_t y = 0; y < canvas.height; ++y) {
    switch (row_kind[static_cast<std::size_t>(y)]) {
      case kMajorRow:
        fill_rect(canvas, 0, y, canvas.width, y + 1, options.major_grid_rgb);
        break;
      case kMinorRow:
        fill_rect(canvas, 0, y, canvas.width, y + 1, options.minor_grid_rgb);
        put_all(y, major_x, options.major_grid_rgb);
        break;
      default:
        put_all(y, minor_x, options.minor_grid_rgb);
        put_all(y, major_x, options.major_grid_rgb);
        break;
    }
  }
}

void draw_box_outline(const Canvas& canvas, u32 x0, u32 y0, u32 x1, u32 y1, Rgb color) {
  const std::int32_t ax = u32_to_i32(x0), ay = u32_to_i32(y0), bx = u32_to_i32(x1), by = u32_to_i32(y1);
  draw_thick_line(canvas, ax, ay, bx, ay, 2, color);
  draw_thick_line(canvas, ax, by, bx, by, 2, color);
  draw_thick_line(canvas, ax, ay, ax, by, 2, color);
  draw_thick_line(canvas, bx, ay, bx, by, 2, color);
}

void draw_overlay(const Canvas& canvas, u32 c, const RenderOverlay& overlay) {
  if (const auto* box = std::get_if<GridBoxOverlay>(&overlay)) {
    const u32 x0 = sat_mul(box->x, c), y0 = sat_mul(box->y, c);
    const u32 wb = sat_mul(box->w, c), hb = sat_mul(box->h, c);
    if (wb == 0 || hb == 0) return;
    draw_box_outline(canvas, x0, y0, sat_add(x0, wb), sat_add(y0, hb), box->color);
  } else if (const auto* legend = std::get_if<LegendBoxOverlay>(&overlay)) {
    if (legend->w == 0 || legend->h == 0) return;
    draw_box_outline(canvas, legend->x, legend->y, sat_add(legend->x, legend->w), sat_add(legend->y, legend->h),
                     legend->color);
  } else if (const auto* wash = std::get_if<PageBreakOverlapOverlay>(&overlay)) {
    if (wash->w == 0 || wash->h == 0) return;
    const i64 xb = std::min<i64>(i64{wash->x} + wash->w, canvas.width);
    const i64 yb = std::min<i64>(i64{wash->y} + wash->h, canvas.height);
    for (i64 y = wash->y; y < yb; ++y) {
      for (i64 x = wash->x; x < xb; ++x) {
        std::uint8_t* p = canvas.at(x, y);
        p[0] = wash_channel(0.65f * p[0] + 89.25f);
        p[1] = wash_channel(0.65f * p[1]);
        p[2] = wash_channel(0.65f * p[2]);
      }
    }
  } else if (const auto* cells = std::get_if<HighlightCellsOverlay>(&overlay)) {
    const Rgb tint = cells->color;
    for (const auto& [hx, hy] : cells->cells) {
      const u32 x0 = sat_mul(hx, c), y0 = sat_mul(hy, c);
      const i64 xb = std::min<i64>(sat_add(x0, c), canvas.width);
      const i64 yb = std::min<i64>(sat_add(y0, c), canvas.height);
      for (i64 y = y0; y < yb; ++y) {
        for (i64 x = x0; x < xb; ++x) {
          std::uint8_t* p = canvas.at(x, y);
          p[0] = wash_channel(0.65f * p[0] + 0.35f * tint.r);
          p[1] = wash_channel(0.65f * p[1] + 0.35f * tint.g);
          p[2] = wash_channel(0.65f * p[2] + 0.35f * tint.b);
        }
      }
    }
  }
}

// Whether the full stitches fill every cell of the chart.
bool every_cell_filled(const Chart& chart, const RenderOptions& options, u32 cols, u32 rows) {
  const std::uint64_t cells = std::uint64_t{cols} * rows;
  if (!options.fill_cells || chart.fullstitches.stitch.size() < cells) return false;
  std::vector<bool> filled(cells, false);
  std::uint64_t count = 0;
  for (const FullStitch& stitch : chart.fullstitches.stitch) {
    if (stitch.x >= cols || stitch.y >= rows) continue;
    const std::uint64_t at = std::uint64_t{stitch.y} * cols + stitch.x;
    if (!filled[at]) {
      filled[at] = true;
      ++count;
    }
  }
  return count == cells;
}

// A short copy without a library call: cell rows are a few dozen bytes.
void copy_row(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) std::memcpy(dst + i, src + i, 8);
  for (; i < n; ++i) dst[i] = src[i];
}

}  // namespace

std::optional<Rgb> parse_palette_color(std::string_view text) {
  text = velmorin::trim_unicode_white_space(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  const auto hex = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  std::uint8_t channels[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = hex(text[2 * i]), lo = hex(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    channels[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Rgb{channels[0], channels[1], channels[2]};
}

Rgb contrast_color(Rgb base) {
  const u32 luma = 2126u * base.r + 7152u * base.g + 722u * base.b;
  const auto shift = [&](std::uint8_t v) -> std::uint8_t {
    if (luma <= 1280000u) return static_cast<std::uint8_t>(v + (255 - v) * 65 / 100);
    return static_cast<std::uint8_t>(v * 35 / 100);
  };
  return Rgb{shift(base.r), shift(base.g), shift(base.b)};
}

void draw_line(const Canvas& canvas, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
               Rgb color) {
  if (canvas.width <= 0 || canvas.height <= 0) return;
  // The walk from (x0, y0) steps once per pixel along the major axis; after k
  // steps the minor axis has moved minor_steps(k) pixels (the closed form of
  // the error-term walk, ties going to the step). So the steps that land on
  // the canvas form one range, found directly, and only it is walked.
  const i64 adx = std::abs(i64{x1} - x0), ady = std::abs(i64{y1} - y0);
  const i64 sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  const bool x_major = adx >= ady;
  const i64 major = x_major ? adx : ady, minor = x_major ? ady : adx;
  const i64 m0 = x_major ? x0 : y0, n0 = x_major ? y0 : x0;
  const i64 sm = x_major ? sx : sy, sn = x_major ? sy : sx;
  const i64 m_limit = x_major ? canvas.width : canvas.height;
  const i64 n_limit = x_major ? canvas.height : canvas.width;

  if (major == 0) {
    canvas.put(x0, y0, color);
    return;
  }
  // Steps whose major coordinate is on the canvas.
  i64 k_first = sm > 0 ? -m0 : m0 - (m_limit - 1);
  i64 k_last = sm > 0 ? m_limit - 1 - m0 : m0;
  k_first = std::max<i64>(k_first, 0);
  k_last = std::min<i64>(k_last, major);
  if (k_first > k_last) return;
  // Minor offsets that keep the minor coordinate on the canvas; the offset
  // never decreases with k, so the matching steps are a range too.
  const i64 f_low = sn > 0 ? -n0 : n0 - (n_limit - 1);
  const i64 f_high = sn > 0 ? n_limit - 1 - n0 : n0;
  if (minor_steps(major, minor, k_first) < f_low) {
    i64 lo = k_first, hi = k_last + 1;  // first k with offset >= f_low
    while (lo < hi) {
      const i64 mid = lo + (hi - lo) / 2;
      if (minor_steps(major, minor, mid) >= f_low) hi = mid; else lo = mid + 1;
    }
    k_first = lo;
  }
  if (k_first > k_last) return;
  if (minor_steps(major, minor, k_last) > f_high) {
    i64 lo = k_first - 1, hi = k_last;  // last k with offset <= f_high
    while (lo < hi) {
      const i64 mid = hi - (hi - lo) / 2;
      if (minor_steps(major, minor, mid) <= f_high) lo = mid; else hi = mid - 1;
    }
    k_last = lo;
  }
  if (k_first > k_last) return;

  const i64 denom = 2 * major;
  i64 offset = 0, rem = 0;
  if (major < kNarrow) {
    const i64 start = 2 * minor * k_first + major;
    offset = start / denom;
    rem = start % denom;
  } else {
    const __int128 start = static_cast<__int128>(2) * minor * k_first + major;
    offset = static_cast<i64>(start / denom);
    rem = static_cast<i64>(start % denom);
  }
  // Every step in the range lies on the canvas, so the walk writes directly.
  const i64 m = m0 + sm * k_first, n = n0 + sn * offset;
  std::uint8_t* p = x_major ? canvas.at(m, n) : canvas.at(n, m);
  const std::ptrdiff_t row = std::ptrdiff_t{canvas.width} * 3;
  const std::ptrdiff_t major_step = sm * (x_major ? 3 : row);
  const std::ptrdiff_t minor_step = sn * (x_major ? row : 3);
  for (i64 k = k_first;; ++k) {
    p[0] = color.r;
    p[1] = color.g;
    p[2] = color.b;
    if (k == k_last) break;
    p += major_step;
    rem += 2 * minor;
    if (rem >= denom) {
      rem -= denom;
      p += minor_step;
    }
  }
}

void draw_thick_line(const Canvas& canvas, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                     std::uint32_t thickness, Rgb color) {
  if (thickness < 2) {
    draw_line(canvas, x0, y0, x1, y1, color);
    return;
  }
  const float dx = static_cast<float>(i64{x1} - x0), dy = static_cast<float>(i64{y1} - y0);
  const float len = std::sqrt(dx * dx + dy * dy);
  if (len < 1.0f) {
    canvas.put(x0, y0, color);
    return;
  }
  const float nx = -dy / len, ny = dx / len;
  const i64 half = thickness / 2;
  const auto offset_line = [&](i64 k) {
    const i64 ox = round_to_i32(nx * static_cast<float>(k)), oy = round_to_i32(ny * static_cast<float>(k));
    draw_line(canvas, clamp_i32(x0 + ox), clamp_i32(y0 + oy), clamp_i32(x1 + ox), clamp_i32(y1 + oy), color);
  };
  for (i64 k = -half; k <= half; ++k) offset_line(k);
  if (thickness % 2 == 0) offset_line(half + 1);
}

void fill_triangle(const Canvas& canvas, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                   std::int32_t x2, std::int32_t y2, Rgb color) {
  const i64 xa = std::max<i64>(0, std::min({x0, x1, x2}));
  const i64 xb = std::min<i64>(canvas.width - 1, std::max({x0, x1, x2}));
  const i64 ya = std::max<i64>(0, std::min({y0, y1, y2}));
  const i64 yb = std::min<i64>(canvas.height - 1, std::max({y0, y1, y2}));
  for (i64 y = ya; y <= yb; ++y) {
    for (i64 x = xa; x <= xb; ++x) {
      const i64 e01 = (x - x1) * (i64{y0} - y1) - (i64{x0} - x1) * (y - y1);
      const i64 e12 = (x - x2) * (i64{y1} - y2) - (i64{x1} - x2) * (y - y2);
      const i64 e20 = (x - x0) * (i64{y2} - y0) - (i64{x2} - x0) * (y - y0);
      if ((e01 >= 0 && e12 >= 0 && e20 >= 0) || (e01 <= 0 && e12 <= 0 && e20 <= 0)) canvas.put(x, y, color);
    }
  }
}

namespace {

// Paints the stitches of one chart, one function per stitch kind. It keeps
// the colours of the last full stitch's thread, since neighbouring stitches
// mostly share a thread, and the filled cell tiles of each thread.
class StitchPainter {
 public:
  StitchPainter(const Chart& chart, const RenderOptions& options, const Canvas& canvas, RenderStats& stats)
      : m_options(options),
        m_canvas(canvas),
        m_stats(stats),
        m_c(std::clamp<u32>(options.cell_px, 1, 200)),
        m_ci(m_c),
        m_cf(static_cast<float>(m_c)),
        m_cols(std::max<u32>(chart.properties.chartwidth, 1)),
        m_rows(std::max<u32>(chart.properties.chartheight, 1)),
        m_palette(chart.palette),
        m_background_contrast(contrast_color(options.background_rgb)),
        m_tiles(chart.palette.palette_item.size(), m_c) {
    // Glyphs only matter for symbols. A chart without a usable font of its
    // own draws its ordinary-character symbols with the default font.
    if (options.show_symbols) {
      if (options.font) m_glyphs = build_glyph_table(*options.font, chart.palette, m_c);
      if (!m_glyphs && options.default_font) {
        m_glyphs = build_glyph_table(*options.default_font, chart.palette, m_c, kGlyphBytesBudget,
                                     SymbolChars::ordinary);
      }
    }
  }

  void operator()(const FullStitch& stitch) {
    if (stitch.x >= m_cols || stitch.y >= m_rows) {
      ++m_stats.full_skipped;
      return;
    }
    ++m_stats.full_drawn;
    const u32 c = m_c;
    const i64 ci = m_ci;
    const i64 x0 = i64{stitch.x} * c, y0 = i64{stitch.y} * c;
    // One look-up per stitch, and the contrast colours of the last thread kept.
    if (stitch.palindex != m_last_palindex || !m_have_last) {
      m_last_palindex = stitch.palindex;
      m_have_last = true;
      m_last_pos = m_palette.find(stitch.palindex);
      m_last_thread = m_palette.thread_color_at(m_last_pos, stitch.palindex, kStitchFallback, m_stats);
      m_last_contrast = contrast_color(m_last_thread);
      m_last_glyph = m_glyphs && m_last_pos != PaletteView::npos ? m_glyphs->entries[m_last_pos].get() : nullptr;
    }
    const Rgb thread = m_last_thread;
    const Rgb contrast = m_last_contrast;
    const GlyphBitmap* glyph = m_last_glyph;
    const bool has_glyph = glyph != nullptr && glyph->width > 0 && glyph->height > 0;
    if (m_options.show_symbols) ++(has_glyph ? m_stats.symbols_from_font : m_stats.symbols_fallback);

    const std::uint8_t* tile = nullptr;
    if (m_options.fill_cells && m_options.show_symbols && m_last_pos != PaletteView::npos) {
      tile = m_tiles.get(m_last_pos, [&](const Canvas& cell) {
        if (has_glyph && (glyph->width > c || glyph->height > c)) return false;
        fill_rect(cell, 0, 0, ci, ci, thread);
        if (has_glyph) {
          blend_glyph(cell, *glyph, (ci - i64{glyph->width}) / 2, (ci - i64{glyph->height}) / 2, contrast);
        } else if (c >= 6) {
          draw_builtin_symbol(cell, 0, 0, ci, stitch.palindex, contrast);
        }
        return true;
      });
    }
    if (tile != nullptr) {
      const std::size_t row_bytes = std::size_t{c} * 3;
      for (u32 r = 0; r < c; ++r) copy_row(m_canvas.at(x0, y0 + r), tile + r * row_bytes, row_bytes);
    } else {
      if (m_options.fill_cells) fill_rect(m_canvas, x0, y0, x0 + c, y0 + c, thread);
      if (m_options.show_symbols) {
        const Rgb symbol = m_options.fill_cells ? contrast : m_background_contrast;
        if (has_glyph) {
          blend_glyph(m_canvas, *glyph, x0 + (ci - i64{glyph->width}) / 2, y0 + (ci - i64{glyph->height}) / 2,
                      symbol);
        } else if (c >= 6) {
          draw_builtin_symbol(m_canvas, x0, y0, ci, stitch.palindex, symbol);
        }
      }
    }
    if (m_options.show_progress && stitch.marked) hatch_cell(m_canvas, x0, y0, ci, contrast);
  }

  void operator()(const PartStitch& part) {
    if (part.x >= m_cols || part.y >= m_rows) {
      ++m_stats.part_skipped;
      return;
    }
    const u32 c = m_c;
    const i64 ci = m_ci;
    const auto x0 = static_cast<std::int32_t>(i64{part.x} * c), y0 = static_cast<std::int32_t>(i64{part.y} * c);
    const auto x1 = static_cast<std::int32_t>(x0 + ci), y1 = static_cast<std::int32_t>(y0 + ci);
    const u32 line_px = std::max<u32>(1, c / 5);
    const bool split = part.direction == 1 || part.direction == 2;
    // The second colour goes down first, so its index is met first.
    if (split && part.palindex2 && *part.palindex2 != 0) {
      const Rgb second = m_palette.thread_color(*part.palindex2, kStitchFallback, m_stats);
      if (part.direction == 1) fill_triangle(m_canvas, x0, y0, x1, y0, x1, y1, second);
      else fill_triangle(m_canvas, x1, y0, x1, y1, x0, y1, second);
    }
    const Rgb first = m_palette.thread_color(part.palindex1, kStitchFallback, m_stats);
    switch (part.direction) {
      case 1: fill_triangle(m_canvas, x0, y0, x0, y1, x1, y1, first); break;
      case 2: fill_triangle(m_canvas, x0, y0, x1, y0, x0, y1, first); break;
      case 3: draw_thick_line(m_canvas, x0, y1, x1, y0, line_px, first); break;
      case 4: draw_thick_line(m_canvas, x0, y0, x1, y1, line_px, first); break;
      default: break;
    }
    if (m_options.show_progress && part.marked) hatch_cell(m_canvas, x0, y0, ci, contrast_color(first));
  }

  void operator()(const Ornament& ornament) {
    const u32 c = m_c;
    const float cf = m_cf;
    const i64 k = std::max<i64>(2, c / 4), h = std::max<i64>(3, c / 3);
    const Rgb thread = m_palette.thread_color(ornament.palindex, kLineFallback, m_stats);
    const i64 px = float_to_i32(ornament.x1 * cf), py = float_to_i32(ornament.y1 * cf);
    const std::string& type = ornament.objecttype;
    if (type == "tent" || type == "tent_stitch") {
      const std::int32_t tx = float_to_i32(ornament.x1 * cf - 0.5f * cf);
      const std::int32_t ty = float_to_i32(ornament.y1 * cf - 0.5f * cf);
      if (ornament.direction == std::optional<std::uint8_t>(1)) {
        draw_line(m_canvas, tx, ty, clamp_i32(i64{tx} + c), clamp_i32(i64{ty} + c), thread);
      } else {
        draw_line(m_canvas, tx, clamp_i32(i64{ty} + c), clamp_i32(i64{tx} + c), ty, thread);
      }
    } else if (type == "diamond") {
      fill_triangle(m_canvas, clamp_i32(px), clamp_i32(py - h), clamp_i32(px - h), clamp_i32(py), clamp_i32(px + h),
                    clamp_i32(py), thread);
      fill_triangle(m_canvas, clamp_i32(px), clamp_i32(py + h), clamp_i32(px - h), clamp_i32(py), clamp_i32(px + h),
                    clamp_i32(py), thread);
    } else if (type == "triangle") {
      fill_triangle(m_canvas, clamp_i32(px), clamp_i32(py - h), clamp_i32(px - h), clamp_i32(py + h),
                    clamp_i32(px + h), clamp_i32(py + h), thread);
    } else {
      // Knots, beads and every unknown kind are discs.
      fill_disc(m_canvas, px, py, k, thread);
    }
    if (m_options.show_progress && ornament.marked) {
      hatch_cell(m_canvas, i64{float_to_u32(ornament.x1)} * c, i64{float_to_u32(ornament.y1)} * c, m_ci,
                 contrast_color(thread));
    }
  }

  void operator()(const Backstitch& line) {
    const u32 c = m_c;
    const float cf = m_cf;
    const u32 thickness = std::max<u32>(m_options.backstitch_px, 1);
    const Rgb thread = m_palette.thread_color(line.palindex, kLineFallback, m_stats);
    draw_thick_line(m_canvas, float_to_i32(line.x1 * cf), float_to_i32(line.y1 * cf), float_to_i32(line.x2 * cf),
                    float_to_i32(line.y2 * cf), thickness, thread);
    if (m_options.show_progress && line.marked) {
      hatch_cell(m_canvas, i64{float_to_u32(line.x1)} * c, i64{float_to_u32(line.y1)} * c, m_ci,
                 contrast_color(thread));
    }
  }

 private:
  const RenderOptions& m_options;
  const Canvas& m_canvas;
  RenderStats& m_stats;
  const u32 m_c;
  const i64 m_ci;
  const float m_cf;
  const u32 m_cols;
  const u32 m_rows;
  PaletteView m_palette;
  const Rgb m_background_contrast;
  std::optional<GlyphTable> m_glyphs;
  CellTiles m_tiles;
  bool m_have_last = false;
  u32 m_last_palindex = 0;
  std::size_t m_last_pos = PaletteView::npos;
  Rgb m_last_thread, m_last_contrast;
  const GlyphBitmap* m_last_glyph = nullptr;
};

// The ground under the stitches: the fabric colour where the palette gives
// one, else the background.
void draw_ground(const Chart& chart, const RenderOptions& options, const Canvas& canvas, u32 cols, u32 rows) {
  PaletteView palette(chart.palette);
  Rgb ground = options.background_rgb;
  if (const std::size_t fabric = palette.find(0); fabric != PaletteView::npos && palette.color_at(fabric)) {
    ground = *palette.color_at(fabric);
  }
  // When full stitches fill every cell, the ground shows only in the closing
  // grid column and row, so only those are painted (this saves a whole pass
  // over the raster; every cell is filled before anything reads it).
  if (every_cell_filled(chart, options, cols, rows)) {
    fill_rect(canvas, canvas.width - 1, 0, canvas.width, canvas.height, ground);
    fill_rect(canvas, 0, canvas.height - 1, canvas.width, canvas.height, ground);
  } else {
    fill_rect(canvas, 0, 0, canvas.width, canvas.height, ground);
  }
}

}  // namespace

void draw_chart(const Chart& chart, const RenderOptions& options, const Canvas& canvas, RenderStats& stats) {
  const u32 c = std::clamp<u32>(options.cell_px, 1, 200);
  const u32 cols = std::max<u32>(chart.properties.chartwidth, 1);
  const u32 rows = std::max<u32>(chart.properties.chartheight, 1);
  draw_ground(chart, options, canvas, cols, rows);
  StitchPainter painter(chart, options, canvas, stats);
  for_each_stitch(chart, painter);
  draw_grid(canvas, c, cols, rows, options);
  for (const RenderOverlay& overlay : options.overlays) draw_overlay(canvas, c, overlay);
}

}  // namespace velmorin::detail
