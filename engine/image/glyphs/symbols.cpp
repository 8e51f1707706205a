// Symbol reading over a chart lattice and the plain per-cell re-reads.

#include "engine/image/glyphs/symbols.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "engine/image/base/numeric.h"
#include "engine/image/base/trace.h"
#include "engine/image/glyphs/recovered_marks.h"

namespace velmorin::image {

bool is_ink_pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return 0.2126f * static_cast<float>(r) + 0.7152f * static_cast<float>(g) + 0.0722f * static_cast<float>(b) < 170.0f;
}

InkMask crop_mask(const InkMask& mask, std::uint32_t r0, std::uint32_t r1, std::uint32_t c0, std::uint32_t c1) {
  InkMask out;
  out.width = c1 - c0;
  out.height = r1 - r0;
  out.bits.resize(std::size_t{out.width} * out.height);
  for (std::uint32_t y = r0; y < r1; ++y)
    std::copy_n(&mask.bits[std::size_t{y} * mask.width + c0], out.width, &out.bits[std::size_t{y - r0} * out.width]);
  return out;
}

InkMask transpose_mask(const InkMask& mask) {
  InkMask out;
  out.width = mask.height;
  out.height = mask.width;
  out.bits.resize(mask.bits.size());
  for (std::uint32_t y = 0; y < out.height; ++y)
    for (std::uint32_t x = 0; x < out.width; ++x) out.bits[std::size_t{y} * out.width + x] = mask.at(y, x);
  return out;
}

SignedBox lattice_inset_box(const CellLattice& lattice, std::uint32_t col, std::uint32_t row) {
  const float ix = std::max(1.0f, 0.18f * lattice.pitch_x);
  const float iy = std::max(1.0f, 0.18f * lattice.pitch_y);
  const float c = static_cast<float>(col), r = static_cast<float>(row);
  return {round_to_i64(c * lattice.pitch_x + lattice.x0 + ix), round_to_i64(r * lattice.pitch_y + lattice.y0 + iy),
          round_to_i64((c + 1.0f) * lattice.pitch_x + lattice.x0 - ix),
          round_to_i64((r + 1.0f) * lattice.pitch_y + lattice.y0 - iy)};
}

namespace {

// The inset box clipped to the image: left and top raised to 0, right and
// bottom lowered to the image's size.
SignedBox clip_to_image(SignedBox box, const RgbImage& image) {
  box.left = std::max<std::int64_t>(0, box.left);
  box.top = std::max<std::int64_t>(0, box.top);
  box.right = std::min<std::int64_t>(image.width, box.right);
  box.bottom = std::min<std::int64_t>(image.height, box.bottom);
  return box;
}

bool is_empty(const SignedBox& box) { return box.left >= box.right || box.top >= box.bottom; }

bool ink_at(const RgbImage& image, std::int64_t x, std::int64_t y) {
  const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 3];
  return is_ink_pixel(p[0], p[1], p[2]);
}

// The ink mask of a box inside the image, with the colour sums and count of
// its ink pixels.
struct BoxInk {
  InkMask mask;
  std::uint64_t sum_r = 0, sum_g = 0, sum_b = 0, count = 0;

  Rgb mean() const {
    if (count == 0) return Rgb{0, 0, 0};
    return Rgb{static_cast<std::uint8_t>(sum_r / count), static_cast<std::uint8_t>(sum_g / count),
               static_cast<std::uint8_t>(sum_b / count)};
  }
};

BoxInk read_box_ink(const RgbImage& image, const SignedBox& box) {
  BoxInk ink;
  ink.mask.width = static_cast<std::uint32_t>(box.right - box.left);
  ink.mask.height = static_cast<std::uint32_t>(box.bottom - box.top);
  ink.mask.bits.assign(std::size_t{ink.mask.width} * ink.mask.height, 0);
  std::size_t at = 0;
  for (std::int64_t y = box.top; y < box.bottom; ++y) {
    const std::uint8_t* p =
        &image.pixels[(static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(box.left)) * 3];
    for (std::int64_t x = box.left; x < box.right; ++x, p += 3, ++at) {
      if (!is_ink_pixel(p[0], p[1], p[2])) continue;
      ink.mask.bits[at] = 1;
      ink.sum_r += p[0], ink.sum_g += p[1], ink.sum_b += p[2];
      ++ink.count;
    }
  }
  return ink;
}

