#include "engine/image/glyphs/glyph_reread.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "engine/image/base/numeric.h"
#include "engine/image/base/trace.h"
#include "engine/image/cells/colour_stats.h"
#include "engine/image/glyphs/symbols.h"

namespace velmorin::image {
namespace {

constexpr float kNear = 24.0f;
// Keys of a noisy ring tried as the colour its fill gathers around.
constexpr std::size_t kRingCandidates = 8;

bool near(Rgb a, Rgb b) { return rgb_distance(a, b) <= kNear; }

// Black, white or grey: the colour of a chart's symbols and rules.
bool is_neutral(Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) <= 24; }

// Checks the deadline whenever a pass reaches a new row of cells.
class RowDeadline {
 public:
  explicit RowDeadline(const Deadline& deadline) : m_deadline(deadline) {}
  Result<void, ImageImportError> at(std::uint32_t row) {
    if (m_started && m_row == row) return {};
    m_started = true;
    m_row = row;
    return m_deadline.check();
  }

 private:
  const Deadline& m_deadline;
  bool m_started = false;
  std::uint32_t m_row = 0;
};

struct MarkRecord {
  CellRingRead ring;
  std::size_t cell = 0;
  bool from_cloth = false;
  bool open = false;
  Rgb ink;
};

enum class FillKind { OnCloth, Fill };

struct FillCheck {
  FillKind kind = FillKind::OnCloth;
  bool glyph = false;
  bool recoloured = false;
};

bool has_far_second(const CellRingRead& ring, Rgb colour) {
  return ring.second_colour && !near(*ring.second_colour, colour);
}

// How many of the ring's four sides (the bands beside the middle, corners
// left out) pixels near `colour` make up at least a tenth of; a side less
// than a pixel thick counts as held.
std::ptrdiff_t sides_held(const RgbImage& image, const ProbeBox& outer, const ProbeBox& inner, Rgb colour) {
  const ProbeBox none{};
  const float inner_right = inner.x + inner.w, inner_bottom = inner.y + inner.h;
  const ProbeBox sides[] = {
      {inner.x, outer.y, inner.w, inner.y - outer.y},
      {inner.x, inner_bottom, inner.w, outer.y + outer.h - inner_bottom},
      {outer.x, inner.y, inner.x - outer.x, inner.h},
      {inner_right, inner.y, outer.x + outer.w - inner_right, inner.h},
  };
  const auto held = std::count_if(std::begin(sides), std::end(sides), [&](const ProbeBox& side) {
    if (!(side.w >= 1.0f && side.h >= 1.0f)) return true;
    const auto near_colour = ring_colour_near(image, side, none, colour);
    return near_colour && near_colour->share >= 0.1f;
  });
  return held;
}

// True when `colour` holds three or more of the ring's sides. A fill round a
// glyph surrounds it, though the glyph may reach one side; a bold rule that
// a lattice set a little off lets into the ring runs along one or two sides
// only.
bool surrounds_the_middle(const RgbImage& image, const ProbeBox& outer, const ProbeBox& inner, Rgb colour) {
  return sides_held(image, outer, inner, colour) >= 3;
}

// The pixel bounds of the outer box's pixels (low three bits cleared)
// within 24 of `ink`, ends exclusive; absent when there are none.
std::optional<ProbeBox> ink_bounds(const RgbImage& image, const ProbeBox& outer, Rgb ink) {
  const auto clipped = [](float v, std::uint32_t limit) { return std::min(limit, saturate_u32(std::max(0.0f, v))); };
  const std::uint32_t xs = clipped(outer.x, image.width), xe = clipped(outer.x + outer.w, image.width);
  const std::uint32_t ys = clipped(outer.y, image.height), ye = clipped(outer.y + outer.h, image.height);
  std::uint32_t x0 = xe, x1 = xs, y0 = ye, y1 = ys;
  for (std::uint32_t y = ys; y < ye; ++y) {
    for (std::uint32_t x = xs; x < xe; ++x) {
      const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 3;
      const Rgb cleared{static_cast<std::uint8_t>(p[0] & 0xF8), static_cast<std::uint8_t>(p[1] & 0xF8),
                        static_cast<std::uint8_t>(p[2] & 0xF8)};
      if (!near(cleared, ink)) continue;
      x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
    }
  }
  if (x0 >= x1 || y0 >= y1) return std::nullopt;
  return ProbeBox{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
                  static_cast<float>(y1 - y0)};
}

// Whether the ring colour surrounds the middle as a fill does. Round a
// large symbol's black, white or grey ink at a small pitch the fill shows
// only a pixel or two wide, in bands that the outer box cuts and the rules'
// blends take, and a lattice a pixel off moves the symbol out of the middle:
// a fill with a colour of its own may then surround the ink itself within
// the whole cell (`whole`) instead. The greys of the rules never count that
// way.
bool fill_surrounds(const RgbImage& image, Rgb cell_colour, Rgb fill, const ProbeBox& outer, const ProbeBox& inner,
                    const ProbeBox& whole) {
  if (surrounds_the_middle(image, outer, inner, fill)) return true;
  if (!is_neutral(cell_colour) || is_neutral(fill)) return false;
  const auto ink = ink_bounds(image, outer, cell_colour);
  return ink && surrounds_the_middle(image, whole, *ink, fill);
}

// A grey ring round a middle of a tinted colour that shows on two or more
// of the ring's sides as well: the middle is the fill, and the grey the
// heavier rules that a cell where they cross has along two of its sides,
// with their blends into the fill and the symbol's soft edges. (Tinted:
// channels spread by more than 16, so that the palest threads count while
// the rules' greys, even after JPEG, do not.)
bool rules_round_a_tinted_fill(const RgbImage& image, Rgb cell_colour, Rgb ring_colour, const ProbeBox& outer,
                               const ProbeBox& inner) {
  const int spread = std::max({cell_colour.r, cell_colour.g, cell_colour.b}) -
                     std::min({cell_colour.r, cell_colour.g, cell_colour.b});
  return is_neutral(ring_colour) && spread > 16 && sides_held(image, outer, inner, cell_colour) >= 2;
}

Result<FillCheck, ImageImportError> check_fill_glyph(Rgb cloth, const RgbImage& image, const Deadline& deadline,
                                                     CellRead& cell, const CellRingRead& ring, const ProbeBox& outer,
                                                     const ProbeBox& inner, const ProbeBox& whole) {
  if (near(ring.ring_colour, cloth)) return FillCheck{};
  FillCheck check{FillKind::Fill, false, false};
  auto far = dominant_colour_far(image, inner, ring.ring_colour, deadline);
  if (!far) return fail(std::move(far).error());
  check.glyph = far->has_value() && (*far)->share >= 0.1f;
  if (!near(cell.colour, ring.ring_colour) &&
      fill_surrounds(image, cell.colour, ring.ring_colour, outer, inner, whole) &&
      !rules_round_a_tinted_fill(image, cell.colour, ring.ring_colour, outer, inner)) {
    cell.colour = ring.ring_colour;
    check.recoloured = true;
    if (has_far_second(ring, ring.ring_colour)) cell.off_mode_share = ring.rest_share;
  } else if (cell.colour == ring.ring_colour && has_far_second(ring, ring.ring_colour)) {
    cell.off_mode_share = std::min(ring.rest_share, cell.off_mode_share.value_or(1.0f));
  }
  return check;
}

std::optional<CellRingRead> ring_colour_with_fallback(const RgbImage& image, const ProbeBox& outer,
                                                      const ProbeBox& inner, const CellRingRead& ring) {
  if (ring.ring_share >= 0.5f) return ring;
  const auto near_colour = ring_colour_near(image, outer, inner, ring.ring_colour);
  if (!near_colour || near_colour->share < 0.5f) return std::nullopt;
  CellRingRead replaced = ring;
  replaced.ring_colour = near_colour->colour;
  replaced.ring_share = near_colour->share;
  return replaced;
}

// A ring that neither its own colour nor the cloth holds by half (a fill
// around a cloth-coloured glyph that reaches into the ring, with
// anti-aliased glyph and rule edges between): the cell is a fill when the
// colours near the ring colour outnumber the cloth-like ones.
std::optional<CellRingRead> undecided_ring_fill(const RgbImage& image, const ProbeBox& outer, const ProbeBox& inner,
                                                const CellRingRead& ring, Rgb cloth) {
  const auto fill = ring_colour_near(image, outer, inner, ring.ring_colour);
  const auto cloth_like = ring_colour_near(image, outer, inner, cloth);
  if (!fill || (cloth_like && cloth_like->share >= fill->share)) return std::nullopt;
  CellRingRead replaced = ring;
  replaced.ring_colour = fill->colour;
  replaced.ring_share = fill->share;
  return replaced;
}

// A ring that no colour holds by half, in a cell whose glyph outweighs its
// fill in the middle: the fill's pixels scatter (a photo's noise and blur,
// the glyph's soft edges). The gathering is the fill's when it holds at
// least 0.4 of the ring and twice the ring pixels near the cell's own
// (the glyph's, or the rules' where they run dark along the cell) colour.
bool fill_outnumbers_glyph(const RgbImage& image, const CellProbeBoxes& boxes,
                           const std::optional<ColourShare>& gathered, Rgb cell_colour) {
  if (!gathered || !(gathered->share >= 0.4f) || near(gathered->colour, cell_colour)) return false;
  const auto glyph_like = ring_colour_near(image, boxes.outer, boxes.inner, cell_colour);
  return !glyph_like || 2.0f * glyph_like->share <= gathered->share;
}

// A cell read as black, white or grey (a symbol's ink, or a rule's) whose
// ring no colour holds: a large symbol leaves its fill a pixel wide round
// it, and the rules, heavier every few cells, and their blends with the fill
// take most of the rest. The chromatic pixels among them gather round the
// fill when it has a colour of its own: at least a fifth of the ring and
// more than a third of its chromatic pixels. Whether the fill surrounds the
// middle is checked with the other fills.
std::optional<ColourShare> fill_round_neutral_ink(const RgbImage& image, const CellProbeBoxes& boxes,
                                                  Rgb cell_colour) {
  if (!is_neutral(cell_colour)) return std::nullopt;
  const auto fill = densest_chromatic_ring_colour(image, boxes.outer, boxes.inner, kRingCandidates);
  if (!fill || !(fill->share >= 0.2f) || !(fill->chromatic_share > 0.35f) || near(fill->colour, cell_colour))
    return std::nullopt;
  return ColourShare{fill->colour, fill->share};
}

// A cell read as black, white or grey whose ring no colour holds but whose
// ring's commonest colour is the cloth's, gathering at least three tenths of
// it: a symbol on the cloth, large enough to outweigh the cloth in the
// middle, with a heavier rule along the cell taking much of the ring.
bool cloth_round_neutral_ink(const RgbImage& image, const CellProbeBoxes& boxes, const CellRingRead& ring,
                             Rgb cell_colour, Rgb cloth) {
  if (!is_neutral(cell_colour) || !near(ring.ring_colour, cloth)) return false;
  const auto cloth_like = ring_colour_near(image, boxes.outer, boxes.inner, cloth);
  return cloth_like && cloth_like->share >= 0.3f;
}

// The ring of a cell read as cloth, and the fill it shows when the cell is
// a fill around a cloth-coloured glyph rather than cloth; none for an empty
// ring.
struct ClothCellRing {
  CellRingRead read;
  std::optional<CellRingRead> fill;
};

ClothCellRing cloth_cell_ring(const RgbImage& image, const CellProbeBoxes& boxes, Rgb cloth,
                              const CellRingRead& ring) {
  ClothCellRing out{ring, std::nullopt};
  const CellRingRead& read = out.read;
  if (!near(read.ring_colour, cloth)) {
    out.fill = ring_colour_with_fallback(image, boxes.outer, boxes.inner, read);
    if (!out.fill) out.fill = undecided_ring_fill(image, boxes.outer, boxes.inner, read, cloth);
  } else if (read.ring_share < 0.5f && read.second_colour && !near(*read.second_colour, cloth)) {
    // The cloth-coloured glyph keeps one key while the fill around it
    // scatters over several (a JPEG's noise): weigh the fill gathered round
    // the box's second colour against the cloth-like pixels.
    CellRingRead second = read;
    second.ring_colour = *read.second_colour;
    out.fill = undecided_ring_fill(image, boxes.outer, boxes.inner, second, cloth);
  }
  if (out.fill && near(out.fill->ring_colour, cloth)) out.fill.reset();
  return out;
}

// The share of the cell's border band (the part of the whole cell outside
// its outer box) within 24 of `reference`.
RingShare border_share(const RgbImage& image, const CellGeometry& g, const CellRead& cell, Rgb reference) {
  const CellProbeBoxes boxes = cell_probe_boxes(g, cell.col, cell.row);
  const ProbeBox whole{static_cast<float>(cell.col) * g.pitch_x + g.origin_x,
                       static_cast<float>(cell.row) * g.pitch_y + g.origin_y, g.pitch_x, g.pitch_y};
  return ring_colour_share(image, whole, boxes.outer, reference);
}

// The part of the whole cell outside its outer box is mostly cloth.
bool open_border(const RgbImage& image, const CellGeometry& g, const CellRead& cell, Rgb cloth) {
  const RingShare share = border_share(image, g, cell, cloth);
  return share.sampled && share.share >= 0.35f;
}

// Whether a mark's cell is framed in the mark's own colour, as a cell drawn
// as a frame of its thread is. A border band that is no cloth but shows the
// chart's rules in another colour frames nothing: at a small pitch a pale
// grey rule fills the whole band of every cell.
bool framed_in_ink(const RgbImage& image, const CellGeometry& g, const CellRead& cell, Rgb ink) {
  const RingShare share = border_share(image, g, cell, ink);
  return share.sampled && share.share >= 0.35f;
}

using ColourOrder = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;
ColourOrder order_of(Rgb c) { return {c.r, c.g, c.b}; }
Rgb colour_of(const ColourOrder& c) { return Rgb{std::get<0>(c), std::get<1>(c), std::get<2>(c)}; }

// A colour holding half a cell's ring is the ring's colour.
constexpr float kRingHeld = 0.5f;
// The passes after the sorting one go on only when more than this many
// cells show a glyph on a fill, and at least this share of the stitched
// cells.
constexpr std::uint64_t kFewestGlyphsShown = 7;
constexpr float kGlyphsShownShare = 0.05f;
// The ring test of a mark on the cloth looks this share of the pitch (at
// least a pixel) in from the cell's edge.
constexpr float kMarkRingInset = 0.1f;
// A cloth cell's middle is inked when one colour far from the cloth holds
// this share of it.
constexpr float kInkedMiddleShare = 0.1f;
// A faint cloth cell holds a stroke of the commonest glyph colour when its
// pixels near that colour would make a line this share of the pitch long,
// one pixel wide.
constexpr float kStrokeLengthPerPitch = 0.5f;

ProbeBox whole_cell(const CellGeometry& g, const CellRead& cell) {
  return ProbeBox{static_cast<float>(cell.col) * g.pitch_x + g.origin_x,
                  static_cast<float>(cell.row) * g.pitch_y + g.origin_y, g.pitch_x, g.pitch_y};
}

// What the passes of a re-read share: the picture, the cells and where
// they lie, and the cells each pass sorts out for the later ones.
struct Reread {
  const RgbImage& image;
  CellList& cells;
  const CellGeometry geometry;
  const Rgb cloth;
  const Deadline& deadline;
  GlyphRereadCounts counts;
  std::vector<std::size_t> cloth_cells;
  std::vector<std::pair<std::size_t, CellRingRead>> low_ring, on_cloth, faint;
  std::vector<MarkRecord> records;
  // The census's ring reads of the cells, when it hands them on.
  const CellRings* rings = nullptr;
  // The cloth cells' rings as glyphs_shown read them, in cloth_cells' order.
  std::vector<std::optional<ClothCellRing>> cloth_rings;

