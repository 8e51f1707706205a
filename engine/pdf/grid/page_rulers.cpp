#include "engine/pdf/grid/page_rulers.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "engine/pdf/content/content_records.h"
#include "engine/pdf/legend/legend_text.h"

namespace velmorin::pdf {

namespace {

// Readings of one axis further than this from the page's median (in cells)
// disagree with it; pages whose origins lie closer share a page line.
constexpr float kOriginTolerance = 2.0f;
// Page lines overlap by at most this many lines, and leave no gap.
constexpr float kMaxOverlap = 6.0f;

bool is_digit(const PageGlyph& glyph) { return glyph.code_point >= U'0' && glyph.code_point <= U'9' && !glyph.invisible(); }

// A number printed on one baseline: its value and the x of its first and
// last digit.
struct PrintedNumber {
  std::uint64_t value = 0;
  float first_x = 0, last_x = 0, y = 0;
  std::size_t digits = 0;
};

// The numbers among the digits: digits on one baseline (within half a point)
// and less than `max_gap` apart read as one number, unless the step between
// them is clearly wider than the step between the digits of one number (the
// smallest step on a baseline): two-digit column numbers over cells of 10 pt
// stand only 5 to 8 pt apart when printed small.
std::vector<PrintedNumber> printed_numbers(std::vector<const PageGlyph*> digits, float max_gap) {
  std::stable_sort(digits.begin(), digits.end(), [](const PageGlyph* a, const PageGlyph* b) {
    if (std::fabs(a->y - b->y) > 0.5f) return a->y < b->y;
    return total_order_less(a->x, b->x);
  });
  float digit_step = max_gap;
  for (std::size_t i = 1; i < digits.size(); ++i) {
    const float step = digits[i]->x - digits[i - 1]->x;
    if (std::fabs(digits[i]->y - digits[i - 1]->y) <= 0.5f && step > 0.3f && step < digit_step) digit_step = step;
  }
  const float number_gap = std::min(max_gap, 1.6f * digit_step);
  std::vector<PrintedNumber> numbers;
  for (const PageGlyph* digit : digits) {
    const auto d = static_cast<std::uint64_t>(digit->code_point - U'0');
    if (!numbers.empty()) {
      PrintedNumber& last = numbers.back();
      const float gap = digit->x - last.last_x;
      if (std::fabs(digit->y - last.y) <= 0.5f && gap >= 0 && gap < number_gap && last.digits < 6) {
        last.value = last.value * 10 + d;
        last.last_x = digit->x;
        ++last.digits;
        continue;
      }
    }
    numbers.push_back({d, digit->x, digit->x, digit->y, 1});
  }
  return numbers;
}

// The median reading when most readings lie near it.
std::optional<float> agreed_origin(std::vector<float> readings) {
  if (readings.empty()) return std::nullopt;
  sort_total_order(readings);
  const float median = readings[readings.size() / 2];
  const auto near = std::count_if(readings.begin(), readings.end(),
                                  [&](float v) { return std::fabs(v - median) <= kOriginTolerance; });
  if (2 * static_cast<std::size_t>(near) <= readings.size() || !std::isfinite(median)) return std::nullopt;
  return median;
}

// Index of each page's origin among the page lines it forms: origins within
// the tolerance of a line's first (smallest) origin share the line.
std::vector<std::size_t> page_lines(const std::vector<float>& origins, std::vector<float>& line_origins) {
  std::vector<std::size_t> order(origins.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return total_order_less(origins[a], origins[b]); });
  std::vector<std::size_t> line_of(origins.size(), 0);
  for (std::size_t i : order) {
    if (line_origins.empty() || origins[i] - line_origins.back() > kOriginTolerance) line_origins.push_back(origins[i]);
    line_of[i] = line_origins.size() - 1;
  }
  return line_of;
}

// Consecutive page lines start one extent (less a small overlap) apart.
bool lines_step_by_extents(const std::vector<float>& line_origins, const std::vector<std::uint32_t>& extents) {
  for (std::size_t i = 0; i + 1 < line_origins.size(); ++i) {
    const float step = line_origins[i + 1] - line_origins[i];
    const auto extent = static_cast<float>(extents[i]);
    if (!(step >= extent - kMaxOverlap - kOriginTolerance && step <= extent + kOriginTolerance)) return false;
  }
  return true;
}

// Where a digit lies: in the band of column numbers just above the top
// edge, in the band of row numbers just left of the left edge, or in
// neither; farther text (titles, page headers) is no ruler.
enum class RulerBand { None, Top, Left };

RulerBand ruler_band(const PageLattice& l, const PageGlyph& glyph) {
  if (!is_digit(glyph)) return RulerBand::None;
  const float above = std::clamp(2 * l.pitch_y, 8.0f, 16.0f);
  const float beside = std::clamp(4 * l.pitch_x, 16.0f, 40.0f);
  if (glyph.y > l.y1 && glyph.y <= l.y1 + above && glyph.x >= l.x0 - 2 * l.pitch_x && glyph.x <= l.x1 + l.pitch_x)
    return RulerBand::Top;
  if (glyph.x < l.x0 && glyph.x >= l.x0 - beside && glyph.y >= l.y0 - l.pitch_y && glyph.y <= l.y1 + l.pitch_y)
    return RulerBand::Left;
  return RulerBand::None;
}

bool has_pitch(const PageScan& page) {
  return page.lattice && page.lattice->pitch_x > 0 && page.lattice->pitch_y > 0;
}

}  // namespace

