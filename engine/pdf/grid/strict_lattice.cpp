/*
 * Fits a lattice to a page from ruled lines, glyph positions or filled rectangles, and corrects
 * lattices already fitted. Each fit gives nothing when its evidence is too thin, and its result
 * still has to go through the gate, which holds the limits on pitch, size and aspect. The
 * corrections return the lattice unchanged unless they have clear grounds: one replaces a pitch
 * that is too coarse, one cuts off margins of label characters, and one cuts empty cells that
 * reach off the sheet. In all of them y grows upward, while the rows of lattice cells count from
 * the top.
 */
#include "engine/pdf/grid/strict_lattice.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <set>
#include <span>
#include <string>
#include <tuple>

#include "engine/core/numeric.h"
#include "engine/core/text.h"
#include "engine/pdf/content/content_records.h"
#include "engine/pdf/content/glyph_classes.h"
#include "engine/pdf/grid/lattice_cells.h"
#include "engine/pdf/grid/regular_rules.h"
#include "engine/pdf/legend/legend_text.h"

namespace velmorin::pdf {

namespace {

// Shared by the glyph fit, the fit in parts and the pitch refinement.
constexpr std::size_t kMinFitGlyphs = 100;
constexpr std::size_t kMinFitRects = 50;

// Each side is clamped at zero, so two reversed sides cannot multiply to a positive area.
float area(const PageLattice& lattice) {
  return std::max(0.0f, lattice.x1 - lattice.x0) * std::max(0.0f, lattice.y1 - lattice.y0);
}

std::vector<float> sorted_merged(std::vector<float> values, float tolerance) {
  sort_total_order(values);
  return merge_sorted(values, tolerance);
}

// A rounded value as an unsigned count; a result below 1 gives 0.
std::uint32_t rounded_count(double value) {
  // Saturating before the conversion keeps a very large value from overflowing the integer.
  const std::int32_t rounded = saturate_i32(std::round(value));
  return rounded < 1 ? 0 : static_cast<std::uint32_t>(rounded);
}

}  // namespace

// Fits twice, with all segments and with only the long ones, as short strokes between the rules
// can disturb the commonest gap. A segment is long when it reaches half the longest of its axis:
// with a longest of 400, anything under 200 is left out.
std::optional<PageLattice> fit_rule_lattice(const std::vector<LineSegment>& segments) {
  const auto all = regular_rule_lattice(segments);
  float max_h = 0, max_v = 0;
  for (const LineSegment& s : segments) {
    if (is_horizontal(s)) max_h = std::max(max_h, std::fabs(s.x1 - s.x0));
    if (is_vertical(s)) max_v = std::max(max_v, std::fabs(s.y1 - s.y0));
  }
  std::optional<PageLattice> long_only;
  if (max_h > 0 && max_v > 0) {
    std::vector<LineSegment> long_segments;
    for (const LineSegment& s : segments) {
      const bool is_long = is_horizontal(s) ? std::fabs(s.x1 - s.x0) >= 0.5f * max_h
                                            : is_vertical(s) && std::fabs(s.y1 - s.y0) >= 0.5f * max_v;
      if (is_long) long_segments.push_back(s);
    }
    long_only = regular_rule_lattice(long_segments);
  }
  if (!all) return long_only;
  // The long rules win only with more than twice the area. 300 by 400 against 200 by 290 is 120000
  // against 58000, so they win there; otherwise the fit that uses all the segments stands.
  if (long_only && area(*long_only) > 2 * area(*all)) return long_only;
  return all;
}

// Treats the merged glyph positions as cell centres, finds an evenly spaced run on each axis and
// then checks that the glyphs fill the resulting cells like a chart.
std::optional<PageLattice> fit_glyph_lattice(std::span<const PageGlyph> glyphs) {
  if (glyphs.size() < kMinFitGlyphs) return std::nullopt;
  std::vector<float> xs, ys;
  xs.reserve(glyphs.size());
  ys.reserve(glyphs.size());
  for (const PageGlyph& glyph : glyphs) {
    xs.push_back(glyph.x);
    ys.push_back(glyph.y);
  }
  const std::vector<float> x_values = sorted_merged(std::move(xs), 1.5f);
  const std::vector<float> y_values = sorted_merged(std::move(ys), 1.5f);
  if (x_values.size() < 4 || y_values.size() < 4) return std::nullopt;
  const std::vector<float> run_x = regular_rule_run(x_values);
  const std::vector<float> run_y = regular_rule_run(y_values);
  // The run must take in at least half of the distinct positions: of 40 columns of glyphs, 20 have
  // to be on the regular spacing. Doubling the run avoids a rounded half.
  if (run_x.size() < 4 || run_y.size() < 4 || 2 * run_x.size() < x_values.size() ||
      2 * run_y.size() < y_values.size()) {
    return std::nullopt;
  }
  const float pitch_x = (run_x.back() - run_x.front()) / static_cast<float>(run_x.size() - 1);
  const float pitch_y = (run_y.back() - run_y.front()) / static_cast<float>(run_y.size() - 1);
  if (!(pitch_x > 0) || !(pitch_y > 0)) return std::nullopt;
  const float ratio = pitch_x / pitch_y;
  // Looser than the 1.3 of passes_strict_gate, so passing here does not mean passing there. NaN is
  // refused as well.
  if (!(ratio >= 0.4f && ratio <= 2.5f)) return std::nullopt;

  PageLattice lattice;
  // Positions are centres, so the edges lie half a pitch further out: a run of 10, 20, 30, 40
  // gives 5 to 45 and four columns. With rules, the same four positions would bound three.
  lattice.x0 = run_x.front() - pitch_x / 2;
  lattice.x1 = run_x.back() + pitch_x / 2;
  lattice.y0 = run_y.front() - pitch_y / 2;
  lattice.y1 = run_y.back() + pitch_y / 2;
  lattice.pitch_x = pitch_x;
  lattice.pitch_y = pitch_y;
  lattice.cols = static_cast<std::uint32_t>(run_x.size());
  lattice.rows = static_cast<std::uint32_t>(run_y.size());

  std::size_t in_lattice = 0;
  std::set<std::pair<std::int32_t, std::int32_t>> occupied;
  for (const PageGlyph& glyph : glyphs) {
    if (const auto cell = lattice_cell_of_point(lattice, glyph.x, glyph.y)) {
      ++in_lattice;
      occupied.emplace(cell->col, cell->row);
    }
  }
  // Asks for at least one glyph to every four cells, so 40 by 40 cells need 400 glyphs. Glyphs are
  // counted, not filled cells.
  if (100 * static_cast<double>(in_lattice) < 25 * static_cast<double>(lattice.cols) * lattice.rows) {
    return std::nullopt;
  }
  // More than four glyphs on average in an occupied cell means that the cells are too coarse for
  // these glyphs. The test for an empty set comes first and prevents a division by zero.
  if (occupied.empty() || static_cast<double>(in_lattice) / static_cast<double>(occupied.size()) > 4) {
    return std::nullopt;
  }
  return lattice;
}

// Runs the glyph fit on halves and quarters of the glyphs' bounding box and keeps the lattice with
// the most cells, so a regular part can be found although the whole page gives no even run. On
// equal cell counts the earlier region stays.
std::optional<PageLattice> fit_glyph_lattice_in_parts(std::span<const PageGlyph> glyphs) {
  if (glyphs.size() < kMinFitGlyphs) return std::nullopt;
  float min_x = glyphs.front().x, max_x = min_x, min_y = glyphs.front().y, max_y = min_y;
  for (const PageGlyph& glyph : glyphs) {
    min_x = std::min(min_x, glyph.x);
    max_x = std::max(max_x, glyph.x);
    min_y = std::min(min_y, glyph.y);
    max_y = std::max(max_y, glyph.y);
  }
  const float mid_x = (min_x + max_x) / 2;
  const float mid_y = (min_y + max_y) / 2;
  struct Region {
    float x0, x1, y0, y1;
  };
  const Region regions[] = {
      {min_x, max_x, min_y, mid_y}, {min_x, max_x, mid_y, max_y},  // lower, upper half
      {min_x, mid_x, min_y, max_y}, {mid_x, max_x, min_y, max_y},  // left, right half
      {min_x, mid_x, min_y, mid_y}, {mid_x, max_x, min_y, mid_y},  // lower quarters
      {min_x, mid_x, mid_y, max_y}, {mid_x, max_x, mid_y, max_y},  // upper quarters
  };
  std::optional<PageLattice> best;
  for (const Region& region : regions) {
    std::vector<PageGlyph> inside;
    for (const PageGlyph& glyph : glyphs) {
      // Bounds are inclusive on both sides, so a glyph exactly on a middle line belongs to the
      // regions on either side of it.
      if (glyph.x >= region.x0 && glyph.x <= region.x1 && glyph.y >= region.y0 && glyph.y <= region.y1) {
        inside.push_back(glyph);
      }
    }
    if (inside.size() < kMinFitGlyphs) continue;
    const auto lattice = fit_glyph_lattice(inside);
    // The product is taken in 64 bits, because two 32-bit counts can overflow.
    if (lattice && (!best || static_cast<std::uint64_t>(lattice->cols) * lattice->rows >
                                 static_cast<std::uint64_t>(best->cols) * best->rows)) {
      best = lattice;
    }
  }
  return best;
}

// Finds the commonest rectangle size, takes the rectangles near that size as cells and derives the
// pitch from the spacing of their centres and the bounds from their outer edges.
std::optional<PageLattice> fit_rect_lattice(const std::vector<FilledRect>& rects) {
  if (rects.size() < kMinFitRects) return std::nullopt;
  // An ordered map, so that among equally common sizes the smallest one is
  // taken on every run.
  std::map<std::pair<std::int32_t, std::int32_t>, std::size_t> classes;
  for (const FilledRect& rect : rects) {
    if (rect.width >= 1 && rect.width <= 50 && rect.height >= 1 && rect.height <= 50) {
      // Sizes are grouped by tenths, so widths 7.96 and 8.04 both fall under key 80.
      ++classes[{saturate_i32(std::round(10.0f * rect.width)), saturate_i32(std::round(10.0f * rect.height))}];
    }
  }
  const std::pair<std::int32_t, std::int32_t>* size = nullptr;
  std::size_t most = 0;
  for (const auto& [key, count] : classes) {
    if (count > most) {
      most = count;
      size = &key;
    }
  }
  if (size == nullptr || most < kMinFitRects) return std::nullopt;
  const float w = static_cast<float>(size->first) / 10;
  const float h = static_cast<float>(size->second) / 10;

  std::vector<const FilledRect*> members;
  for (const FilledRect& rect : rects) {
    // Membership is by 5% of the size, not by key, so rectangles that rounding put in a
    // neighbouring class come back: for a width of 8, anything less than 0.4 away.
    if (std::fabs(rect.width - w) < 0.05f * w && std::fabs(rect.height - h) < 0.05f * h) members.push_back(&rect);
  }
  if (members.size() < kMinFitRects) return std::nullopt;
  float left = members.front()->x, right = left + members.front()->width;
  float bottom = members.front()->y, top = bottom + members.front()->height;
  std::vector<float> centres_x, centres_y;
  for (const FilledRect* rect : members) {
    left = std::min(left, rect->x);
    right = std::max(right, rect->x + rect->width);
    bottom = std::min(bottom, rect->y);
    top = std::max(top, rect->y + rect->height);
    centres_x.push_back(rect->x + rect->width / 2);
    centres_y.push_back(rect->y + rect->height / 2);
  }
  const auto pitch_from = [](std::vector<float> centres, float size_key) {
    const std::vector<float> distinct = sorted_merged(std::move(centres), std::max(0.25f * size_key, 0.1f));
    // Centres closer than a quarter of the size merge into one column or row. With fewer than
    // three left there are too few gaps to measure, and the size itself serves as pitch.
    if (distinct.size() < 3) return size_key;
    std::vector<float> gaps;
    for (std::size_t i = 0; i + 1 < distinct.size(); ++i) gaps.push_back(distinct[i + 1] - distinct[i]);
    const float m = modal_spacing(gaps);
    // The spacing is believed only from the size up to just below twice the size. Cells 8 wide at
    // a spacing of 9 give 9; at 16, as when every other cell is filled, the pitch falls back to 8.
    return m >= size_key && m < 2 * size_key ? m : size_key;
  };
  PageLattice lattice;
  lattice.pitch_x = pitch_from(std::move(centres_x), w);
  lattice.pitch_y = pitch_from(std::move(centres_y), h);
  const auto count = [](double span, float pitch) {
    // The span runs from the first centre to the last, hence the added 1. Ten cells 8 wide at
    // pitch 9 reach over 89; less 8 that is 81, or 9 steps, so 10 cells. A NaN gives 1, which the
    // minimum of 4 below refuses.
    const double cells = std::round(span / pitch);
    return std::isnan(cells) ? 1u : rounded_count(cells + 1);
  };
  lattice.cols = count(static_cast<double>(right - left - w), lattice.pitch_x);
  lattice.rows = count(static_cast<double>(top - bottom - h), lattice.pitch_y);
  if (lattice.cols < 4 || lattice.rows < 4) return std::nullopt;
  // The bounds are the outer edges of the rectangles, so with gaps between them the width is a
  // little less than columns times pitch: 89 and not 90 in a row of ten cells 8 wide at pitch 9.
  lattice.x0 = left;
  lattice.y0 = bottom;
  lattice.x1 = right;
  lattice.y1 = top;
  return lattice;
}

bool passes_strict_gate(const PageLattice& lattice, std::optional<SheetSize> sheet) {
  const auto in_band = [](float pitch) { return pitch >= 1.9f && pitch <= 30.0f; };
  if (!in_band(lattice.pitch_x) || !in_band(lattice.pitch_y)) return false;
  if (lattice.cols < 2 || lattice.rows < 2) return false;
  const float aspect = std::max(lattice.pitch_x / lattice.pitch_y, lattice.pitch_y / lattice.pitch_x);
  // Cells of 10 by 12 pass and cells of 10 by 14 do not. The negated form refuses NaN too.
  if (!(aspect <= 1.3f)) return false;
  if (sheet) {
    // The lattice only has to overlap the sheet, not lie within it; clamp_lattice_to_page deals
    // with the overhang.
    return lattice.x1 > 0 && lattice.y1 > 0 && lattice.x0 < sheet->width && lattice.y0 < sheet->height;
  }
  return true;
}

// Expects ascending values. With an even number of gaps the upper middle one is returned: 5, 5,
// 10, 10 gives 10.
float median_gap(const std::vector<float>& ascending) {
  if (ascending.size() < 2) return 0;
  std::vector<float> gaps;
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) gaps.push_back(ascending[i + 1] - ascending[i]);
  sort_total_order(gaps);
  return gaps[gaps.size() / 2];
}