std::uint64_t count_box_ink(const RgbImage& image, const SignedBox& box) {
  std::uint64_t n = 0;
  for (std::int64_t y = box.top; y < box.bottom; ++y)
    for (std::int64_t x = box.left; x < box.right; ++x) n += ink_at(image, x, y);
  return n;
}

using PixelStack = std::vector<std::pair<std::int64_t, std::int64_t>>;

// A fill over the ring that a cell's mark may spill into, from the pixels on
// the stack: step(x, y) is called for each of a taken pixel's eight
// neighbours that lie inside `outer` and outside `inset`, and pushes the
// pixels the fill goes on from. The fill stops, returning true, as soon as a
// step returns true.
template <class Step>
bool fill_ring(PixelStack& stack, const SignedBox& outer, const SignedBox& inset, Step&& step) {
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const std::int64_t nx = x + dx, ny = y + dy;
        if (nx < outer.left || nx >= outer.right || ny < outer.top || ny >= outer.bottom) continue;
        if (nx >= inset.left && nx < inset.right && ny >= inset.top && ny < inset.bottom) continue;
        if (step(nx, ny)) return true;
      }
    }
  }
  return false;
}

// The reading box of a cell for symbol reading: the inset box, grown over a
// mark that spills past it but stays clear of the cell's edge.
SignedBox grown_reading_box(const RgbImage& image, const SignedBox& raw_inset, const SignedBox& inset,
                            const SignedBox& cell, bool dense) {
  const SignedBox outer{std::min(inset.left, cell.left), std::min(inset.top, cell.top),
                        std::max(inset.right, cell.right), std::max(inset.bottom, cell.bottom)};
  const bool eligible =
      outer.bottom - outer.top >= 3 && outer.right - outer.left >= 3 &&
      (raw_inset.bottom < cell.bottom || cell.top < raw_inset.top || cell.left < raw_inset.left ||
       raw_inset.right < cell.right);
  const std::int64_t ow = outer.right - outer.left, oh = outer.bottom - outer.top;
  std::vector<std::uint8_t> visited(static_cast<std::size_t>(std::max<std::int64_t>(0, ow * oh)), 0);
  auto visit = [&](std::int64_t x, std::int64_t y) -> std::uint8_t& {
    return visited[static_cast<std::size_t>((y - outer.top) * ow + (x - outer.left))];
  };
  PixelStack stack;
  std::uint64_t inset_ink = 0;
  bool seed_top = false, seed_bottom = false, seed_left = false, seed_right = false;
  for (std::int64_t y = inset.top; y < inset.bottom; ++y) {
    for (std::int64_t x = inset.left; x < inset.right; ++x) {
      if (!ink_at(image, x, y)) continue;
      ++inset_ink;
      const bool top = y == inset.top, bottom = y == inset.bottom - 1;
      const bool left = x == inset.left, right = x == inset.right - 1;
      if (!(top || bottom || left || right)) continue;
      seed_top |= top, seed_bottom |= bottom, seed_left |= left, seed_right |= right;
      if (eligible) {
        visit(x, y) = 1;
        stack.push_back({x, y});
      }
    }
  }
  const float area = static_cast<float>(inset.right - inset.left) * static_cast<float>(inset.bottom - inset.top);
  if (!eligible || stack.empty() || (dense && static_cast<float>(inset_ink) > 0.55f * area)) return inset;

  std::int64_t min_x = inset.left, max_x = inset.right - 1, min_y = inset.top, max_y = inset.bottom - 1;
  const bool reaches_edge = fill_ring(stack, outer, inset, [&](std::int64_t nx, std::int64_t ny) {
    if (visit(nx, ny) != 0 || !ink_at(image, nx, ny)) return false;
    // Ink running into the cell's edge is a grid line, not the mark.
    if (nx == outer.left || nx == outer.right - 1 || ny == outer.top || ny == outer.bottom - 1) return true;
    visit(nx, ny) = 1;
    stack.push_back({nx, ny});
    min_x = std::min(min_x, nx), max_x = std::max(max_x, nx);
    min_y = std::min(min_y, ny), max_y = std::max(max_y, ny);
    return false;
  });
  if (reaches_edge) return inset;
  return {seed_left ? std::max(outer.left, min_x - 1) : inset.left,
          seed_top ? std::max(outer.top, min_y - 1) : inset.top,
          seed_right ? std::min(outer.right, max_x + 2) : inset.right,
          seed_bottom ? std::min(outer.bottom, max_y + 2) : inset.bottom};
}