std::vector<PageGlyph> ruler_glyphs(const PageScan& page) {
  std::vector<PageGlyph> digits;
  if (!has_pitch(page)) return digits;
  for (const PageGlyph& glyph : page.glyphs)
    if (ruler_band(*page.lattice, glyph) != RulerBand::None) digits.push_back(glyph);
  return digits;
}

RulerOrigin read_ruler_origin(const PageScan& page) {
  RulerOrigin origin;
  if (!has_pitch(page)) return origin;
  const PageLattice& l = *page.lattice;
  std::vector<const PageGlyph*> top, left;
  for (const PageGlyph& glyph : page.glyphs) {
    const RulerBand band = ruler_band(l, glyph);
    if (band == RulerBand::Top)
      top.push_back(&glyph);
    else if (band == RulerBand::Left)
      left.push_back(&glyph);
  }
  std::vector<float> col_readings;
  for (const PrintedNumber& number : printed_numbers(top, 0.9f * l.pitch_x)) {
    // The digits' mean advance stands in for the width of the last digit.
    const float advance = number.digits > 1 ? (number.last_x - number.first_x) / static_cast<float>(number.digits - 1)
                                            : 0.55f * l.pitch_x;
    const float centre = (number.first_x + number.last_x + advance) / 2;
    col_readings.push_back(static_cast<float>(number.value) - (centre - l.x0) / l.pitch_x);
  }
  std::vector<float> row_readings;
  for (const PrintedNumber& number : printed_numbers(left, 0.9f * l.pitch_x))
    row_readings.push_back(static_cast<float>(number.value) - (l.y1 - number.y) / l.pitch_y);
  origin.col = agreed_origin(std::move(col_readings));
  origin.row = agreed_origin(std::move(row_readings));
  return origin;
}

std::optional<PageLayout> layout_from_rulers(const PageRefs& pages) {
  if (pages.size() < 2) return std::nullopt;
  std::vector<RulerOrigin> origins;
  for (const PageScan* page : pages) origins.push_back(read_ruler_origin(*page));
  return layout_from_rulers(pages, origins);
}

