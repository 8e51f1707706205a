/*
 * Reads legend rows from the part of one page inside a given region. read_legend gathers the
 * glyphs and small rectangles there, derives an ordinary glyph height v and the tolerances, and
 * groups the glyphs into text rows. The table reader goes first, then swatch_pass, tall_glyph_pass
 * and segment_pass search the same rows for other layouts. These passes share one DeadlineProbe,
 * so once it has passed they stop early and the rows found so far are still returned.
 */
#include "engine/pdf/legend/legend_region.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "engine/core/text.h"
#include "engine/core/utf8.h"
#include "engine/pdf/legend/deadline_probe.h"
#include "engine/pdf/legend/legend_table.h"

namespace velmorin::pdf {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct Box {
  float x0 = kInfinity, y0 = kInfinity, x1 = -kInfinity, y1 = -kInfinity;
};

Box bounding_box(const UserGrid& region) {
  Box box;
  for (const auto& c : region.corners) {
    box.x0 = std::min(box.x0, c.x);
    box.x1 = std::max(box.x1, c.x);
    box.y0 = std::min(box.y0, c.y);
    box.y1 = std::max(box.y1, c.y);
  }
  return box;
}

// The bounding box rejects far points cheaply; find_cell_at_point then decides, since a tilted
// region does not fill its box.
bool in_region(const UserGrid& region, const Box& box, float x, float y) {
  return x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1 && find_cell_at_point(region, x, y).has_value();
}

float centre_x(const FilledRect& r) { return r.x + r.width / 2; }
float centre_y(const FilledRect& r) { return r.y + r.height / 2; }

// Needs at least one value. For an even count it takes the higher middle one: 8, 10, 12, 14 gives
// 12.
float upper_median(std::vector<float> values) {
  std::stable_sort(values.begin(), values.end(), total_order_less);
  return values[values.size() / 2];
}

// mean_y moves as glyphs join and divides by their number, so it may be asked only of a row that
// holds a glyph.
struct TextRow {
  GlyphRefs glyphs;
  double sum_y = 0;
  float mean_y() const { return static_cast<float>(sum_y / static_cast<double>(glyphs.size())); }
};

// Converting a float outside the int range is undefined in C++, so the ends are clamped. The
// literal 2147483647.0f rounds to 2^31, hence the >= in its test.
std::int32_t saturating_int(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

LegendRow make_row(std::pair<std::string, std::optional<std::string>> parts, std::uint32_t code_point, float r,
                   float g, float b, bool swatch) {
  LegendRow row;
  row.number = std::move(parts.first);
  row.name = parts.second.value_or(std::string());
  row.code_point = code_point;
  row.r = r;
  row.g = g;
  row.b = b;
  row.has_swatch = swatch;
  return row;
}

// The number and name read from the glyphs, when the number is a thread number.
std::optional<std::pair<std::string, std::optional<std::string>>> read_thread(const GlyphRefs& glyphs) {
  auto parts = split_number_and_name(glyphs);
  if (!parts || !is_thread_number(parts->first)) return std::nullopt;
  return parts;
}

// The colour of the rectangle nearest in y around a symbol, as the tall-glyph
// and lone-symbol rows take it.
LegendRow row_with_nearby_colour(std::pair<std::string, std::optional<std::string>> parts, GlyphRef symbol,
                                 const RectRefs& rects, float tol2, float v) {
  // Distance in x only admits a rectangle; among those admitted the smallest y distance wins and a
  // tie keeps the earlier one. Without one the symbol's own colour is used.
  const FilledRect* best = nullptr;
  float best_dy = 0;
  for (const auto* r : rects) {
    const float dy = std::fabs(centre_y(*r) - symbol->y);
    if (!(dy <= tol2 && std::fabs(centre_x(*r) - symbol->x) <= 4 * v)) continue;
    if (!best || dy < best_dy) {
      best = r;
      best_dy = dy;
    }
  }
  if (best) return make_row(std::move(parts), symbol->code_point, best->r, best->g, best->b, true);
  return make_row(std::move(parts), symbol->code_point, symbol->r(), symbol->g(), symbol->b(), false);
}

std::vector<LegendRow> swatch_pass(const std::vector<TextRow>& rows, const RectRefs& rects, float v, float tol2,
                                   DeadlineProbe& probe) {
  // Rectangles whose centres truncate to the same whole point count as one, and the first in page
  // order wins: centres (100.2, 50.7) and (100.9, 50.1) share the key (100, 50).
  RectRefs distinct;
  std::set<std::pair<std::int32_t, std::int32_t>> seen;
  for (const auto* r : rects)
    if (seen.insert({saturating_int(centre_x(*r)), saturating_int(centre_y(*r))}).second) distinct.push_back(r);
  std::vector<LegendRow> out;
  for (const auto* rect : distinct) {
    if (probe.passed(rows.size() + distinct.size())) break;
    const float cx = centre_x(*rect), cy = centre_y(*rect), w = rect->width;
    const TextRow* row = nullptr;
    float best = 0;
    for (const auto& candidate : rows) {
      const float d = std::fabs(cy - candidate.mean_y());
      if (!row || d < best) {
        row = &candidate;
        best = d;
      }
    }
    if (!row || !(best <= tol2)) continue;
    if (probe.passed(row->glyphs.size())) break;
    GlyphRef symbol = nullptr;
    float symbol_distance = 0;
    for (const auto* g : row->glyphs) {
      // A symbol may start up to half of v right of the swatch's centre. The nearest wins, and the
      // left one of two equally near.
      if (!(g->x <= cx + 0.5f * v)) continue;
      const float d = std::fabs(cx - g->x);
      if (!symbol || d < symbol_distance || (d == symbol_distance && g->x < symbol->x)) {
        symbol = g;
        symbol_distance = d;
      }
    }
    if (!symbol) continue;
    const float mean = row->mean_y();
    // The text ends where the next swatch on this row begins, so a second column is not read into
    // the name. A swatch at x = 20, 10 wide, with another at x = 120 takes glyphs between 30 and
    // 120.
    float right = kInfinity;
    for (const auto* other : distinct)
      if (std::fabs(centre_y(*other) - mean) <= tol2 && other->x > rect->x + w) right = std::min(right, other->x);
    GlyphRefs text;
    for (const auto* g : row->glyphs)
      if (cx + w / 2 < g->x && g->x < right) text.push_back(g);
    auto parts = read_thread(text);
    if (!parts) continue;
    out.push_back(make_row(std::move(*parts), symbol->code_point, rect->r, rect->g, rect->b, true));
  }
  return out;
}

// Takes glyphs at least 1.5 * v high as symbols, 12 or more for v = 8, and reads the short glyphs
// up to the next tall one as number and name. This relies on each row being sorted by x.
std::vector<LegendRow> tall_glyph_pass(const std::vector<TextRow>& rows, const RectRefs& rects, float v, float tol2,
                                       DeadlineProbe& probe) {
  std::vector<LegendRow> out;
  for (const auto& row : rows) {
    if (probe.passed(row.glyphs.size())) break;
    GlyphRefs tall, short_glyphs;
    for (const auto* g : row.glyphs) (g->height() >= 1.5f * v ? tall : short_glyphs).push_back(g);
    for (std::size_t i = 0; i < tall.size(); ++i) {
      if (probe.passed(short_glyphs.size() + rects.size())) return out;
      const float next = i + 1 < tall.size() ? tall[i + 1]->x : kInfinity;
      GlyphRefs text;
      for (const auto* g : short_glyphs)
        if (tall[i]->x < g->x && g->x < next) text.push_back(g);
      auto parts = read_thread(text);
      if (!parts) continue;
      out.push_back(row_with_nearby_colour(std::move(*parts), tall[i], rects, tol2, v));
    }
  }
  return out;
}

std::vector<LegendRow> segment_pass(const std::vector<TextRow>& rows, const RectRefs& rects, float v, float tol2,
                                    DeadlineProbe& probe) {
  // v = 8 gives 30 and v = 12 gives 36, measured between the x positions of neighbouring glyphs.
  const float gap = std::max(3 * v, 30.0f);
  std::vector<LegendRow> out;
  for (const auto& row : rows) {
    if (row.glyphs.size() < 2) continue;
    if (probe.passed(row.glyphs.size())) break;
    std::vector<GlyphRefs> segments{{row.glyphs[0]}};
    for (std::size_t i = 1; i < row.glyphs.size(); ++i) {
      if (row.glyphs[i]->x - row.glyphs[i - 1]->x > gap) segments.emplace_back();
      segments.back().push_back(row.glyphs[i]);
    }
    GlyphRefs lone_symbols;
    std::vector<const GlyphRefs*> number_segments;
    std::vector<GlyphRefs> led_segments;
    for (auto& segment : segments) {
      const auto first = std::find_if(segment.begin(), segment.end(), [](GlyphRef g) { return g->code_point != 0x20; });
      segment.erase(segment.begin(), first);
      if (segment.empty()) continue;
      const auto k = std::count_if(segment.begin(), segment.end(),
                                   [](GlyphRef g) { return !is_unicode_white_space(g->code_point); });
      if (k == 0) continue;
      // One to three visible glyphs make a lone symbol. A longer piece is a number when it starts
      // with a digit, such as 310 Black, and a led one when only its second glyph is a digit, such
      // as X310 Black; others are dropped.
      if (k <= 3) {
        lone_symbols.push_back(
            *std::find_if(segment.begin(), segment.end(), [](GlyphRef g) { return !is_unicode_white_space(g->code_point); }));
      } else if (is_ascii_digit(segment[0]->code_point)) {
        // Points into segments, which must not change size after this.
        number_segments.push_back(&segment);
      } else if (segment.size() >= 4 && is_ascii_digit(segment[1]->code_point)) {
        led_segments.push_back(segment);
      }
    }
    for (const auto* s : lone_symbols) {
      if (probe.passed(number_segments.size() + rects.size())) return out;
      const GlyphRefs* nearest = nullptr;
      float best = 0;
      for (const auto* seg : number_segments) {
        const float d = std::fabs(s->x - seg->front()->x);
        if (!nearest || d < best) {
          nearest = seg;
          best = d;
        }
      }
      if (!nearest) continue;
      auto parts = read_thread(*nearest);
      if (!parts) continue;
      out.push_back(row_with_nearby_colour(std::move(*parts), s, rects, tol2, v));
    }
    for (const auto& segment : led_segments) {
      if (probe.passed(segment.size() + rects.size())) return out;
      const auto* g = segment[0];
      auto parts = read_thread(GlyphRefs(segment.begin() + 1, segment.end()));
      if (!parts) continue;
      const FilledRect* best = nullptr;
      float best_d = 0;
      for (const auto* r : rects) {
        const float cx = centre_x(*r);
        // Unlike in row_with_nearby_colour the swatch must lie left of the symbol, its centre
        // within 3 * v, and the nearest left edge in x wins.
        if (!(std::fabs(centre_y(*r) - g->y) <= tol2 && cx < g->x && g->x - cx <= 3 * v)) continue;
        const float d = std::fabs(g->x - r->x);
        if (!best || d < best_d) {
          best = r;
          best_d = d;
        }
      }
      if (best)
        out.push_back(make_row(std::move(*parts), g->code_point, best->r, best->g, best->b, true));
      else
        out.push_back(make_row(std::move(*parts), g->code_point, g->r(), g->g(), g->b(), false));
    }
  }
  return out;
}

}  // namespace

std::optional<std::pair<std::string, std::optional<std::string>>> split_number_and_name(const GlyphRefs& glyphs) {
  if (glyphs.empty()) return std::nullopt;
  std::string text;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    if (i > 0) {
      const auto& prev = *glyphs[i - 1];
      // 0.4 of the height stands in for the glyph's width, and a gap of that size after it makes a
      // space. At height 10 a step of 9 in x leaves 5 and adds one; a step of 7 leaves 3 and does
      // not.
      const float t = 0.4f * prev.height();
      if (glyphs[i]->x - (prev.x + t) >= t) text.push_back(' ');
    }
    append_utf8(text, glyphs[i]->code_point);
  }
  const auto trimmed = trim_unicode_white_space(text);
  // Cut at the first white-space character.
  std::size_t pos = 0;
  std::optional<std::string> name;
  std::string_view number = trimmed;
  while (pos < trimmed.size()) {
    const auto s = decode_utf8(trimmed.substr(pos));
    const std::size_t len = s ? s->length : 1;
    if (s && is_unicode_white_space(s->value)) {
      number = trimmed.substr(0, pos);
      if (pos + len < trimmed.size()) name = std::string(trimmed.substr(pos + len));
      break;
    }
    pos += len;
  }
  if (!holds_alphanumeric(number)) return std::nullopt;
  return std::pair{std::string(number), std::move(name)};
}