struct SolidCellRecord {
  std::uint32_t col = 0, row = 0;
  std::uint64_t sum_r = 0, sum_g = 0, sum_b = 0, ink_pixels = 0;
};

template <class Record>
Rgb mean_colour_of(const std::vector<const Record*>& records) {
  std::uint64_t r = 0, g = 0, b = 0, n = 0;
  for (const Record* rec : records) r += rec->sum_r, g += rec->sum_g, b += rec->sum_b, n += rec->ink_pixels;
  if (n == 0) return Rgb{0, 0, 0};
  return Rgb{static_cast<std::uint8_t>(r / n), static_cast<std::uint8_t>(g / n), static_cast<std::uint8_t>(b / n)};
}

}  // namespace

// ---- Symbol reading -----------------------------------------------------------

Result<std::optional<std::vector<SymbolGroup>>, ImageImportError> read_symbols(
    const RgbImage& image, const CellLattice& lattice, const std::optional<LatticeOverride>& override_geometry,
    const Deadline& deadline) {
  using Groups = std::optional<std::vector<SymbolGroup>>;
  CellLattice effective = lattice;
  if (override_geometry) {
    effective.x0 += override_geometry->offset_x;
    effective.y0 += override_geometry->offset_y;
    effective.pitch_x = override_geometry->pitch_x;
    effective.pitch_y = override_geometry->pitch_y;
  }
  const float px = effective.pitch_x, py = effective.pitch_y;
  if (!(px >= 11.88f) || !(py >= 11.88f)) return Groups{};
  const float reading_pitch = std::min(px, py);

  auto cell_box = [&](std::uint32_t c, std::uint32_t r) {
    const float cf = static_cast<float>(c), rf = static_cast<float>(r);
    return SignedBox{std::max<std::int64_t>(0, saturate_i64(std::floor(cf * px + effective.x0))),
                     std::max<std::int64_t>(0, saturate_i64(std::floor(rf * py + effective.y0))),
                     std::min<std::int64_t>(image.width, saturate_i64(std::ceil((cf + 1.0f) * px + effective.x0))),
                     std::min<std::int64_t>(image.height, saturate_i64(std::ceil((rf + 1.0f) * py + effective.y0)))};
  };

  // Pass 1: is the chart dense (most cells filled)?
  std::uint64_t visited = 0, heavy = 0;
  for (std::uint32_t r = 0; r < effective.rows; ++r) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    for (std::uint32_t c = 0; c < effective.cols; ++c) {
      const SignedBox inset = clip_to_image(lattice_inset_box(effective, c, r), image);
      if (is_empty(inset)) continue;
      ++visited;
      const float area = static_cast<float>(inset.right - inset.left) * static_cast<float>(inset.bottom - inset.top);
      if (static_cast<float>(count_box_ink(image, inset)) > 0.55f * area) ++heavy;
    }
  }
  const bool dense = visited > 0 && static_cast<float>(heavy) > 0.5f * static_cast<float>(visited);

  // Pass 2: read every cell's mark.
  std::vector<GlyphCellRecord> glyphs;
  std::vector<SolidCellRecord> solids;
  std::uint64_t strokes = 0;
  for (std::uint32_t r = 0; r < effective.rows; ++r) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    for (std::uint32_t c = 0; c < effective.cols; ++c) {
      const SignedBox raw_inset = lattice_inset_box(effective, c, r);
      const SignedBox inset = clip_to_image(raw_inset, image);
      if (is_empty(inset)) continue;
      const SignedBox box = grown_reading_box(image, raw_inset, inset, cell_box(c, r), dense);
      BoxInk ink = read_box_ink(image, box);
      const std::uint64_t sr = ink.sum_r, sg = ink.sum_g, sb = ink.sum_b, count = ink.count;
      MarkClass mark = classify_mark(std::move(ink.mask), reading_pitch);
      switch (mark.kind) {
        case MarkKind::Glyph:
          glyphs.push_back({sr, sg, sb, count, c, r, *mark.glyph});
          break;
        case MarkKind::Solid:
          solids.push_back({c, r, sr, sg, sb, count});
          break;
        case MarkKind::Stroke:
          ++strokes;
          break;
        case MarkKind::Empty:
          break;
      }
    }
  }
  if (debug_switch_on(kDebugRaster)) {
    write_trace("[symbols] " + std::to_string(effective.cols) + "x" + std::to_string(effective.rows) +
                " pitch=" + trace_fixed2(reading_pitch) + " glyphs=" + std::to_string(glyphs.size()) +
                " solids=" + std::to_string(solids.size()) + " strokes=" + std::to_string(strokes));
  }

  const float g = static_cast<float>(glyphs.size()), s = static_cast<float>(solids.size());
  const float k = static_cast<float>(strokes);
  if (glyphs.size() + solids.size() + strokes == 0) return Groups{};
  if (glyphs.size() < 30) return Groups{};
  if (k / (g + s + k) > 0.5f) return Groups{};
  if (s > 0.9f * (g + s)) return Groups{};

  auto labels = cluster_glyph_descriptors(glyphs, deadline);
  if (!labels) return fail(std::move(labels).error());
  std::map<std::uint32_t, std::vector<const GlyphCellRecord*>> by_label;
  for (std::size_t i = 0; i < glyphs.size(); ++i) by_label[(*labels)[i]].push_back(&glyphs[i]);
  std::vector<const std::vector<const GlyphCellRecord*>*> kept;
  for (const auto& [label, members] : by_label)
    if (members.size() > 2) kept.push_back(&members);
  const bool solid_group = solids.size() >= 2;
  const std::size_t group_count = kept.size() + (solid_group ? 1 : 0);
  if (group_count < 2 || group_count > 40) return Groups{};
  std::stable_sort(kept.begin(), kept.end(), [](const auto* a, const auto* b) { return a->size() > b->size(); });

  std::vector<SymbolGroup> groups;
  for (const auto* members : kept) {
    SymbolGroup group;
    for (const GlyphCellRecord* g_rec : *members) group.positions.push_back({g_rec->col, g_rec->row});
    group.colour = mean_colour_of(*members);
    groups.push_back(std::move(group));
  }
  if (solid_group) {
    SymbolGroup group;
    std::vector<const SolidCellRecord*> members;
    for (const SolidCellRecord& rec : solids) {
      group.positions.push_back({rec.col, rec.row});
      members.push_back(&rec);
    }
    group.colour = mean_colour_of(members);
    groups.push_back(std::move(group));
  }
  return Groups{std::move(groups)};
}

