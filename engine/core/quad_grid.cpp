// Built with floating-point contraction off: every step below must round to
// 32 bits on its own, so that neighbouring cells compute their shared corners
// bit for bit alike and the search's error bounds hold.
#include "engine/core/quad_grid.h"

#include <algorithm>
#include <cmath>

namespace velmorin {
namespace {

float count_or_one(std::uint32_t n) { return n == 0 ? 1.0f : static_cast<float>(n); }

float clamp_fraction(float f) {
  if (f < 0.0f) return 0.0f;
  if (f > 1.0f) return 1.0f;
  return f;  // NaN stays NaN
}

// P(s, t): along the top and bottom edges by s, then between them by t.
GridPoint interpolate(const UserGrid& g, float s, float t) {
  const GridPoint& tl = g.corners[0];
  const GridPoint& tr = g.corners[1];
  const GridPoint& br = g.corners[2];
  const GridPoint& bl = g.corners[3];
  const float top_x = tl.x + (tr.x - tl.x) * s;
  const float top_y = tl.y + (tr.y - tl.y) * s;
  const float bottom_x = bl.x + (br.x - bl.x) * s;
  const float bottom_y = bl.y + (br.y - bl.y) * s;
  return GridPoint{top_x + (bottom_x - top_x) * t, top_y + (bottom_y - top_y) * t};
}

int edge_sign(const GridPoint& s, const GridPoint& e, float x, float y) {
  const float k = (e.x - s.x) * (y - s.y) - (e.y - s.y) * (x - s.x);
  if (k > 0.0f) return 1;
  if (k < 0.0f) return -1;
  return 0;  // on the edge's line, or not a number
}

std::optional<GridCell> scan_block(const UserGrid& grid, std::uint32_t c0, std::uint32_t c1,
                                   std::uint32_t r0, std::uint32_t r1, float x, float y) {
  for (std::uint32_t row = r0; row < r1; ++row) {
    for (std::uint32_t col = c0; col < c1; ++col) {
      if (cell_contains_point(grid, col, row, x, y)) return GridCell{col, row};
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The search skips blocks of cells that certainly do not contain the point.
//
// A cell is false as soon as two of its edges give opposite non-zero signs.
// Its left and right edges lie on column lines c and c+1 and run in opposite
// directions, so when the point is on the same side of both lines, with enough
// margin that rounding cannot change either sign, the cell is false; likewise
// for the top and bottom edges on row lines r and r+1. In exact arithmetic the
// column line at fraction s runs from TL + s(TR-TL) to BL + s(BR-BL), and the
// point's side of it is the sign of a quadratic f(s); rows give a quadratic
// g(t). A block is skipped when f keeps one sign, with margin, over the
// block's whole column range (or g over its row range).
//
// The margin covers three errors, axis by axis: a lattice point computed in
// float lies within (ex, ey) of the exact one (bounded below from the
// interpolation's roundings); for an edge a = E - S and b = point - S this
// moves cross(a, b) by at most |a.x| ey + |a.y| ex + 2 (ex |b.y| + ey |b.x|)
// + 4 ex ey; and the float cross product itself is off by at most 4u of
// |a.x| |b.y| + |a.y| |b.x|. The constants used are a good deal above those
// bounds. Coordinates are bounded so that nothing overflows; outside those
// bounds, and for small grids, every cell is tested.

constexpr double kUnit = 1.0 / 16777216.0;       // 2^-24, float rounding unit
constexpr double kTiny = 1e-40;                  // covers subnormal roundings
constexpr double kMaxCorner = 1099511627776.0;   // 2^40
constexpr double kMaxProduct = 1.7014118346046923e38;  // 2^127
constexpr std::uint64_t kScanCells = 16;

struct Vec {
  double x;
  double y;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(double k, Vec a) { return {k * a.x, k * a.y}; }
double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
double norm(Vec a) { return std::hypot(a.x, a.y); }

// A quadratic c0 + c1 s + c2 s^2.
struct Quadratic {
  double c0;
  double c1;
  double c2;
  double at(double s) const { return c0 + s * (c1 + s * c2); }
};

// Whether q stays above `margin` or below -`margin` on all of [a, b].
bool keeps_sign(const Quadratic& q, double a, double b, double margin) {
  const double fa = q.at(a);
  const double fb = q.at(b);
  int sign;
  if (fa > margin && fb > margin) {
    sign = 1;
  } else if (fa < -margin && fb < -margin) {
    sign = -1;
  } else {
    return false;  // also when a value is NaN
  }
  if (q.c2 != 0.0) {
    const double v = -q.c1 / (2.0 * q.c2);
    if (v > a && v < b) {
      const double fv = q.at(v);
      return sign > 0 ? fv > margin : fv < -margin;
    }
  }
  return true;
}

struct Search {
  const UserGrid& grid;
  float x;
  float y;
  double cols;
  double rows;
  Vec tl, tr, br, bl, p;
  Vec d0;  // BL - TL
  Vec d1;  // (BR - BL) - (TR - TL)
  Vec t1;  // TR - TL
  Quadratic col_side;  // f(s): the point's side of the column line at s
  Quadratic row_side;  // g(t): the point's side of the row line at t
  double col_slop;
  double row_slop;
  Vec e;  // bound, per axis, on how far a float lattice point is from the exact one

  Vec exact_point(double s, double t) const {
    const Vec top = tl + s * (tr - tl);
    const Vec bottom = bl + s * (br - bl);
    return top + t * (bottom - top);
  }

  // Bound on how far rounding can move the cross product of an edge whose
  // extent per axis is at most `len` and whose start lies at most `dist` from
  // the point per axis.
  double tolerance(Vec len, Vec dist) const {
    const double moved =
        len.x * e.y + len.y * e.x + 2.0 * (e.x * dist.y + e.y * dist.x) + 4.0 * e.x * e.y;
    const double evaluated = 8.0 * kUnit *
                             ((len.x + 2.0 * e.x) * (dist.y + e.y) +
                              (len.y + 2.0 * e.y) * (dist.x + e.x));
    return (moved + evaluated + kTiny) * (1.0 + 1e-6);
  }

  static Vec extent(Vec a, Vec b, double scale) {
    return {std::max(std::fabs(a.x), std::fabs(b.x)) * scale,
            std::max(std::fabs(a.y), std::fabs(b.y)) * scale};
  }

  bool excluded(std::uint32_t c0, std::uint32_t c1, std::uint32_t r0, std::uint32_t r1) const {
    const double sa = c0 / cols, sb = c1 / cols;
    const double ta = r0 / rows, tb = r1 / rows;
    // The distance from the point to a block, per axis, is largest at a block
    // corner: it is convex along each axis of the bilinear map.
    Vec dist{0.0, 0.0};
    for (double s : {sa, sb}) {
      for (double t : {ta, tb}) {
        const Vec d = p - exact_point(s, t);
        dist.x = std::max(dist.x, std::fabs(d.x));
        dist.y = std::max(dist.y, std::fabs(d.y));
      }
    }
    dist = (1.0 + 1e-9) * dist + e;

    // Edge extents are affine in s (or t), so largest at the range's ends.
    const Vec col_len = extent(d0 + sa * d1, d0 + sb * d1, 1.0 / rows);
    if (keeps_sign(col_side, sa, sb, rows * tolerance(col_len, dist) + col_slop)) return true;
    const Vec row_len = extent(t1 + ta * d1, t1 + tb * d1, 1.0 / cols);
    return keeps_sign(row_side, ta, tb, cols * tolerance(row_len, dist) + row_slop);
  }

  // The first cell in row-major order of the block that contains the point.
  std::optional<GridCell> first_in(std::uint32_t c0, std::uint32_t c1, std::uint32_t r0,
                                   std::uint32_t r1) const {
    if (c0 >= c1 || r0 >= r1 || excluded(c0, c1, r0, r1)) return std::nullopt;
    const std::uint64_t width = c1 - c0;
    const std::uint64_t height = r1 - r0;
    if (width * height <= kScanCells) return scan_block(grid, c0, c1, r0, r1, x, y);
    if (height >= width) {
      // Every cell of the upper half comes before every cell of the lower one.
      const std::uint32_t rm = r0 + static_cast<std::uint32_t>(height / 2);
      if (auto hit = first_in(c0, c1, r0, rm)) return hit;
      return first_in(c0, c1, rm, r1);
    }
    // A hit in the left half at row r comes before everything of the right
    // half from row r on, so the right half is searched above r only.
    const std::uint32_t cm = c0 + static_cast<std::uint32_t>(width / 2);
    auto left = first_in(c0, cm, r0, r1);
    auto right = first_in(cm, c1, r0, left ? left->row : r1);
    return right ? right : left;
  }
};

}  // namespace

GridPoint grid_point_at(const UserGrid& grid, float u, float v) {
  const float s = clamp_fraction(u / count_or_one(grid.cols));
  const float t = clamp_fraction(v / count_or_one(grid.rows));
  return interpolate(grid, s, t);
}

bool cell_contains_point(const UserGrid& grid, std::uint32_t col, std::uint32_t row, float x,
                         float y) {
  // Not-a-number cross products count as "on the edge", which would put such
  // a point in every cell.
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  const float c = count_or_one(grid.cols);
  const float r = count_or_one(grid.rows);
  const float s0 = std::min(static_cast<float>(col) / c, 1.0f);
  const float s1 = std::min(static_cast<float>(std::uint64_t{col} + 1) / c, 1.0f);
  const float t0 = std::min(static_cast<float>(row) / r, 1.0f);
  const float t1 = std::min(static_cast<float>(std::uint64_t{row} + 1) / r, 1.0f);
  const GridPoint quad[4] = {interpolate(grid, s0, t0), interpolate(grid, s1, t0),
                             interpolate(grid, s1, t1), interpolate(grid, s0, t1)};
  int cell_sign = 0;
  for (int i = 0; i < 4; ++i) {
    const int sign = edge_sign(quad[i], quad[(i + 1) % 4], x, y);
    if (sign == 0) continue;
    if (cell_sign == 0) {
      cell_sign = sign;
    } else if (sign != cell_sign) {
      return false;
    }
  }
  return true;
}

std::optional<GridCell> find_cell_at_point(const UserGrid& grid, float x, float y) {
  if (grid.cols == 0 || grid.rows == 0) return std::nullopt;
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  double m = 0.0;
  for (const GridPoint& c : grid.corners) {
    if (!std::isfinite(c.x) || !std::isfinite(c.y)) return detail::find_cell_at_point_by_scan(grid, x, y);
    m = std::max({m, std::fabs(double{c.x}), std::fabs(double{c.y})});
  }
  if (m > kMaxCorner || std::uint64_t{grid.cols} * grid.rows <= 4 * kScanCells) {
    return detail::find_cell_at_point_by_scan(grid, x, y);
  }

  auto vec = [](const GridPoint& g) { return Vec{g.x, g.y}; };
  Search search{grid, x, y, double(grid.cols), double(grid.rows),
                vec(grid.corners[0]), vec(grid.corners[1]), vec(grid.corners[2]),
                vec(grid.corners[3]), Vec{x, y}, {}, {}, {}, {}, {}, 0.0, 0.0, {}};
  search.d0 = search.bl - search.tl;
  search.d1 = (search.br - search.bl) - (search.tr - search.tl);
  search.t1 = search.tr - search.tl;
  const Vec q = search.p - search.tl;
  // f(s) = cross(d0 + s d1, q - s t1), g(t) = cross(t1 + t d1, q - t d0).
  search.col_side = {cross(search.d0, q), cross(search.d1, q) - cross(search.d0, search.t1),
                     -cross(search.d1, search.t1)};
  search.row_side = {cross(search.t1, q), cross(search.d1, q) - cross(search.t1, search.d0),
                     -cross(search.d1, search.d0)};
  // The quadratics are evaluated in double; this covers those roundings.
  const double spread = (norm(search.d0) + norm(search.d1) + norm(search.t1)) * (norm(q) + norm(search.t1) + norm(search.d0));
  search.col_slop = 1e-12 * spread + kTiny;
  search.row_slop = search.col_slop;
  // Rounding moves a lattice coordinate by at most about 21 units of the
  // grid's extent along that axis (the differences, fractions and products of
  // the three interpolation steps) plus 4 units of the largest corner
  // coordinate on it (the three sums and what they pass on).
  Vec spread_of_axis{0.0, 0.0}, largest{0.0, 0.0};
  for (const Vec& d : {search.t1, search.d0, search.br - search.bl, search.br - search.tr}) {
    spread_of_axis.x = std::max(spread_of_axis.x, std::fabs(d.x));
    spread_of_axis.y = std::max(spread_of_axis.y, std::fabs(d.y));
  }
  for (const Vec& c : {search.tl, search.tr, search.br, search.bl}) {
    largest.x = std::max(largest.x, std::fabs(c.x));
    largest.y = std::max(largest.y, std::fabs(c.y));
  }
  search.e = {(24.0 * spread_of_axis.x + 5.0 * largest.x) * kUnit * (1.0 + 1e-6) + kTiny,
              (24.0 * spread_of_axis.y + 5.0 * largest.y) * kUnit * (1.0 + 1e-6) + kTiny};

  // The bounds assume that no float product of a cross product overflows:
  // an edge's extent times the point's distance from its start stays below
  // 2^127. Far points on coarse grids can break that; they get the full scan.
  const double cell_extent =
      std::max(std::max(norm(search.t1), norm(search.t1 + search.d1)) / search.cols,
               std::max(norm(search.d0), norm(search.d0 + search.d1)) / search.rows) +
      2.0 * norm(search.e);
  const double reach = std::max(std::fabs(double{x}), std::fabs(double{y})) + m;
  if (cell_extent * reach * (1.0 + 1e-6) >= kMaxProduct) {
    return detail::find_cell_at_point_by_scan(grid, x, y);
  }
  return search.first_in(0, grid.cols, 0, grid.rows);
}

namespace detail {

std::optional<GridCell> find_cell_at_point_by_scan(const UserGrid& grid, float x, float y) {
  if (grid.cols == 0 || grid.rows == 0) return std::nullopt;
  return scan_block(grid, 0, grid.cols, 0, grid.rows, x, y);
}

}  // namespace detail
}  // namespace velmorin