  CellProbeBoxes boxes_of(std::size_t i) const { return cell_probe_boxes(geometry, cells[i].col, cells[i].row); }

  // read_cell_ring of cell i's probe boxes: the census's read when it made one.
  Result<std::optional<CellRingRead>, ImageImportError> ring_of(std::size_t i) const {
    if (rings != nullptr && rings->size() == cells.size()) return (*rings)[i];
    const CellProbeBoxes boxes = boxes_of(i);
    return read_cell_ring(image, boxes.outer, boxes.inner, deadline);
  }
  // The ring of cloth cell i, read as a cloth cell's.
  Result<std::optional<ClothCellRing>, ImageImportError> cloth_ring_of(std::size_t i) const {
    auto ring = ring_of(i);
    if (!ring) return fail(std::move(ring).error());
    if (!ring->has_value()) return std::optional<ClothCellRing>{};
    return std::optional<ClothCellRing>{cloth_cell_ring(image, boxes_of(i), cloth, **ring)};
  }
};

// A cell read as neither cloth nor glyph on the cloth is a fill, recoloured
// by its ring where the ring's colour surrounds the middle; one whose ring
// is the cloth's holds a mark on the cloth.
Result<void, ImageImportError> sort_fill(Reread& r, std::size_t i, const CellRingRead& ring) {
  const CellProbeBoxes boxes = r.boxes_of(i);
  const ProbeBox whole = whole_cell(r.geometry, r.cells[i]);
  auto check = check_fill_glyph(r.cloth, r.image, r.deadline, r.cells[i], ring, boxes.outer, boxes.inner, whole);
  if (!check) return fail(std::move(check).error());
  if (check->kind == FillKind::OnCloth) {
    r.on_cloth.emplace_back(i, ring);
  } else {
    r.counts.glyphs_on_fills += check->glyph;
    r.counts.recoloured += check->recoloured;
  }
  return {};
}

// A cell whose ring's commonest key holds less than half the ring: the
// colour that gathers half of it (or a fill's that outnumbers the glyph, or
// a fill round black, white or grey ink) makes it a low-ring cell; a symbol
// on the cloth a cell on the cloth; anything else is left as it was read.
void sort_low_ring_cell(Reread& r, std::size_t i, const CellProbeBoxes& boxes, CellRingRead read) {
  const RgbImage& image = r.image;
  auto near_colour = ring_colour_near(image, boxes.outer, boxes.inner, read.ring_colour);
  // The commonest key of a noisy ring can be a glyph's that reaches into
  // it, while the fill's pixels scatter over several keys: the fill then
  // gathers the ring around the box's second colour.
  if ((!near_colour || near_colour->share < kRingHeld) && read.second_colour)
    near_colour = ring_colour_near(image, boxes.outer, boxes.inner, *read.second_colour);
  // Neither: the ring's commonest keys may all be the glyph's.
  if (!near_colour || near_colour->share < kRingHeld)
    near_colour = densest_ring_colour(image, boxes.outer, boxes.inner, kRingCandidates);
  if ((!near_colour || near_colour->share < kRingHeld) &&
      !fill_outnumbers_glyph(image, boxes, near_colour, r.cells[i].colour)) {
    const auto fill = fill_round_neutral_ink(image, boxes, r.cells[i].colour);
    if (!fill) {
      if (cloth_round_neutral_ink(image, boxes, read, r.cells[i].colour, r.cloth)) r.on_cloth.emplace_back(i, read);
      return;
    }
    near_colour = fill;
  }
  read.ring_colour = near_colour->colour;
  read.ring_share = near_colour->share;
  r.low_ring.emplace_back(i, read);
}

// 1. Sorting pass: cloth cells aside, every other cell's ring read, and the
// cell sorted as a fill, a low-ring cell or a cell on the cloth.
Result<void, ImageImportError> sorting_pass(Reread& r) {
  RowDeadline rows(r.deadline);
  for (std::size_t i = 0; i < r.cells.size(); ++i) {
    if (auto late = rows.at(r.cells[i].row); !late) return fail(std::move(late).error());
    if (near(r.cells[i].colour, r.cloth)) {
      r.cloth_cells.push_back(i);
      continue;
    }
    const CellProbeBoxes boxes = r.boxes_of(i);
    auto ring = r.ring_of(i);
    if (!ring) return fail(std::move(ring).error());
    if (!ring->has_value()) continue;
    const CellRingRead& read = **ring;
    if (read.ring_share < kRingHeld) {
      sort_low_ring_cell(r, i, boxes, read);
      continue;
    }
    if (auto done = sort_fill(r, i, read); !done) return fail(std::move(done).error());
  }
  // Low-ring cells: their ring colour holds half the ring only with the
  // colours near it (anti-aliased edges, JPEG noise), which makes them fills
  // as plain as the others. They are checked before the decision, so that a
  // chart whose rings are all noisy still shows its glyphs on fills.
  for (const auto& [i, ring] : r.low_ring) {
    if (auto done = sort_fill(r, i, ring); !done) return fail(std::move(done).error());
  }
  r.counts.on_cloth_cells = r.on_cloth.size();
  return {};
}

bool enough_glyphs(std::uint64_t glyphs, std::uint64_t of) {
  return glyphs > kFewestGlyphsShown && static_cast<float>(glyphs) >= kGlyphsShownShare * static_cast<float>(of);
}

// 2. Whether enough glyphs show on fills to go on.
Result<bool, ImageImportError> glyphs_shown(Reread& r) {
  const std::uint64_t stitched = r.cells.size() - r.cloth_cells.size();
  if (enough_glyphs(r.counts.glyphs_on_fills, stitched)) return true;
  // Fills around a cloth-coloured glyph were read as cloth: they are glyphs
  // on fills too (the symbols of a chart's darkest threads often are).
  std::uint64_t hidden = 0;
  RowDeadline rows(r.deadline);
  r.cloth_rings.reserve(r.cloth_cells.size());
  for (std::size_t i : r.cloth_cells) {
    if (auto late = rows.at(r.cells[i].row); !late) return fail(std::move(late).error());
    auto ring = r.cloth_ring_of(i);
    if (!ring) return fail(std::move(ring).error());
    hidden += ring->has_value() && (*ring)->fill.has_value();
    // Kept for the cloth pass, which reads the same rings.
    r.cloth_rings.push_back(std::move(*ring));
  }
  return enough_glyphs(r.counts.glyphs_on_fills + hidden, stitched + hidden);
}

// 3. Marks in the cells on the cloth: each is open unless its cell is framed
// in the mark's own colour.
Result<void, ImageImportError> on_cloth_marks(Reread& r) {
  std::vector<RingCandidate> candidates;
  for (std::size_t k = 0; k < r.on_cloth.size(); ++k) {
    candidates.push_back({r.on_cloth[k].first, static_cast<std::uint8_t>(r.on_cloth[k].second.second_colour ? 1 : 0),
                          static_cast<std::uint32_t>(k)});
  }
  const CellGeometry& g = r.geometry;
  const float ix = std::max(1.0f, kMarkRingInset * g.pitch_x), iy = std::max(1.0f, kMarkRingInset * g.pitch_y);
  const RingTestGeometry ring_geometry{g.origin_x, g.origin_y, g.pitch_x, g.pitch_y, ix, iy,
                                       g.origin_x, g.origin_y, g.pitch_x, g.pitch_y};
  auto tested = ring_test_candidates(r.image, r.cells, candidates, ring_geometry, r.cloth, r.deadline);
  if (!tested) return fail(std::move(tested).error());
  for (const RingTestRecord& t : *tested) {
    const bool open = t.marked || !framed_in_ink(r.image, g, r.cells[t.cell], t.colour);
    r.records.push_back({r.on_cloth[t.payload].second, t.cell, false, open, t.colour});
  }
  return {};
}

// 4. Cloth pass: a cloth cell whose ring shows a fill takes the fill's
// colour; one with an inked middle holds a mark; the rest are faint.
Result<void, ImageImportError> cloth_pass(Reread& r) {
  RowDeadline rows(r.deadline);
  const bool rings_read = r.cloth_rings.size() == r.cloth_cells.size();
  for (std::size_t k = 0; k < r.cloth_cells.size(); ++k) {
    const std::size_t i = r.cloth_cells[k];
    CellRead& cell = r.cells[i];
    if (auto late = rows.at(cell.row); !late) return fail(std::move(late).error());
    const CellProbeBoxes boxes = r.boxes_of(i);
    auto ring = rings_read ? Result<std::optional<ClothCellRing>, ImageImportError>(r.cloth_rings[k])
                           : r.cloth_ring_of(i);
    if (!ring) return fail(std::move(ring).error());
    if (!ring->has_value()) continue;
    const CellRingRead& read = (*ring)->read;
    std::optional<CellRingRead> fallback = (*ring)->fill;
    auto far = dominant_colour_far(r.image, boxes.inner, r.cloth, r.deadline);
    if (!far) return fail(std::move(far).error());
    const bool inked_middle = far->has_value() && (*far)->share >= kInkedMiddleShare;
    // A grey ring round a middle inked in another black, white or grey
    // is no grey fill but the rules' greys and their blends, and the
    // symbol's soft edges, round a symbol on the cloth: a cell beside a
    // heavier rule, or on a lattice a pixel off. A grey fill shows in
    // the middle as well, between the strokes of its cloth-coloured
    // symbol.
    if (fallback && inked_middle && is_neutral(fallback->ring_colour) && is_neutral((*far)->colour) &&
        !near((*far)->colour, fallback->ring_colour))
      fallback.reset();
    if (!fallback) {
      if (inked_middle) {
        const bool open = open_border(r.image, r.geometry, cell, r.cloth) ||
                          !framed_in_ink(r.image, r.geometry, cell, (*far)->colour);
        r.records.push_back({read, i, true, open, (*far)->colour});
      } else {
        r.faint.emplace_back(i, read);
      }
      continue;
    }
    cell.colour = fallback->ring_colour;
    if (has_far_second(*fallback, fallback->ring_colour)) {
      cell.off_mode_share = fallback->rest_share;
    } else {
      cell.off_mode_share.reset();
    }
    ++r.counts.cloth_fills;
  }
  return {};
}

// Per mark colour: how many of the marks are open, and how many there are.
std::map<ColourOrder, std::pair<std::uint64_t, std::uint64_t>> open_marks_by_colour(
    const std::vector<MarkRecord>& records) {
  std::map<ColourOrder, std::pair<std::uint64_t, std::uint64_t>> tally;
  for (const MarkRecord& record : records) {
    auto& entry = tally[order_of(record.ink)];
    entry.first += record.open;
    entry.second += 1;
  }
  return tally;
}

// Colours of the fills: a mark on the cloth in one of them is a part stitch
// or a back stitch of that thread, not a stitch of a thread that looks like
// the cloth.
std::set<ColourOrder> fill_colours_of(const CellList& cells, Rgb cloth) {
  std::set<ColourOrder> fill_colours;
  for (const CellRead& cell : cells) {
    if (cell.inside && cell.glyph_read == 0 && !near(cell.colour, cloth)) fill_colours.insert(order_of(cell.colour));
  }
  return fill_colours;
}

// 5. Marks whose like-coloured marks mostly sit in framed cells are framed;
// the others are glyphs on the cloth, unless they have a fill's colour or
// reach in from outside the cell. Returns how many glyphs on the cloth each
// colour has.
Result<std::map<ColourOrder, std::uint64_t>, ImageImportError> settle_marks(Reread& r, const CellLattice& lattice) {
  const auto tally = open_marks_by_colour(r.records);
  const std::set<ColourOrder> fill_colours = fill_colours_of(r.cells, r.cloth);
  auto fill_coloured = [&](Rgb ink) {
    return std::any_of(fill_colours.begin(), fill_colours.end(),
                       [&](const ColourOrder& c) { return near(colour_of(c), ink); });
  };
  // A mark whose ink lies on the cell's inset frame reaches in from outside
  // the cell: a part stitch's diagonal, a back stitch or a knot, which
  // marks no stitch of a cloth-coloured thread.
  const CellGeometry& g = r.geometry;
  const CellLattice reading_lattice{g.origin_x, g.origin_y, 0.0f, 0.0f, g.pitch_x, g.pitch_y, lattice.cols,
                                    lattice.rows};
  GlyphRereadCounts& counts = r.counts;
  std::map<ColourOrder, std::uint64_t> glyphs_by_colour;
  RowDeadline rows(r.deadline);
  for (const MarkRecord& record : r.records) {
    CellRead& cell = r.cells[record.cell];
    if (auto late = rows.at(cell.row); !late) return fail(std::move(late).error());
    std::uint64_t open = 0, marks = 0;
    for (const auto& [colour, entry] : tally) {
      if (!near(colour_of(colour), record.ink)) continue;
      open += entry.first;
      marks += entry.second;
    }
    const bool ring_on_cloth = near(record.ring.ring_colour, r.cloth);
    const bool matched = ring_on_cloth && record.ring.second_colour && *record.ring.second_colour == record.ink;
    auto set_share = [&] {
      if (matched) {
        cell.off_mode_share = record.ring.rest_share;
      } else {
        cell.off_mode_share.reset();
      }
    };
    if (2 * open < marks) {
      if (!record.from_cloth) {
        ++counts.framed_left;
        continue;
      }
      cell.colour = ring_on_cloth ? record.ink : record.ring.ring_colour;
      set_share();
      ++counts.framed_recoloured;
      continue;
    }
    if (record.from_cloth && fill_coloured(record.ink)) {
      ++counts.fill_marks_on_cloth;
      continue;
    }
    if (ink_reaches_in_from_outside(r.image, reading_lattice, cell.col, cell.row)) {
      // A cloth cell that the line's colour outweighs in its middle is
      // cloth all the same.
      if (!record.from_cloth) cell.colour = record.ring.ring_colour;
      ++counts.fill_marks_on_cloth;
      continue;
    }
    ++glyphs_by_colour[order_of(record.ink)];
    cell.colour = ring_on_cloth ? record.ring.ring_colour : r.cloth;
    set_share();
    cell.glyph_read = 1;
    if (record.from_cloth) {
      ++counts.cloth_glyphs;
    } else {
      ++counts.on_cloth_cleared;
    }
  }
  return glyphs_by_colour;
}

// 6. Strokes of the commonest glyph colour (the smallest colour among
// equals) in the faint cloth cells.
Result<void, ImageImportError> faint_strokes(Reread& r, const std::map<ColourOrder, std::uint64_t>& glyphs_by_colour,
                                             float reading_pitch) {
  if (glyphs_by_colour.empty()) return {};
  auto best = glyphs_by_colour.begin();
  for (auto it = glyphs_by_colour.begin(); it != glyphs_by_colour.end(); ++it) {
    if (it->second > best->second) best = it;  // ascending order: the smaller colour wins ties
  }
  const Rgb reference = colour_of(best->first);
  RowDeadline rows(r.deadline);
  for (const auto& [i, read] : r.faint) {
    CellRead& cell = r.cells[i];
    if (auto late = rows.at(cell.row); !late) return fail(std::move(late).error());
    const CellProbeBoxes boxes = r.boxes_of(i);
    auto found = dominant_colour_near(r.image, boxes.outer, reference, r.deadline);
    if (!found) return fail(std::move(found).error());
    const float needed = (reading_pitch * kStrokeLengthPerPitch) / (boxes.outer.w * boxes.outer.h);
    if (!found->has_value() || !((*found)->share >= needed)) continue;
    cell.colour = near(read.ring_colour, r.cloth) ? read.ring_colour : r.cloth;
    cell.off_mode_share.reset();
    cell.glyph_read = 1;
    ++r.counts.cloth_strokes;
  }
  return {};
}

void trace_reread(const Reread& r, const CellLattice& lattice, const std::optional<LatticeOverride>& override_geometry,
                  float reading_pitch, const ClothCensus& census) {
  const GlyphRereadCounts& counts = r.counts;
  const CellGeometry& geometry = r.geometry;
  const std::uint64_t stitched = r.cells.size() - r.cloth_cells.size();
  const float off_x = override_geometry ? override_geometry->offset_x : 0.0f;
  const float off_y = override_geometry ? override_geometry->offset_y : 0.0f;
  write_trace("glyph_reread: cols=" + std::to_string(lattice.cols) + " rows=" + std::to_string(lattice.rows) +
              " pitch=" + trace_fixed(reading_pitch, 2) + " geo=" + trace_fixed(geometry.pitch_x, 4) + "x" +
              trace_fixed(geometry.pitch_y, 4) + "@(" + trace_fixed(off_x, 2) + "," + trace_fixed(off_y, 2) +
              ") grid=" + trace_fixed(lattice.pitch_x, 4) + "x" + trace_fixed(lattice.pitch_y, 4) + " cloth=#" +
              colour_text(r.cloth) + " cloth_moved=" + (census.cloth_moved ? "true" : "false") +
              " stitches=" + std::to_string(stitched) + " glyphs_on_cloth=" + std::to_string(counts.on_cloth_cells) +
              " glyphs_on_fills=" + std::to_string(counts.glyphs_on_fills) +
              " shown=" + (counts.shown ? "true" : "false") + " recoloured=" + std::to_string(counts.recoloured) +
              " cloth_fills=" + std::to_string(counts.cloth_fills) +
              " cloth_glyphs=" + std::to_string(counts.cloth_glyphs) +
              " cloth_strokes=" + std::to_string(counts.cloth_strokes) + " framed=" +
              std::to_string(counts.framed_left) + "+" + std::to_string(counts.framed_recoloured));
}

}  // namespace