// ---- Cell re-reads -------------------------------------------------------------

namespace {

CellMark read_cell_mark(const RgbImage& image, const SignedBox& box, std::uint32_t col, std::uint32_t row) {
  BoxInk ink = read_box_ink(image, box);
  const std::uint32_t w = ink.mask.width, h = ink.mask.height;
  CellMark mark;
  mark.col = col;
  mark.row = row;
  mark.ink_share = static_cast<float>(ink.count) / static_cast<float>(std::uint64_t{w} * h);
  mark.colour = ink.mean();
  // A box without ink is no mark (trimming and cutting leave it without),
  // so only inked boxes are classified.
  if (ink.count == 0) return mark;
  const float pitch = static_cast<float>(std::max(w, h)) / 0.64f;
  mark.marked = classify_mark(std::move(ink.mask), pitch).marked() ? 1 : 0;
  return mark;
}

std::vector<MarkedCell> keep_marked_cells(const std::vector<CellMark>& marks) {
  std::vector<MarkedCell> marked;
  for (const CellMark& m : marks)
    if (m.marked != 0) marked.push_back({m.col, m.row, m.colour});
  return marked;
}

}  // namespace

std::uint32_t inset_frame_ink(const RgbImage& image, const CellLattice& lattice, std::uint32_t col,
                              std::uint32_t row) {
  const SignedBox box = clip_to_image(lattice_inset_box(lattice, col, row), image);
  if (is_empty(box)) return 0;
  auto ink_at = [&](std::int64_t x, std::int64_t y) {
    const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 3];
    return is_ink_pixel(p[0], p[1], p[2]) ? 1u : 0u;
  };
  std::uint32_t n = 0;
  for (std::int64_t x = box.left; x < box.right; ++x) {
    n += ink_at(x, box.top);
    if (box.bottom - 1 > box.top) n += ink_at(x, box.bottom - 1);
  }
  for (std::int64_t y = box.top + 1; y < box.bottom - 1; ++y) {
    n += ink_at(box.left, y);
    if (box.right - 1 > box.left) n += ink_at(box.right - 1, y);
  }
  return n;
}