std::optional<PageLayout> layout_from_rulers(const PageRefs& pages, const std::vector<RulerOrigin>& origins) {
  if (pages.size() < 2 || origins.size() != pages.size()) return std::nullopt;
  const auto all = [&](auto member) {
    return std::all_of(origins.begin(), origins.end(), [&](const RulerOrigin& o) { return (o.*member).has_value(); });
  };
  const auto none = [&](auto member) {
    return std::none_of(origins.begin(), origins.end(), [&](const RulerOrigin& o) { return (o.*member).has_value(); });
  };
  const bool cols_read = all(&RulerOrigin::col);
  const bool rows_read = all(&RulerOrigin::row);
  if (!cols_read && !rows_read) return std::nullopt;
  // An axis read on some pages only (a row ruler printed on the first of a
  // row of sheets) counts as read on none, when the other axis is read on
  // every page: the layout must then place every page by that axis alone.
  const bool cols_partly = !cols_read && !none(&RulerOrigin::col);
  const bool rows_partly = !rows_read && !none(&RulerOrigin::row);
  if ((cols_partly && !rows_read) || (rows_partly && !cols_read)) return std::nullopt;

  // An axis no page reads is one page line.
  std::vector<float> col_origins, row_origins;
  for (const RulerOrigin& o : origins) {
    col_origins.push_back(cols_read ? *o.col : 0);
    row_origins.push_back(rows_read ? *o.row : 0);
  }
  std::vector<float> col_lines, row_lines;
  const std::vector<std::size_t> col_of = page_lines(col_origins, col_lines);
  const std::vector<std::size_t> row_of = page_lines(row_origins, row_lines);
  if (col_lines.size() * row_lines.size() != pages.size()) return std::nullopt;

  PageLayout layout{{}, row_lines.size(), col_lines.size()};
  std::map<PagePosition, std::size_t> taken;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const PagePosition at{row_of[i], col_of[i]};
    if (!taken.emplace(at, i).second) return std::nullopt;
    layout.positions.push_back(at);
  }
  const GridExtents extents = page_grid_extents(pages, layout);
  if (!lines_step_by_extents(col_lines, extents.widths) || !lines_step_by_extents(row_lines, extents.heights))
    return std::nullopt;
  return layout;
}

RulerOverlaps overlaps_from_rulers(const PageRefs& pages, const PageLayout& layout) {
  if (pages.size() < 2 || layout.positions.size() != pages.size()) return {};
  std::vector<RulerOrigin> origins;
  for (const PageScan* page : pages) origins.push_back(read_ruler_origin(*page));
  return overlaps_from_rulers(pages, layout, origins);
}

RulerOverlaps overlaps_from_rulers(const PageRefs& pages, const PageLayout& layout,
                                   const std::vector<RulerOrigin>& origins) {
  RulerOverlaps found;
  if (pages.size() < 2 || layout.positions.size() != pages.size() || origins.size() != pages.size()) return found;
  std::map<PagePosition, std::size_t> page_at;
  for (std::size_t i = 0; i < pages.size(); ++i) page_at.emplace(layout.positions[i], i);
  // One axis: the overlap every seam agrees on.
  const auto axis = [&](bool rows) -> std::optional<std::uint32_t> {
    std::optional<std::uint32_t> agreed;
    for (const auto& [at, index] : page_at) {
      const auto next = page_at.find(rows ? PagePosition{at.row + 1, at.col} : PagePosition{at.row, at.col + 1});
      if (next == page_at.end()) continue;
      const RulerOrigin& a = origins[index];
      const RulerOrigin& b = origins[next->second];
      const std::optional<float> from = rows ? a.row : a.col;
      const std::optional<float> to = rows ? b.row : b.col;
      if (!from || !to || !pages[index]->lattice) return std::nullopt;
      const float extent = static_cast<float>(rows ? pages[index]->lattice->rows : pages[index]->lattice->cols);
      const float overlap = std::round(extent - (*to - *from));
      if (!(overlap >= 0 && overlap <= kMaxOverlap)) return std::nullopt;
      const auto lines = static_cast<std::uint32_t>(overlap);
      if (agreed && *agreed != lines) return std::nullopt;
      agreed = lines;
    }
    return agreed;
  };
  found.rows = axis(true);
  found.cols = axis(false);
  return found;
}

}  // namespace velmorin::pdf