std::vector<LegendRow> read_legend(const PageScan& page, const UserGrid& region, const ImportDeadline& deadline) {
  DeadlineProbe probe(deadline);
  const Box box = bounding_box(region);
  GlyphRefs glyphs;
  for (const auto& g : page.glyphs) {
    if (probe.passed()) return {};
    if (in_region(region, box, g.x, g.y)) glyphs.push_back(&g);
  }
  if (glyphs.empty()) return {};
  RectRefs rects;
  for (const auto& r : page.rects) {
    if (probe.passed()) return {};
    // The limits keep hairlines and large panels out of the swatch candidates.
    const bool sized = r.width >= 2 && r.width <= 50 && r.height >= 2 && r.height <= 50;
    if (sized && in_region(region, box, centre_x(r), centre_y(r))) rects.push_back(&r);
  }

  std::stable_sort(glyphs.begin(), glyphs.end(), [](GlyphRef a, GlyphRef b) { return total_order_less(b->y, a->y); });
  std::vector<float> heights;
  for (const auto* g : glyphs) heights.push_back(g->height());
  // Two medians keep large symbols from raising v. Heights 8, 8, 9, 10, 20, 20, 20 give m = 10;
  // those up to 15 are 8, 8, 9, 10, so v = 9.
  const float m = upper_median(heights);
  std::vector<float> ordinary;
  for (const float h : heights)
    if (h <= 1.5f * m) ordinary.push_back(h);
  const float v = ordinary.empty() ? m : upper_median(ordinary);
  // v = 8 gives 4.8; the limits take over below v = 5 and above v = 50.
  const float tol = std::min(30.0f, std::max(3.0f, 0.6f * v));

  std::vector<TextRow> rows;
  for (const auto* g : glyphs) {
    if (probe.passed(rows.size())) return {};
    // The running mean lets a row drift: with tol 4.8, y = 100 and 97 have the mean 98.5, so 94
    // still joins although it is 6 from the first glyph. The earliest row that fits is taken, not
    // the nearest.
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const TextRow& row) { return std::fabs(row.mean_y() - g->y) <= tol; });
    TextRow& row = it != rows.end() ? *it : rows.emplace_back();
    row.glyphs.push_back(g);
    row.sum_y += g->y;
  }
  std::vector<GlyphRefs> text_rows;
  for (auto& row : rows) {
    // Grouping leaves the glyphs in y order, but the passes measure gaps and read text left to
    // right. The copy for the table reader is made after the sort.
    if (row.glyphs.size() >= 2) sort_glyphs_by_x(row.glyphs);
    text_rows.push_back(row.glyphs);
  }

  auto result = read_legend_table(text_rows, rects, tol, deadline);
  // Symbols and swatches are matched with twice the tolerance that formed the rows, 9.6 for v = 8.
  const float tol2 = 2 * tol;
  if (!rects.empty()) append_new_legend_rows(result, swatch_pass(rows, rects, v, tol2, probe));
  append_new_legend_rows(result, tall_glyph_pass(rows, rects, v, tol2, probe));
  append_new_legend_rows(result, segment_pass(rows, rects, v, tol2, probe));
  tidy_row_names(result);
  return result;
}

}  // namespace velmorin::pdf