namespace {

// A side of a cell box as the test for ink from outside sees it: the ruled
// lines along it (lines nearly all ink across the cell's side, inside the
// box near its edge and past it, up to a third of the cell in all), and the
// first line past them, which ink from outside must reach. A side that is
// the picture's edge (the box clipped there) has no line past it: ink on the
// box's edge there leaves the picture.
struct CellSide {
  std::int64_t rule_in = 0;  // ruled lines inside the box, from its edge line in
  std::int64_t beyond = 1;   // the edge line's distance past the box; rules in between
  bool open = true;          // whether there is picture past the box
  // Where there is none, whether ink on the box's edge line leaves the
  // picture there: not where the picture ends short of the cell's own edge
  // (a crop that cut the chart's last cells), which hides where the ink goes.
  bool exit = true;
};

// The pixel line `d` lines past the box on `side` (0 left, 1 top, 2 right,
// 3 bottom; d = 0 is the box's own edge line, negative ones lie inside).
std::int64_t side_line(const SignedBox& cell, int side, std::int64_t d) {
  return side == 0 ? cell.left - d : side == 1 ? cell.top - d : side == 2 ? cell.right - 1 + d : cell.bottom - 1 + d;
}

CellSide cell_side(const RgbImage& image, const SignedBox& cell, int side, std::int64_t max_rule) {
  const bool vertical = side == 0 || side == 2;
  const std::int64_t limit = vertical ? image.width : image.height;
  const std::int64_t span = vertical ? cell.bottom - cell.top : cell.right - cell.left;
  const std::int64_t depth = vertical ? cell.right - cell.left : cell.bottom - cell.top;
  auto in_picture = [&](std::int64_t d) {
    const std::int64_t at = side_line(cell, side, d);
    return at >= 0 && at < limit;
  };
  const std::int64_t along_limit = vertical ? image.height : image.width;
  const std::int64_t from = vertical ? cell.top : cell.left;
  // A rule runs on past the cell's side at both ends (where the picture
  // goes on); a filled shape's straight side stops at the cell's corners.
  auto ruled = [&](std::int64_t d) {
    const std::int64_t at = side_line(cell, side, d);
    auto ink = [&](std::int64_t t) { return vertical ? ink_at(image, at, t) : ink_at(image, t, at); };
    std::int64_t n = 0;
    for (std::int64_t t = 0; t < span; ++t) n += ink(from + t);
    if (span == 0 || static_cast<float>(n) < 0.9f * static_cast<float>(span)) return false;
    // (A pale line crossing the rule may leave its one pixel there.)
    const auto runs_on = [&](std::int64_t t0, std::int64_t t1) {
      for (const std::int64_t t : {t0, t1}) {
        if (t < 0 || t >= along_limit || ink(t)) return true;
      }
      return false;
    };
    const bool before = runs_on(from - 1, from - 2), after = runs_on(from + span, from + span + 1);
    return before && after;
  };
  CellSide out;
  out.open = in_picture(1);
  // The rule inside the box may leave a lighter line or two of its blurred
  // edge outside it, on the box's edge line: those count with the rule.
  const std::int64_t reach_in = std::min(max_rule, depth / 3);
  bool in_rule = false;
  for (std::int64_t d = 0; d < reach_in; ++d) {
    if (ruled(-d)) {
      in_rule = true;
      out.rule_in = d + 1;
    } else if (in_rule) {
      break;
    }
  }
  if (!out.open) {
    out.beyond = 0;
    return out;
  }
  out.beyond = 1;
  while (out.rule_in + out.beyond - 1 < max_rule && in_picture(out.beyond + 1) && ruled(out.beyond)) ++out.beyond;
  return out;
}

}  // namespace