Result<GlyphRereadCounts, ImageImportError> glyph_reread(const RgbImage& image, CellList& cells,
                                                         const CellLattice& lattice,
                                                         const std::optional<LatticeOverride>& override_geometry,
                                                         float reading_pitch, const ClothCensus& census,
                                                         const Deadline& deadline, const CellRings* rings) {
  Reread r{image, cells, CellGeometry::of(lattice, override_geometry), census.cloth, deadline, {}, {}, {}, {}, {}, {},
           rings, {}};
  if (auto sorted = sorting_pass(r); !sorted) return fail(std::move(sorted).error());
  auto shown = glyphs_shown(r);
  if (!shown) return fail(std::move(shown).error());
  r.counts.shown = *shown;
  if (r.counts.shown) {
    if (auto marks = on_cloth_marks(r); !marks) return fail(std::move(marks).error());
    if (auto cloth = cloth_pass(r); !cloth) return fail(std::move(cloth).error());
    auto glyphs_by_colour = settle_marks(r, lattice);
    if (!glyphs_by_colour) return fail(std::move(glyphs_by_colour).error());
    if (auto strokes = faint_strokes(r, *glyphs_by_colour, reading_pitch); !strokes)
      return fail(std::move(strokes).error());
  }
  if (debug_switch_on(kDebugRaster)) trace_reread(r, lattice, override_geometry, reading_pitch, census);
  return r.counts;
}

}  // namespace velmorin::image