// Measures the spacing of the commonest symbol inside the lattice and, where that is clearly finer
// on both axes, builds a new lattice on it. Any doubt along the way returns the lattice as it
// came.
PageLattice refine_lattice_pitch(const PageLattice& lattice, std::span<const PageGlyph> glyphs) {
  if (glyphs.size() < kMinFitGlyphs) return lattice;
  // Counts ascending by code point, so that ties go to the lowest: a sorted
  // list while the symbols are few (as a chart's are; every glyph looks its
  // own up), an ordered map beyond.
  constexpr std::size_t kFewSymbols = 256;
  std::vector<std::pair<char32_t, std::size_t>> few;
  std::map<char32_t, std::size_t> many;
  std::size_t total = 0;
  std::size_t last = 0;  // the entry of `few` counted last: symbols come in runs
  const LatticeCellFinder cell_of(lattice);
  for (const PageGlyph& glyph : glyphs) {
    if (!cell_of(glyph.x, glyph.y)) continue;
    ++total;
    // Once the map is in use, all counting goes there and `few` is no longer kept up to date, so
    // the pick below must read only one of the two.
    if (!many.empty()) {
      ++many[glyph.code_point];
      continue;
    }
    if (last < few.size() && few[last].first == glyph.code_point) {
      ++few[last].second;
      continue;
    }
    const auto at = std::lower_bound(few.begin(), few.end(), glyph.code_point,
                                     [](const auto& entry, char32_t code_point) { return entry.first < code_point; });
    // Set before the insertion, so it also points at the new entry, which takes the place of `at`.
    last = static_cast<std::size_t>(at - few.begin());
    if (at != few.end() && at->first == glyph.code_point) {
      ++at->second;
    } else if (few.size() < kFewSymbols) {
      few.insert(at, {glyph.code_point, 1});
    } else {
      // The 257th distinct code point moves all counts so far into the map, so none is lost in the
      // change.
      many.insert(few.begin(), few.end());
      ++many[glyph.code_point];
    }
  }
  char32_t symbol = 0;
  std::size_t most = 0;
  const auto pick = [&](const auto& counts) {
    for (const auto& [code_point, count] : counts) {
      if (count > most) {
        most = count;
        symbol = code_point;
      }
    }
  };
  if (many.empty()) {
    pick(few);
  } else {
    pick(many);
  }
  // The first test also guards the division: 50 counted symbols mean that `total` is not zero. The
  // percentage is cut to a whole number, so 24.9% counts as 24 and fails.
  if (most < 50 || (100 * most) / total < 25) return lattice;

  // A value the same, bit for bit, as the one before it is left out: the
  // merge keeps no repeat, so the merged lists are the same, and a chart
  // row's glyphs share their y.
  std::vector<float> xs, ys;
  const auto add = [](std::vector<float>& values, float value) {
    if (values.empty() || std::bit_cast<std::uint32_t>(values.back()) != std::bit_cast<std::uint32_t>(value)) {
      values.push_back(value);
    }
  };
  for (const PageGlyph& glyph : glyphs) {
    if (glyph.code_point == symbol && cell_of(glyph.x, glyph.y)) {
      add(xs, glyph.x);
      add(ys, glyph.y);
    }
  }
  const std::vector<float> x_values = sorted_merged(std::move(xs), 2.5f);
  const std::vector<float> y_values = sorted_merged(std::move(ys), 2.5f);
  if (x_values.size() < 4 || y_values.size() < 4) return lattice;
  const float width = lattice.x1 - lattice.x0;
  const float height = lattice.y1 - lattice.y0;
  if (!(width > 0) || !(height > 0)) return lattice;
  // The symbol must spread over at least 30% of the lattice each way; one gathered in a corner
  // says little about the pitch of the whole.
  if (!(x_values.back() - x_values.front() >= 0.3f * width) || !(y_values.back() - y_values.front() >= 0.3f * height)) {
    return lattice;
  }
  // The median ignores the wide gaps where the symbol is missing from a few columns or rows, which
  // would pull a mean up.
  const float m = median_gap(x_values);
  const float n = median_gap(y_values);
  if (!(m >= 0.5f) || !(n >= 0.5f)) return lattice;
  const float fx = lattice.pitch_x / m;
  const float fy = lattice.pitch_y / n;
  // Both axes must come out at least 1.5 times finer, and by similar factors. A pitch of 20 by 20
  // against gaps of 10 and 8 gives 2 and 2.5, which passes; 2 and 5 would not.
  if (!(fx >= 1.5f) || !(fy >= 1.5f) || !(std::max(fx / fy, fy / fx) <= 2.0f)) return lattice;

  PageLattice refined;
  // The new bounds come from the symbol's outermost positions, not from the old lattice, so cells
  // beyond them fall away.
  refined.x0 = x_values.front() - m / 2;
  refined.x1 = x_values.back() + m / 2;
  refined.y0 = y_values.front() - n / 2;
  refined.y1 = y_values.back() + n / 2;
  refined.pitch_x = m;
  refined.pitch_y = n;
  const auto cells = [](float span, float pitch) {
    return std::max<std::int32_t>(1, saturate_i32(std::round(span / pitch)));
  };
  const std::int32_t cols = cells(refined.x1 - refined.x0, m);
  const std::int32_t rows = cells(refined.y1 - refined.y0, n);
  if (cols > 2000 || rows > 2000 || cols < 4 || rows < 4) return lattice;
  refined.cols = static_cast<std::uint32_t>(cols);
  refined.rows = static_cast<std::uint32_t>(rows);
  return refined;
}