bool frame_ink_runs_to_cell_edge(const RgbImage& image, const CellLattice& lattice, std::uint32_t col,
                                 std::uint32_t row) {
  const SignedBox inset = clip_to_image(lattice_inset_box(lattice, col, row), image);
  const float c = static_cast<float>(col), r = static_cast<float>(row);
  const SignedBox whole{round_to_i64(c * lattice.pitch_x + lattice.x0), round_to_i64(r * lattice.pitch_y + lattice.y0),
                        round_to_i64((c + 1.0f) * lattice.pitch_x + lattice.x0),
                        round_to_i64((r + 1.0f) * lattice.pitch_y + lattice.y0)};
  const SignedBox cell = clip_to_image(whole, image);
  if (is_empty(inset) || is_empty(cell)) return false;
  // Ink from outside runs on past the cell. A symbol drawn as large as the
  // cell allows may touch the cell's last pixel line (its anti-aliased rim)
  // or the grid rule there, and stops at it; a back stitch, a part stitch's
  // diagonal, a knot or a neighbour's fill goes on across it. So the edge to
  // reach is the first line past the cell box and past the ruled lines along
  // it, and a rule is crossed straight over, never followed along.
  const std::int64_t max_rule =
      std::max<std::int64_t>(1, static_cast<std::int64_t>(std::min(lattice.pitch_x, lattice.pitch_y) / 3.0f));
  CellSide sides[4];
  for (int side = 0; side < 4; ++side) sides[side] = cell_side(image, cell, side, max_rule);
  sides[0].exit = sides[0].open || whole.left >= cell.left;
  sides[1].exit = sides[1].open || whole.top >= cell.top;
  sides[2].exit = sides[2].open || whole.right <= cell.right;
  sides[3].exit = sides[3].open || whole.bottom <= cell.bottom;
  const SignedBox outer{std::min(inset.left, cell.left - sides[0].beyond),
                        std::min(inset.top, cell.top - sides[1].beyond),
                        std::max(inset.right, cell.right + sides[2].beyond),
                        std::max(inset.bottom, cell.bottom + sides[3].beyond)};
  const std::int64_t ow = outer.right - outer.left, oh = outer.bottom - outer.top;
  std::vector<std::uint8_t> visited(static_cast<std::size_t>(ow * oh), 0);
  const auto seen = [&](std::int64_t x, std::int64_t y) -> std::uint8_t& {
    return visited[static_cast<std::size_t>((y - outer.top) * ow + (x - outer.left))];
  };
  // The side whose ruled lines hold the pixel, or -1.
  const auto rule_side = [&](std::int64_t x, std::int64_t y) {
    for (int side = 0; side < 4; ++side) {
      const CellSide& s = sides[side];
      const std::int64_t first = s.rule_in > 0 ? -(s.rule_in - 1) : 1, last = s.beyond - 1;
      if (first > last) continue;
      const std::int64_t a = side_line(cell, side, first), b = side_line(cell, side, last);
      const std::int64_t at = (side == 0 || side == 2) ? x : y;
      if (at >= std::min(a, b) && at <= std::max(a, b)) return side;
    }
    return -1;
  };
  // An edge pixel lies on a side's far line across from the cell itself (a
  // corner beyond two sides belongs to neither), or on the picture's edge
  // where the box is clipped at the cell's own edge.
  const auto on_edge = [&](std::int64_t x, std::int64_t y) {
    const bool across_rows = y >= cell.top && y < cell.bottom, across_cols = x >= cell.left && x < cell.right;
    const auto leaves = [&](int side, bool across) {
      return sides[side].open ? across : sides[side].exit;
    };
    if (x == outer.left && leaves(0, across_rows)) return true;
    if (x == outer.right - 1 && leaves(2, across_rows)) return true;
    if (y == outer.top && leaves(1, across_cols)) return true;
    if (y == outer.bottom - 1 && leaves(3, across_cols)) return true;
    return false;
  };
  // Ink that meets a rule goes on where the same column (or row) is inked
  // on the rule's far side, at the edge line.
  const auto crosses_rule = [&](int side, std::int64_t x, std::int64_t y) {
    if (!sides[side].open) return false;
    const std::int64_t edge = side_line(cell, side, sides[side].beyond);
    for (std::int64_t t = -1; t <= 1; ++t) {
      const std::int64_t ex = (side == 0 || side == 2) ? edge : x + t, ey = (side == 0 || side == 2) ? y + t : edge;
      if (ex < 0 || ey < 0 || ex >= static_cast<std::int64_t>(image.width) ||
          ey >= static_cast<std::int64_t>(image.height))
        continue;
      if (ink_at(image, ex, ey) && on_edge(ex, ey)) return true;
    }
    return false;
  };
  // Ink that lies along much of the box's own edge line on a side without
  // a rule there fills the cell to its edge (a part stitch's half of the
  // cell, a neighbour's fill): no symbol does that, whatever lies past it.
  std::int64_t along[4] = {0, 0, 0, 0};
  const auto along_edge = [&](std::int64_t x, std::int64_t y) {
    const bool across_rows = y >= cell.top && y < cell.bottom, across_cols = x >= cell.left && x < cell.right;
    const std::int64_t spans[4] = {cell.bottom - cell.top, cell.right - cell.left, cell.bottom - cell.top,
                                   cell.right - cell.left};
    const bool on[4] = {x == cell.left && across_rows, y == cell.top && across_cols,
                        x == cell.right - 1 && across_rows, y == cell.bottom - 1 && across_cols};
    for (int side = 0; side < 4; ++side) {
      if (!on[side] || sides[side].rule_in > 0 || !sides[side].open) continue;
      if (2 * ++along[side] >= spans[side]) return true;
    }
    return false;
  };
  PixelStack stack;
  for (std::int64_t y = inset.top; y < inset.bottom; ++y) {
    for (std::int64_t x = inset.left; x < inset.right; ++x) {
      const bool frame = y == inset.top || y == inset.bottom - 1 || x == inset.left || x == inset.right - 1;
      if (!frame || !ink_at(image, x, y)) continue;
      if (const int side = rule_side(x, y); side >= 0) {
        if (crosses_rule(side, x, y)) return true;
        continue;
      }
      if (on_edge(x, y) || along_edge(x, y)) return true;
      seen(x, y) = 1;
      stack.push_back({x, y});
    }
  }
  return fill_ring(stack, outer, inset, [&](std::int64_t nx, std::int64_t ny) {
    if (seen(nx, ny) != 0 || !ink_at(image, nx, ny)) return false;
    if (const int side = rule_side(nx, ny); side >= 0) return crosses_rule(side, nx, ny);
    if (on_edge(nx, ny) || along_edge(nx, ny)) return true;
    seen(nx, ny) = 1;
    stack.push_back({nx, ny});
    return false;
  });
}

bool ink_reaches_in_from_outside(const RgbImage& image, const CellLattice& lattice, std::uint32_t col,
                                 std::uint32_t row) {
  return inset_frame_ink(image, lattice, col, row) >= 2 && frame_ink_runs_to_cell_edge(image, lattice, col, row);
}

Result<std::vector<CellMark>, ImageImportError> reread_lattice_cells(const RgbImage& image, std::uint32_t cols,
                                                                     std::uint32_t rows, const CellLattice& lattice,
                                                                     const Deadline& deadline,
                                                                     const std::vector<bool>* wanted) {
  std::vector<CellMark> marks;
  for (std::uint32_t r = 0; r < rows; ++r) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    for (std::uint32_t c = 0; c < cols; ++c) {
      if (wanted != nullptr && !(*wanted)[std::size_t{r} * cols + c]) continue;
      const SignedBox box = clip_to_image(lattice_inset_box(lattice, c, r), image);
      if (is_empty(box)) continue;
      marks.push_back(read_cell_mark(image, box, c, r));
    }
  }
  return marks;
}

Result<std::vector<MarkedCell>, ImageImportError> reread_marked_cells(const RgbImage& image, std::uint32_t cols,
                                                                      std::uint32_t rows, const CellLattice& lattice,
                                                                      const Deadline& deadline) {
  auto marks = reread_lattice_cells(image, cols, rows, lattice, deadline);
  if (!marks) return fail(std::move(marks).error());
  return keep_marked_cells(*marks);
}