namespace {

// A glyph's look: its font, size and code point.
using GlyphLook = std::tuple<std::string, float, char32_t>;

GlyphLook look_of(const PageGlyph& glyph) { return {glyph.font(), glyph.height(), glyph.code_point}; }

}  // namespace

// Counts labels and symbols per column and row, then removes from each side the unbroken run of
// columns or rows that hold labels and no symbols. Cells keep their size.
PageLattice trim_label_margins(const PageLattice& lattice, std::span<const PageGlyph> glyphs) {
  if (!(lattice.cols > 3 && lattice.rows > 3)) return lattice;
  // One walk over the glyphs counts the symbols (neither label characters
  // nor white space) in each column and row, and sets the label characters
  // in cells aside, in order: there are few of them.
  std::vector<std::uint32_t> col_labels(lattice.cols), col_symbols(lattice.cols);
  std::vector<std::uint32_t> row_labels(lattice.rows), row_symbols(lattice.rows);
  std::vector<std::pair<const PageGlyph*, LatticeCell>> labels;
  const LatticeCellFinder cell_of(lattice);
  const bool inside = cell_of.cells_inside();
  for (const PageGlyph& glyph : glyphs) {
    const auto cell = cell_of(glyph.x, glyph.y);
    // A lattice of no or negative pitch can name a row past its last for a
    // point inside its rectangle; the tables above have no such row.
    if (!cell || (!inside && (static_cast<std::uint32_t>(cell->row) >= lattice.rows ||
                              static_cast<std::uint32_t>(cell->col) >= lattice.cols)))
      continue;
    if (is_label_glyph(glyph)) {
      labels.emplace_back(&glyph, *cell);
      continue;
    }
    if (is_white_space_code_point(static_cast<std::uint32_t>(glyph.code_point))) continue;
    ++col_symbols[static_cast<std::size_t>(cell->col)];
    ++row_symbols[static_cast<std::size_t>(cell->row)];
  }
  // Fonts without a Unicode map report the bytes they were shown with, so a
  // chart's own symbols can come out as digits or punctuation; a ruler number
  // shares its row or its column with the chart, never both, so a label
  // character seen in a cell whose row and column both hold symbols, in the
  // same font and size, is one of the chart's symbols wherever it stands.
  std::set<GlyphLook> chart_symbols;
  for (const auto& [glyph, cell] : labels) {
    if (col_symbols[static_cast<std::size_t>(cell.col)] > 0 && row_symbols[static_cast<std::size_t>(cell.row)] > 0)
      chart_symbols.insert(look_of(*glyph));
  }
  // This has to be a second walk: the set of looks must be complete first, and symbol counts that
  // grew during the first walk would let one reclassified label vouch for the next.
  for (const auto& [glyph, cell] : labels) {
    const auto col = static_cast<std::size_t>(cell.col);
    const auto row = static_cast<std::size_t>(cell.row);
    if (chart_symbols.empty() || !chart_symbols.contains(look_of(*glyph))) {
      ++col_labels[col];
      ++row_labels[row];
    } else {
      ++col_symbols[col];
      ++row_symbols[row];
    }
  }
  const auto label_only_run = [](const std::vector<std::uint32_t>& labels, const std::vector<std::uint32_t>& symbols,
                                 bool from_end, std::uint32_t cap) {
    std::uint32_t count = 0;
    const std::size_t n = labels.size();
    while (count < cap && count < n) {
      const std::size_t i = from_end ? n - 1 - count : count;
      // An empty column or row ends the run too, so labels beyond it, further in, are left in
      // place.
      if (labels[i] == 0 || symbols[i] != 0) break;
      ++count;
    }
    return count;
  };
  // At most a fifth of the columns may go on each side, but one is always allowed: 50 columns
  // allow 10, and 4 allow 1. The two sides together can thus never use up the lattice.
  const std::uint32_t cap_c = std::max<std::uint32_t>(1, lattice.cols / 5);
  const std::uint32_t cap_r = std::max<std::uint32_t>(1, lattice.rows / 5);
  const std::uint32_t left = label_only_run(col_labels, col_symbols, false, cap_c);
  const std::uint32_t right = label_only_run(col_labels, col_symbols, true, cap_c);
  // Row 0 is the top row, so the run from the start of the table lowers y1 and the run from its
  // end raises y0.
  const std::uint32_t top = label_only_run(row_labels, row_symbols, false, cap_r);
  const std::uint32_t bottom = label_only_run(row_labels, row_symbols, true, cap_r);
  if (left + right + top + bottom == 0) return lattice;
  PageLattice trimmed = lattice;
  trimmed.x0 += static_cast<float>(left) * lattice.pitch_x;
  trimmed.x1 -= static_cast<float>(right) * lattice.pitch_x;
  trimmed.y0 += static_cast<float>(bottom) * lattice.pitch_y;
  trimmed.y1 -= static_cast<float>(top) * lattice.pitch_y;
  trimmed.cols = lattice.cols - std::min(lattice.cols, left + right);
  trimmed.rows = lattice.rows - std::min(lattice.rows, top + bottom);
  return trimmed;
}