Result<std::vector<MarkedCell>, ImageImportError> reread_user_grid_cells(const RgbImage& image, std::uint32_t cols,
                                                                         std::uint32_t rows, const UserGrid& grid,
                                                                         const Deadline& deadline) {
  std::vector<CellMark> marks;
  for (std::uint32_t r = 0; r < rows; ++r) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    for (std::uint32_t c = 0; c < cols; ++c) {
      const float cf = static_cast<float>(c), rf = static_cast<float>(r);
      const GridPoint corners[4] = {grid_point_at(grid, cf + 0.18f, rf + 0.18f),
                                    grid_point_at(grid, (cf + 1.0f) - 0.18f, rf + 0.18f),
                                    grid_point_at(grid, cf + 0.18f, (rf + 1.0f) - 0.18f),
                                    grid_point_at(grid, (cf + 1.0f) - 0.18f, (rf + 1.0f) - 0.18f)};
      float min_x = corners[0].x, max_x = corners[0].x, min_y = corners[0].y, max_y = corners[0].y;
      for (const GridPoint& p : corners) {
        min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
      }
      const SignedBox box = clip_to_image(
          {round_to_i64(min_x), round_to_i64(min_y), round_to_i64(max_x), round_to_i64(max_y)}, image);
      if (is_empty(box)) continue;
      marks.push_back(read_cell_mark(image, box, c, r));
    }
  }
  return keep_marked_cells(marks);
}

Result<std::vector<MarkedCell>, ImageImportError> reread_user_grid_cells(const DecodedImage& image, std::uint32_t cols,
                                                                         std::uint32_t rows, const UserGrid& grid,
                                                                         const Deadline& deadline) {
  return reread_user_grid_cells(rgb8_view(image), cols, rows, grid, deadline);
}

// ---- Neighbour mark matching -----------------------------------------------------

Result<std::vector<MarkMatch>, ImageImportError> match_recovered_marks(const RgbImage& image,
                                                                       const std::vector<MarkCandidate>& queries,
                                                                       const CellLabelMap& labels,
                                                                       const CellLattice& lattice,
                                                                       const Deadline& deadline) {
  std::map<std::uint32_t, std::uint64_t> counts;
  for (const auto& [cell, label] : labels) ++counts[label];
  const InkMask mask = image_ink_mask(image);
  const std::vector<std::pair<std::int64_t, std::int64_t>> shifts(kMarkShifts.begin(), kMarkShifts.end());
  std::vector<MarkMatch> results;
  results.reserve(queries.size());
  for (const MarkCandidate& query : queries) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    const NeighbourLookup lookup{query.col, query.row, &labels, &counts, queries.size(), &mask, &lattice};
    std::vector<NeighbourMark> candidates;
    NeighbourScan scan{-2, 2, 2};
    while (auto found = next_neighbour_reference(lookup, scan)) candidates.push_back(*found);
    MarkMatch match;
    if (!candidates.empty()) {
      const std::vector<InkGrid> grids =
          shifted_box_descriptors(lattice_inset_box(lattice, query.col, query.row), mask, shifts);
      float best = 0;
      for (const NeighbourMark& candidate : candidates) {
        for (const InkGrid& q : grids) {
          float diff = 0, sum = 0;
          for (std::size_t i = 0; i < q.size(); ++i) {
            diff += std::fabs(q[i] - candidate.grid[i]);
            sum += q[i] + candidate.grid[i];
          }
          const float d = sum <= 1.1920929e-7f ? 0.0f : diff / sum;
          if (d <= 0.05f && (match.matched == 0 || d < best)) {
            match = {1, candidate.label};
            best = d;
          }
        }
      }
    }
    results.push_back(match);
  }
  return results;
}

}  // namespace velmorin::image