bool lattice_reaches_off_page(const PageLattice& lattice, SheetSize sheet) {
  if (!(sheet.width > 0) || !(sheet.height > 0) || !(lattice.pitch_x > 0) || !(lattice.pitch_y > 0)) return false;
  const float px = lattice.pitch_x, py = lattice.pitch_y;
  // Up to one cell of overhang is accepted on each side. With pitch 10 and a sheet 600 wide, an x1
  // of 605 is fine and 615 is not.
  return lattice.x0 < -px || lattice.x1 > sheet.width + px || lattice.y0 < -py || lattice.y1 > sheet.height + py;
}

// Removes empty columns and rows from the sides that hang over, stopping at the first one that
// holds a point. Gives nothing when no column or no row would be left.
std::optional<PageLattice> clamp_lattice_to_page(const PageLattice& lattice, SheetSize sheet,
                                                 const std::vector<std::pair<float, float>>& points) {
  // Only a side more than a cell off the sheet is trimmed.
  if (!lattice_reaches_off_page(lattice, sheet)) return lattice;
  const float px = lattice.pitch_x, py = lattice.pitch_y;
  const bool over_left = lattice.x0 < -px, over_right = lattice.x1 > sheet.width + px;
  const bool over_bottom = lattice.y0 < -py, over_top = lattice.y1 > sheet.height + py;
  std::vector<bool> col_used(lattice.cols), row_used(lattice.rows);  // rows from the bottom here
  for (const auto& [x, y] : points) {
    // The range is tested on the floating-point value before the conversion, so points outside the
    // lattice, or NaN, do not become an index.
    const double col = std::floor((x - lattice.x0) / lattice.pitch_x);
    const double row = std::floor((y - lattice.y0) / lattice.pitch_y);
    if (col >= 0 && col < lattice.cols) col_used[static_cast<std::size_t>(col)] = true;
    if (row >= 0 && row < lattice.rows) row_used[static_cast<std::size_t>(row)] = true;
  }
  const auto empty_run = [](const std::vector<bool>& used, bool from_end, double beyond) {
    const std::size_t n = used.size();
    // The run is capped at the cells beyond the accepted overhang, rounded up. With pitch 10 and
    // x0 at -35 that is 2.5, so at most 3 columns go and x0 becomes -5.
    const std::size_t cap = std::min<std::size_t>(n, static_cast<std::size_t>(std::max(0.0, std::ceil(beyond))));
    std::uint32_t count = 0;
    while (count < cap && !used[from_end ? n - 1 - count : count]) ++count;
    return count;
  };
  const std::uint32_t left = over_left ? empty_run(col_used, false, (-px - lattice.x0) / px) : 0;
  const std::uint32_t right = over_right ? empty_run(col_used, true, (lattice.x1 - sheet.width - px) / px) : 0;
  const std::uint32_t bottom = over_bottom ? empty_run(row_used, false, (-py - lattice.y0) / py) : 0;
  const std::uint32_t top = over_top ? empty_run(row_used, true, (lattice.y1 - sheet.height - py) / py) : 0;
  if (left + right + bottom + top == 0) return lattice;
  // In a lattice without points the runs from both sides can overlap and exceed the count. Testing
  // this first keeps the unsigned subtraction below from wrapping around.
  if (left + right >= lattice.cols || bottom + top >= lattice.rows) return std::nullopt;
  PageLattice clamped = lattice;
  clamped.x0 += static_cast<float>(left) * px;
  clamped.x1 -= static_cast<float>(right) * px;
  clamped.y0 += static_cast<float>(bottom) * py;
  clamped.y1 -= static_cast<float>(top) * py;
  clamped.cols -= left + right;
  clamped.rows -= bottom + top;
  return clamped;
}

}  // namespace velmorin::pdf
